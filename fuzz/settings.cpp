// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes settings_load with arbitrary file contents, and checks that what it took in survives a
// save and a second load unchanged.
//
// Each input is loaded twice: as it is, and with the checksum of the first extension block
// signature in it made to match the bytes its length names, so that the block's field reader
// is reached by inputs the fuzzer could never give a right CRC-32 by chance.
//
// Each input is written to a scratch file (in $TMPDIR when set, else in /dev/shm when there is
// one, so the saves' syncs cost nothing; removed at exit) and loaded into fresh defaults. Checked:
// a file with another signature is damaged and leaves the defaults as they were; any file gives
// a current account inside the list, account texts of at most 199 characters and block fields
// inside their bounds; saving what was loaded succeeds, loading that file reads it whole with
// the same values, and saving those again writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/item_list.h"
#include "base/texts.h"
#include "settings/crc32.h"
#include "settings/extension_block.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

const char *const FILE_NAMES[] = {"damaged.cfg", "first.cfg", "second.cfg"};
std::string folder;

void remove_scratch_folder()
{
    for (const char *name : FILE_NAMES)
        unlink((folder + "/" + name).c_str());
    rmdir(folder.c_str());
}

std::string scratch_folder()
{
    if (folder.empty()) {
        const char *tmpdir = getenv("TMPDIR");
        std::string base = tmpdir && *tmpdir               ? tmpdir
                           : access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                           : "/tmp";
        std::string pattern = base + "/varnok-fuzz-settings-XXXXXX";
        check(mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        atexit(remove_scratch_folder);
    }
    return folder;
}

std::string file_bytes(const std::string &path)
{
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    check(file != nullptr);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, n);
    fclose(file);
    return bytes;
}

void write_file(const std::string &path, const uint8_t *data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0);
    check(write(fd, data, size) == ssize_t(size));
    close(fd);
}

bool same_text(const char *a, const char *b)
{
    return a && b && strcmp(a, b) == 0;
}

bool is_flag(uint8_t value)
{
    return value == 0 || value == 1;
}

bool sound_fingerprint(const char *fingerprint)
{
    size_t length = strlen(fingerprint);
    if (length != 0 && length != size_t(FINGERPRINT_TEXT_SIZE - 1))
        return false;
    for (size_t i = 0; i < length; i++) {
        char c = fingerprint[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

void check_sound(const Settings *settings)
{
    check(settings->connect_timeout_seconds >= CONNECT_TIMEOUT_MIN_SECONDS &&
          settings->connect_timeout_seconds <= CONNECT_TIMEOUT_MAX_SECONDS);
    check(settings->server_timeout_seconds >= SERVER_TIMEOUT_MIN_SECONDS &&
          settings->server_timeout_seconds <= SERVER_TIMEOUT_MAX_SECONDS);
    check(is_flag(settings->close_to_tray) && is_flag(settings->start_hidden) &&
          is_flag(settings->start_at_login));
    const int32_t count = list_count(settings->accounts);
    check(count == 0 ? settings->current_account == 0
                     : settings->current_account >= 0 && settings->current_account < count);
    for (int32_t i = 0; i < count; i++) {
        const auto *a = static_cast<const Account *>(list_get(settings->accounts, i));
        for (const char *text : {a->description, a->host, a->user_name, a->password})
            check(text && strlen(text) < size_t(TEXT_CAPACITY));
        check(a->security <= SECURITY_STARTTLS && sound_fingerprint(a->trusted_fingerprint));
        check(is_flag(a->pipelining) && is_flag(a->password_in_keyring));
        check(a->check_minutes >= 0 && a->check_minutes <= CHECK_MINUTES_MAX);
    }
}

void check_same(const Settings *a, const Settings *b)
{
    check(a->lines_to_show == b->lines_to_show && a->current_account == b->current_account &&
          a->show_about_at_start == b->show_about_at_start);
    check(a->connect_timeout_seconds == b->connect_timeout_seconds &&
          a->server_timeout_seconds == b->server_timeout_seconds &&
          a->close_to_tray == b->close_to_tray && a->start_hidden == b->start_hidden &&
          a->start_at_login == b->start_at_login);
    check(list_count(a->accounts) == list_count(b->accounts));
    for (int32_t i = 0; i < list_count(a->accounts); i++) {
        const auto *x = static_cast<const Account *>(list_get(a->accounts, i));
        const auto *y = static_cast<const Account *>(list_get(b->accounts, i));
        check(x->tag == y->tag && x->port == y->port);
        check(same_text(x->description, y->description) && same_text(x->host, y->host) &&
              same_text(x->user_name, y->user_name) && same_text(x->password, y->password));
        check(x->security == y->security && x->pipelining == y->pipelining &&
              x->check_minutes == y->check_minutes &&
              x->password_in_keyring == y->password_in_keyring &&
              same_text(x->trusted_fingerprint, y->trusted_fingerprint));
    }
}

// The input with the checksum of its first block header set to the CRC-32 of the bytes that
// header's length names (cut to what the input holds); the input as it is when it has no
// header.
std::string with_matching_checksum(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    size_t at = bytes.find(std::string(EXTENSION_MAGIC, EXTENSION_MAGIC_SIZE));
    if (at == std::string::npos || size - at < size_t(EXTENSION_HEADER_SIZE))
        return bytes;
    const uint8_t *header = data + at;
    size_t length = size_t(header[10]) | size_t(header[11]) << 8 | size_t(header[12]) << 16 |
                    size_t(header[13]) << 24;
    size_t available = size - at - EXTENSION_HEADER_SIZE;
    uint32_t crc =
        crc32_of(header + EXTENSION_HEADER_SIZE, length < available ? length : available);
    for (int i = 0; i < 4; i++)
        bytes[at + 14 + i] = static_cast<char>(crc >> (8 * i));
    return bytes;
}

void load_and_check(const std::string &input, const RecordContext &context)
{
    const std::string damaged = folder + "/" + FILE_NAMES[0];
    const std::string first = folder + "/" + FILE_NAMES[1];
    const std::string second = folder + "/" + FILE_NAMES[2];
    write_file(damaged, reinterpret_cast<const uint8_t *>(input.data()), input.size());

    Settings *loaded = settings_create();
    Settings *defaults = settings_create();
    const SettingsLoad found = settings_load(damaged.c_str(), loaded, &context);
    check(found == SETTINGS_LOADED || found == SETTINGS_DAMAGED);
    if (input.compare(0, sizeof SETTINGS_MAGIC - 1, SETTINGS_MAGIC) != 0) {
        check(found == SETTINGS_DAMAGED);
        check_same(loaded, defaults);
    }
    check_sound(loaded);
    // What the program writes it reads back whole, damaged input or not.
    check(settings_save(first.c_str(), loaded, &context) == SETTINGS_SAVED);
    Settings *again = settings_create();
    check(settings_load(first.c_str(), again, &context) == SETTINGS_LOADED);
    check_same(loaded, again);
    check(settings_save(second.c_str(), again, &context) == SETTINGS_SAVED);
    check(file_bytes(first) == file_bytes(second));
    settings_destroy(again);
    settings_destroy(defaults);
    settings_destroy(loaded);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    texts_unscramble();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const RecordContext context{PASSWORD_KEY};
    scratch_folder();
    load_and_check(std::string(reinterpret_cast<const char *>(data), size), context);
    const std::string fixed = with_matching_checksum(data, size);
    if (fixed != std::string(reinterpret_cast<const char *>(data), size))
        load_and_check(fixed, context);
    return 0;
}
