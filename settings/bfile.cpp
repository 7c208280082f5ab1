// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/bfile.h"

#include "base/alloc.h"
#include "base/small_file.h"
#include "settings/scramble.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The largest length a 16-bit signed text length can hold.
constexpr int32_t TEXT_LENGTH_MAX = 32767;

// Skipped characters of an over-long stored text pass through a scratch block of this size.
constexpr int32_t SKIP_CHUNK = 256;

static BFile *wrap_handle(int handle, int writing, int32_t buffer_size)
{
    BFile *file = static_cast<BFile *>(alloc_or_exit(sizeof(BFile)));
    file->buffer = static_cast<uint8_t *>(alloc_or_exit(static_cast<size_t>(buffer_size)));
    file->buffer_size = buffer_size;
    file->filled = 0;
    file->position = 0;
    file->writing = writing ? 1 : 0;
    file->handle = handle;
    file->failed = 0;
    return file;
}

static int open_retrying(const char *path, int flags)
{
    int handle;
    do {
        handle = open(path, flags | O_CLOEXEC, BFILE_CREATE_MODE);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

BFile *bfile_open(const char *path, int writing, int32_t buffer_size)
{
    if (buffer_size < 1)
        return nullptr;
    int handle =
        writing ? open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC) : open_retrying(path, O_RDONLY);
    if (handle < 0)
        return nullptr;
    return wrap_handle(handle, writing, buffer_size);
}

BFile *bfile_open_default(const char *path, int writing)
{
    return bfile_open(path, writing, BFILE_DEFAULT_BUFFER_SIZE);
}

BFile *bfile_create_new(const char *path, int32_t buffer_size)
{
    if (buffer_size < 1)
        return nullptr;
    int handle = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL);
    if (handle < 0)
        return nullptr;
    // The umask may only take bits away, but a file that holds passwords must stay readable
    // and writable by its owner. O_EXCL made it ours, so its mode is ours to set.
    if (fchmod(handle, BFILE_CREATE_MODE) != 0) {
        int saved = errno;
        close(handle);
        unlink(path);
        errno = saved;
        return nullptr;
    }
    return wrap_handle(handle, 1, buffer_size);
}

// Writes the waiting bytes, going on after short writes; a failure is remembered and the bytes
// are dropped, since nothing can be done with them.
static void flush_buffer(BFile *file)
{
    int32_t done = 0;
    while (done < file->position && !file->failed) {
        ssize_t n =
            write(file->handle, file->buffer + done, static_cast<size_t>(file->position - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            file->failed = 1;
        else
            done += static_cast<int32_t>(n);
    }
    file->position = 0;
}

int bfile_sync(BFile *file)
{
    if (!file->writing)
        return 1;
    flush_buffer(file);
    if (!file->failed && small_file_sync(file->handle) != 0)
        file->failed = 1;
    return file->failed ? 0 : 1;
}

int bfile_close(BFile *file)
{
    if (file == nullptr)
        return 1;
    if (file->writing && file->position > 0)
        flush_buffer(file);
    // A failed close can mean that written data never reached the file (NFS, quotas).
    int ok = file->writing ? !file->failed : 1;
    if (close(file->handle) != 0 && errno != EINTR)
        ok = 0;
    free(file->buffer);
    free(file);
    return ok;
}

int32_t bfile_write(BFile *file, const void *bytes, int32_t count)
{
    if (!file->writing || count <= 0)
        return 0;
    int32_t n = count < file->buffer_size ? count : file->buffer_size;
    if (file->position + n >= file->buffer_size)
        flush_buffer(file);
    memcpy(file->buffer + file->position, bytes, static_cast<size_t>(n));
    file->position += n;
    return n;
}

int32_t bfile_read(BFile *file, void *destination, int32_t count)
{
    if (file->writing)
        return -1;
    if (count <= 0)
        return 0;
    int32_t n = count < file->buffer_size ? count : file->buffer_size;
    int32_t available = file->filled - file->position;
    if (n > available) {
        if (available > 0)
            memmove(file->buffer, file->buffer + file->position, static_cast<size_t>(available));
        ssize_t got;
        do {
            got = read(file->handle, file->buffer + available,
                       static_cast<size_t>(file->buffer_size - available));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            // The moved bytes are still the next ones to hand out.
            file->filled = available;
            file->position = 0;
            return -1;
        }
        file->filled = available + static_cast<int32_t>(got);
        file->position = 0;
        if (n > file->filled)
            n = file->filled;
    }
    memcpy(destination, file->buffer + file->position, static_cast<size_t>(n));
    file->position += n;
    return n;
}

int bfile_write_uint16(BFile *file, uint16_t value)
{
    uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    return bfile_write(file, bytes, 2) == 2 ? 1 : 0;
}

int bfile_read_uint16(BFile *file, uint16_t *value)
{
    uint8_t bytes[2];
    if (bfile_read(file, bytes, 2) != 2)
        return 0;
    *value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return 1;
}

// The length a text is stored with: cut so that one bfile_write takes all its characters and a
// 16-bit signed length holds it.
static int32_t stored_length(const BFile *file, size_t length)
{
    size_t limit = static_cast<size_t>(file->buffer_size < TEXT_LENGTH_MAX ? file->buffer_size
                                                                           : TEXT_LENGTH_MAX);
    return static_cast<int32_t>(length < limit ? length : limit);
}

int bfile_write_text(BFile *file, const char *text)
{
    size_t length = strlen(text);
    int32_t n = stored_length(file, length);
    bfile_write_uint16(file, static_cast<uint16_t>(n));
    int32_t taken = bfile_write(file, text, n);
    return taken == n && static_cast<size_t>(n) == length ? 1 : 0;
}

int bfile_write_scrambled(BFile *file, const char *text, const char *key)
{
    size_t length = strlen(text);
    int32_t n = stored_length(file, length);
    uint8_t *scrambled = static_cast<uint8_t *>(alloc_or_exit(static_cast<size_t>(n)));
    if (n > 0)
        memcpy(scrambled, text, static_cast<size_t>(n));
    scramble_bytes(scrambled, n, reinterpret_cast<const uint8_t *>(key),
                   static_cast<int32_t>(strlen(key)));
    bfile_write_uint16(file, static_cast<uint16_t>(n));
    int32_t taken = bfile_write(file, scrambled, n);
    free(scrambled);
    return taken == n && static_cast<size_t>(n) == length ? 1 : 0;
}

// Reads exactly `count` bytes, in as many calls as the buffer size needs. 1, or 0 when the file
// ends first or a read fails.
static int read_exactly(BFile *file, uint8_t *destination, int32_t count)
{
    while (count > 0) {
        int32_t n = bfile_read(file, destination, count);
        if (n <= 0)
            return 0;
        destination += n;
        count -= n;
    }
    return 1;
}

static int skip_exactly(BFile *file, int32_t count)
{
    uint8_t scratch[SKIP_CHUNK];
    while (count > 0) {
        int32_t n = count < SKIP_CHUNK ? count : SKIP_CHUNK;
        if (!read_exactly(file, scratch, n))
            return 0;
        count -= n;
    }
    return 1;
}

// Reads a stored text, keeping at most capacity - 1 characters; null where the file is damaged.
// `kept` receives the number of characters kept.
static char *read_stored_text(BFile *file, int32_t capacity, int32_t *kept)
{
    uint16_t raw;
    if (capacity < 1 || !bfile_read_uint16(file, &raw))
        return nullptr;
    int32_t length = static_cast<int16_t>(raw);
    if (length < 0)
        return nullptr;
    int32_t keep = length < capacity - 1 ? length : capacity - 1;
    char *text = static_cast<char *>(alloc_or_exit(static_cast<size_t>(keep) + 1));
    if (!read_exactly(file, reinterpret_cast<uint8_t *>(text), keep) ||
        !skip_exactly(file, length - keep)) {
        free(text);
        return nullptr;
    }
    text[keep] = '\0';
    *kept = keep;
    return text;
}

// A text that holds a NUL is damage: the writer takes its texts from terminated strings, so it
// never writes one, and a reader would see the text end early. Frees it and gives null then.
static char *refuse_nul(char *text, int32_t kept)
{
    if (text != nullptr && memchr(text, '\0', static_cast<size_t>(kept)) != nullptr) {
        free(text);
        return nullptr;
    }
    return text;
}

char *bfile_read_text(BFile *file, int32_t capacity)
{
    int32_t kept = 0;
    char *text = read_stored_text(file, capacity, &kept);
    return refuse_nul(text, kept);
}

char *bfile_read_scrambled(BFile *file, int32_t capacity, const char *key)
{
    int32_t kept = 0;
    char *text = read_stored_text(file, capacity, &kept);
    // The keystream does not depend on the data, so the kept head unscrambles on its own.
    if (text != nullptr)
        scramble_bytes(reinterpret_cast<uint8_t *>(text), kept,
                       reinterpret_cast<const uint8_t *>(key), static_cast<int32_t>(strlen(key)));
    return refuse_nul(text, kept);
}

int32_t bfile_write_magic(BFile *file, const char *magic)
{
    return bfile_write(file, magic, static_cast<int32_t>(strlen(magic)));
}

int bfile_check_magic(BFile *file, const char *magic)
{
    int32_t length = static_cast<int32_t>(strlen(magic));
    uint8_t *read_bytes = static_cast<uint8_t *>(alloc_or_exit(static_cast<size_t>(length)));
    int ok = read_exactly(file, read_bytes, length) && memcmp(read_bytes, magic, length) == 0;
    free(read_bytes);
    return ok ? 1 : 0;
}
