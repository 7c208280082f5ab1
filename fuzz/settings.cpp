// Fuzzes settings_load with arbitrary file contents, and checks that what it took in survives a
// save and a second load unchanged.
//
// Each input is written to a scratch file (in $TMPDIR when set, else in /dev/shm when there is
// one, so the saves' syncs cost nothing; removed at exit) and loaded into fresh defaults. Checked:
// a file that is not taken leaves the defaults as they were; a file that is taken gives a current
// account inside the list and account texts of at most 199 characters; saving what was loaded
// succeeds, loading that file gives the same values, and saving those again writes the same bytes.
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

void check_sound(const Settings *settings)
{
    const int32_t count = list_count(settings->accounts);
    check(count == 0 ? settings->current_account == 0
                     : settings->current_account >= 0 && settings->current_account < count);
    for (int32_t i = 0; i < count; i++) {
        const auto *a = static_cast<const Account *>(list_get(settings->accounts, i));
        for (const char *text : {a->description, a->host, a->user_name, a->password})
            check(text && strlen(text) < size_t(TEXT_CAPACITY));
    }
}

void check_same(const Settings *a, const Settings *b)
{
    check(a->lines_to_show == b->lines_to_show && a->current_account == b->current_account &&
          a->show_about_at_start == b->show_about_at_start);
    check(list_count(a->accounts) == list_count(b->accounts));
    for (int32_t i = 0; i < list_count(a->accounts); i++) {
        const auto *x = static_cast<const Account *>(list_get(a->accounts, i));
        const auto *y = static_cast<const Account *>(list_get(b->accounts, i));
        check(x->tag == y->tag && x->port == y->port);
        check(same_text(x->description, y->description) && same_text(x->host, y->host) &&
              same_text(x->user_name, y->user_name) && same_text(x->password, y->password));
    }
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
    const std::string folder = scratch_folder();
    const std::string damaged = folder + "/" + FILE_NAMES[0];
    const std::string first = folder + "/" + FILE_NAMES[1];
    const std::string second = folder + "/" + FILE_NAMES[2];
    write_file(damaged, data, size);

    Settings *loaded = settings_create();
    Settings *defaults = settings_create();
    if (!settings_load(damaged.c_str(), loaded, &context)) {
        check_same(loaded, defaults);
    } else {
        check_sound(loaded);
        check(settings_save(first.c_str(), loaded, &context) == 1);
        Settings *again = settings_create();
        check(settings_load(first.c_str(), again, &context) == 1);
        check_same(loaded, again);
        check(settings_save(second.c_str(), again, &context) == 1);
        check(file_bytes(first) == file_bytes(second));
        settings_destroy(again);
    }
    settings_destroy(defaults);
    settings_destroy(loaded);
    return 0;
}
