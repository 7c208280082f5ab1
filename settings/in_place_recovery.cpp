// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/in_place_recovery.h"

#include "base/alloc.h"
#include "base/small_file.h"
#include "settings/crc32.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// sizeof counts the closing NUL, which the copy does not hold, so the signature is 15 bytes.
constexpr size_t MAGIC_LENGTH = sizeof RECOVERY_MAGIC - 1;

void put_uint32(std::string *out, uint32_t value)
{
    // Lowest byte first, whatever the machine's own order: 258 becomes the bytes 2, 1, 0, 0, which
    // take_uint32 puts together again.
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(char((value >> shift) & 0xFF));
}

// Reads a 32-bit number at `*at` when 4 bytes are left before `end`.
bool take_uint32(const uint8_t **at, const uint8_t *end, uint32_t *value)
{
    if (end - *at < 4)
        return false;
    const uint8_t *p = *at;
    *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    *at += 4;
    return true;
}

// Whether `stored` names the settings file at `path`, directly or through a link.
bool names_file(const std::string &stored, const char *path)
{
    if (stored == path)
        return true;
    // A link at `path` may lead to the stored file, so the resolved name is compared too. A path
    // that cannot be resolved gives null and counts as another file.
    char *resolved = realpath(path, nullptr);
    const bool same = resolved != nullptr && stored == resolved;
    free(resolved);
    return same;
}

} // namespace

int recovery_keep(const char *recovery_path, const char *settings_path, const uint8_t *old,
                  size_t length)
{
    // Refused before anything is written. The limit also keeps the length within the 32 bits it is
    // stored in.
    if (length > RECOVERY_MAX_BYTES) {
        errno = EFBIG;
        return 0;
    }
    const size_t path_length = strlen(settings_path);
    std::string copy(RECOVERY_MAGIC, MAGIC_LENGTH);
    put_uint32(&copy, uint32_t(path_length));
    copy.append(settings_path, path_length);
    put_uint32(&copy, uint32_t(length));
    put_uint32(&copy, crc32_of(old, length));
    copy.append(reinterpret_cast<const char *>(old), length);
    return small_file_replace(recovery_path, copy.data(), copy.size());
}

void recovery_drop(const char *recovery_path)
{
    if (unlink(recovery_path) == 0)
        small_file_sync_folder_of(recovery_path);
}

RecoveryRestore recovery_restore(const char *recovery_path, const char *settings_path)
{
    size_t length = 0;
    // The 64 extra bytes cover the 15 of the signature and the 12 of the three numbers, so the
    // largest content still fits with a path of PATH_MAX bytes.
    uint8_t *copy = small_file_read(recovery_path, RECOVERY_MAX_BYTES + PATH_MAX + 64, &length);
    if (copy == nullptr)
        return errno == ENOENT ? RECOVERY_NONE : RECOVERY_DAMAGED;
    const uint8_t *at = copy + MAGIC_LENGTH;
    const uint8_t *end = copy + length;
    uint32_t path_length = 0;
    uint32_t old_length = 0;
    uint32_t old_crc = 0;
    // Each test guards the next: nothing is compared or read before its bytes are known to be
    // there.
    bool whole = length >= MAGIC_LENGTH && memcmp(copy, RECOVERY_MAGIC, MAGIC_LENGTH) == 0 &&
                 take_uint32(&at, end, &path_length) && size_t(end - at) >= path_length;
    std::string stored;
    if (whole) {
        stored.assign(reinterpret_cast<const char *>(at), path_length);
        at += path_length;
        // The content must fill the rest exactly, so a cut copy and one with extra bytes both
        // count as damaged.
        whole = take_uint32(&at, end, &old_length) && take_uint32(&at, end, &old_crc) &&
                size_t(end - at) == old_length && crc32_of(at, old_length) == old_crc;
    }
    RecoveryRestore result = RECOVERY_DAMAGED;
    if (whole && !names_file(stored, settings_path)) {
        result = RECOVERY_NONE;
    } else if (whole) {
        // Written back through the stored path: the file the save wrote in place.
        if (small_file_write_in_place(stored.c_str(), at, old_length)) {
            // Dropped only after the write succeeded; a failed one leaves the copy for the next
            // start.
            recovery_drop(recovery_path);
            result = RECOVERY_RESTORED;
        } else {
            result = RECOVERY_FAILED;
        }
    }
    // free may change errno, which tells the caller the reason for RECOVERY_FAILED.
    const int error = errno;
    free(copy);
    errno = error;
    return result;
}
