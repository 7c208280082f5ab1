// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/texts.h"
#include "settings/extension_block.h"
#include "settings/settings_file.h"

#include "settings_fixture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The explicit length takes exactly 13 bytes, so the copy does not depend on a terminator after
// the signature. The offsets used below count from here: lines_to_show at 13, current_account at
// 15, the account count at 17 and the first account at 19.
const std::string MAGIC(SETTINGS_MAGIC, 13);

// Gives each test its own folder and a settings path inside it. No file exists at that path until
// a test writes or saves one, so a test can also start from an empty folder.
class SettingsFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        texts_unscramble();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // folder that could not be made.
        ASSERT_TRUE(folder.ok());
        path = folder.file("VarnokChecker.cfg");
    }

    // The bytes settings_save writes for `settings`.
    std::string saved_bytes(const Settings *settings)
    {
        // A separate name keeps the file at `path` untouched, so a test can call this while `path`
        // holds the result it is examining. The scratch file is unlinked again to keep it out of
        // later folder listings.
        std::string name = folder.file("scratch.cfg");
        // EXPECT and not ASSERT: the fatal macros return without a value, which a function
        // returning a string does not allow.
        EXPECT_EQ(settings_save(name.c_str(), settings, program_context()), 1);
        std::string bytes = read_bytes(name);
        unlink(name.c_str());
        return bytes;
    }

    // The first layout's part of the golden settings' file: everything before the block.
    std::string golden_bytes()
    {
        Settings *settings = make_golden_settings();
        std::string bytes = saved_bytes(settings);
        settings_destroy(settings);
        return bytes.substr(0, golden_record_ends().back() + 1);
    }

    TempFolder folder;
    std::string path;
};

// Shows that a refused load left freshly created settings as they were. It holds only for settings
// that nothing has changed since settings_create.
void expect_defaults(const Settings *settings, const std::string &where)
{
    EXPECT_EQ(settings->lines_to_show, 0) << where;
    EXPECT_EQ(settings->current_account, 0) << where;
    EXPECT_EQ(settings->show_about_at_start, 1) << where;
    EXPECT_EQ(list_count(settings->accounts), 0) << where;
}

TEST_F(SettingsFileTest, FreshSettingsGiveTwentyBytes)
{
    Settings *settings = settings_create();
    const std::string bytes = saved_bytes(settings);
    // 13 signature bytes, then six zero bytes for lines_to_show, current_account and the account
    // count, then show_about_at_start as 1: 13 + 6 + 1 = 20.
    EXPECT_EQ(bytes.substr(0, 20), MAGIC + std::string(6, '\0') + "\x01");
    EXPECT_EQ(bytes.substr(20, EXTENSION_MAGIC_SIZE),
              std::string(EXTENSION_MAGIC, EXTENSION_MAGIC_SIZE))
        << "the extension block follows the last byte";
    settings_destroy(settings);
    EXPECT_EQ(MAGIC, "\x1AWENDRILOXCnf");
}

TEST_F(SettingsFileTest, MatchesTheGoldenFileBothWays)
{
    // The stored file holds passwords scrambled with the default key, so under another key its
    // bytes could not match and its passwords would not load as expected.
    if (strcmp(PASSWORD_KEY, DEFAULT_PASSWORD_KEY) != 0)
        GTEST_SKIP() << "this build scrambles passwords with another key";
    const std::string golden = read_bytes(VARNOK_TEST_DATA "/settings/golden.cfg");
    // 19 bytes before the accounts, records of 42, 85 and 12 bytes, and one last byte make 159.
    // Checking the size first tells a missing or altered data file from a fault in the writer.
    ASSERT_EQ(golden.size(), 159u);

    // Writing and reading are checked against the same stored bytes. A round trip alone would miss
    // a change made alike in the writer and the reader.
    EXPECT_EQ(golden_bytes(), golden) << "writing";

    Settings *settings = settings_create();
    ASSERT_EQ(settings_load(VARNOK_TEST_DATA "/settings/golden.cfg", settings, program_context()),
              1);
    EXPECT_EQ(settings->lines_to_show, 300);
    EXPECT_EQ(settings->current_account, 1);
    EXPECT_EQ(settings->show_about_at_start, 0);
    ASSERT_EQ(list_count(settings->accounts), 3);
    for (int i = 0; i < 3; i++)
        expect_account(account_at(settings, i), golden_accounts()[i],
                       "reading account " + std::to_string(i));
    settings_destroy(settings);
}

TEST_F(SettingsFileTest, RoundTripKeepsEveryFieldAndScramblesPasswords)
{
    Settings *settings = make_golden_settings();
    // A negative number shows that the sign survives the two-byte field; 2 is the last valid index
    // among three accounts, so loading must not clamp it.
    settings->lines_to_show = -7;
    settings->current_account = 2;
    settings->show_about_at_start = 1;
    ASSERT_EQ(settings_save(path.c_str(), settings, program_context()), 1);
    EXPECT_STREQ(account_at(settings, 1)->password, "a password longer than the key, 34")
        << "saving leaves the in-memory password plain";
    const std::string bytes = read_bytes(path);
    // Searches for parts of the passwords, so one left only partly plain is caught too. The host
    // name is searched for as well, to show that such a search does find a text stored plainly.
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
    EXPECT_EQ(bytes.find("password longer"), std::string::npos);
    EXPECT_NE(bytes.find("pop.example.org"), std::string::npos) << "other texts are plain";
    settings_destroy(settings);

    Settings *loaded = settings_create();
    ASSERT_EQ(settings_load(path.c_str(), loaded, program_context()), 1);
    EXPECT_EQ(loaded->lines_to_show, -7);
    EXPECT_EQ(loaded->current_account, 2);
    EXPECT_EQ(loaded->show_about_at_start, 1);
    ASSERT_EQ(list_count(loaded->accounts), 3);
    for (int i = 0; i < 3; i++)
        expect_account(account_at(loaded, i), golden_accounts()[i], std::to_string(i));
    settings_destroy(loaded);
}

TEST_F(SettingsFileTest, PasswordsAreScrambledWithTheCallersKeyOnly)
{
    Settings *settings = make_golden_settings();
    // A key unlike the program's, used for both the save and the load, so the password comes back
    // only if both sides take the key from the context they are given.
    const RecordContext other{"another key of ours"};
    ASSERT_EQ(settings_save(path.c_str(), settings, &other), 1);
    const std::string with_other = read_bytes(path);
    EXPECT_NE(with_other, golden_bytes()) << "the key passed in scrambles, not a built-in one";

    Settings *loaded = settings_create();
    ASSERT_EQ(settings_load(path.c_str(), loaded, &other), 1);
    EXPECT_STREQ(account_at(loaded, 1)->password, "a password longer than the key, 34");
    settings_destroy(loaded);

    // Without a key nothing is written: a password must never reach the file in the clear.
    for (const RecordContext &unusable : {RecordContext{nullptr}, RecordContext{""}}) {
        EXPECT_EQ(settings_save(path.c_str(), settings, &unusable), 0);
        EXPECT_EQ(settings_save(path.c_str(), settings, nullptr), 0);
        // A refused save must leave the earlier file byte for byte, so it may not empty or replace
        // the file before it has checked the key.
        EXPECT_EQ(read_bytes(path), with_other);
    }
    settings_destroy(settings);
}

TEST_F(SettingsFileTest, AnyOtherSignatureIsNotLoaded)
{
    const std::string good = golden_bytes();
    // Two variants for each of the 13 signature bytes make 26 files, each wrong in a single byte.
    // For 'W' (0x57) they hold 'V' (0x56) and 'w' (0x77), so a comparison that ignores case would
    // fail here.
    for (size_t i = 0; i < MAGIC.size(); i++) {
        std::string variants[2] = {good, good};
        variants[0][i] = static_cast<char>(variants[0][i] ^ 0x01);
        // Case is part of the signature: flip it for letters, and 0x1A becomes 0x3A.
        variants[1][i] = static_cast<char>(variants[1][i] ^ 0x20);
        for (const std::string &bytes : variants) {
            write_bytes(path, bytes);
            Settings *settings = settings_create();
            EXPECT_EQ(settings_load(path.c_str(), settings, program_context()), SETTINGS_DAMAGED)
                << "byte " << i;
            expect_defaults(settings, "byte " + std::to_string(i));
            settings_destroy(settings);
        }
    }

    // One settings object serves all the failing loads below, since each must leave the defaults
    // alone. SETTINGS_MISSING is expected when the file or its folder does not exist,
    // SETTINGS_DAMAGED when something is there but cannot be read.
    Settings *settings = settings_create();
    EXPECT_EQ(settings_load(folder.file("missing.cfg").c_str(), settings, program_context()),
              SETTINGS_MISSING);
    expect_defaults(settings, "missing file");
    EXPECT_EQ(settings_load(folder.file("missing/deeper.cfg").c_str(), settings, program_context()),
              SETTINGS_MISSING);
    // A folder opens, but reading it fails: something is there that cannot be read.
    EXPECT_EQ(settings_load(folder.path().c_str(), settings, program_context()), SETTINGS_DAMAGED);
    expect_defaults(settings, "folder");
    settings_destroy(settings);
}

TEST_F(SettingsFileTest, AFileWithoutItsLastByteLoadsEveryAccount)
{
    const std::string good = golden_bytes();
    // Leaves 158 bytes, ending exactly after the third account. Such a file still counts as whole,
    // and only show_about_at_start keeps its earlier value.
    write_bytes(path, good.substr(0, good.size() - 1));
    Settings *settings = settings_create();
    ASSERT_EQ(settings_load(path.c_str(), settings, program_context()), 1);
    EXPECT_EQ(list_count(settings->accounts), 3);
    EXPECT_EQ(settings->lines_to_show, 300);
    EXPECT_EQ(settings->current_account, 1);
    EXPECT_EQ(settings->show_about_at_start, 1) << "keeps the value it had";
    settings_destroy(settings);
}

TEST_F(SettingsFileTest, AFileCutAnywhereLoadsWhatWasWhole)
{
    const std::string good = golden_bytes();
    const std::vector<size_t> ends = golden_record_ends();
    // Ties the computed record ends to the real file, 158 + 1 = 159. If the layout and
    // golden_record_ends drifted apart, the expectations in the loop would be wrong.
    ASSERT_EQ(ends.back() + 1, good.size());
    // Tries lengths 0 to 158. Below 13 the signature is incomplete and nothing may be loaded; from
    // 13 on, each number and account that is complete must be kept even though the result is
    // SETTINGS_DAMAGED.
    for (size_t cut = 0; cut < good.size(); cut++) {
        const std::string where = "cut at " + std::to_string(cut);
        write_bytes(path, good.substr(0, cut));
        Settings *settings = settings_create();
        int result = settings_load(path.c_str(), settings, program_context());
        if (cut < MAGIC.size()) {
            EXPECT_EQ(result, SETTINGS_DAMAGED) << where;
            expect_defaults(settings, where);
            settings_destroy(settings);
            continue;
        }
        // Only a file that ends right after its accounts counts as whole.
        EXPECT_EQ(result, cut == ends.back() ? SETTINGS_LOADED : SETTINGS_DAMAGED) << where;
        // Counts the records that end at or before the cut. With ends at 61, 146 and 158, a cut at
        // 145 gives 1 account and a cut at 146 gives 2, which is also where the stored current
        // account 1 becomes valid.
        int32_t whole = 0;
        for (size_t end : ends)
            whole += end <= cut ? 1 : 0;
        ASSERT_EQ(list_count(settings->accounts), whole) << where;
        for (int32_t i = 0; i < whole; i++)
            expect_account(account_at(settings, i), golden_accounts()[i], where);
        // lines_to_show takes bytes 13 and 14, so it needs at least 15 bytes; with fewer it keeps
        // its default 0.
        EXPECT_EQ(settings->lines_to_show, cut >= 15 ? 300 : 0) << where;
        // The stored 1 is clamped into the accounts read.
        int expected_current = cut < 17 ? 0 : (whole >= 2 ? 1 : 0);
        EXPECT_EQ(settings->current_account, expected_current) << where;
        EXPECT_EQ(settings->show_about_at_start, 1) << where;
        settings_destroy(settings);
    }
}

// The golden settings' file with the 16-bit number at `offset` replaced.
std::string with_number(std::string bytes, size_t offset, int value)
{
    // Going through uint16_t gives negative numbers their two's complement bytes, low byte first:
    // -5 becomes FB FF and 500 becomes F4 01. The offset must leave room for two bytes, as it is
    // not checked.
    uint16_t raw = static_cast<uint16_t>(value);
    bytes[offset] = static_cast<char>(raw & 0xFF);
    bytes[offset + 1] = static_cast<char>(raw >> 8);
    return bytes;
}

TEST_F(SettingsFileTest, DamagedFilesStopAtTheDamage)
{
    const std::string good = golden_bytes();
    const std::vector<size_t> ends = golden_record_ends();
    // The second account's host length: after its tag and description.
    const size_t second_host = ends[0] + 2 + 2 + golden_accounts()[1].description.size();
    const int D = SETTINGS_DAMAGED;
    const int L = SETTINGS_LOADED;
    // A changed file and what must remain after loading it. Where damage ends the reading early,
    // show_about is 1, the default, as the stored 0 at the end is not reached. With a count of
    // 32767 the three real accounts are kept; with a bad host length only the first is, so current
    // falls from 1 to 0.
    struct Case
    {
        const char *name;
        std::string bytes;
        int result;
        int32_t accounts;
        int current;
        int show_about;
    } cases[] = {
        {"whole file", good, L, 3, 1, 0},
        {"negative account count", with_number(good, 17, -1), D, 0, 0, 1},
        {"absurd account count", with_number(good, 17, 32767), D, 3, 1, 1},
        {"negative text length", with_number(good, second_host, -5), D, 1, 0, 1},
        {"oversized text length", with_number(good, second_host, 30000), D, 1, 0, 1},
        {"current account past the list", with_number(good, 15, 500), L, 3, 2, 0},
        {"negative current account", with_number(good, 15, -3), L, 3, 0, 0},
        // The accounts end after the count; the rest is not a sound extension block.
        {"current account with no accounts", with_number(with_number(good, 15, 4), 17, 0), D, 0, 0,
         1},
    };
    for (const Case &c : cases) {
        write_bytes(path, c.bytes);
        Settings *settings = settings_create();
        EXPECT_EQ(settings_load(path.c_str(), settings, program_context()), c.result) << c.name;
        // Fatal, because the loop below reads as many accounts as the case expects.
        ASSERT_EQ(list_count(settings->accounts), c.accounts) << c.name;
        for (int32_t i = 0; i < c.accounts; i++)
            expect_account(account_at(settings, i), golden_accounts()[i], c.name);
        EXPECT_EQ(settings->lines_to_show, 300) << c.name;
        EXPECT_EQ(settings->current_account, c.current) << c.name;
        EXPECT_EQ(settings->show_about_at_start, c.show_about) << c.name;
        settings_destroy(settings);
    }
}

std::string text_field(const std::string &text)
{
    // The length is a byte count, low byte first, with no terminator stored: 250 becomes FA 00 and
    // an empty text is just two zero bytes. Texts above 65535 bytes would get a wrong length.
    uint16_t length = static_cast<uint16_t>(text.size());
    return std::string{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)} + text;
}

TEST_F(SettingsFileTest, ALongStoredTextKeeps199CharactersAndTheFieldsAfterIt)
{
    std::string description;
    for (int i = 0; i < 250; i++)
        description += static_cast<char>('A' + i % 26);
    // A file put together by hand: lines_to_show 5, current_account 0, one account with tag 7 and
    // port 0x6E (110), then show_about_at_start 0. The lengths given to the string constructors
    // are needed because the pieces contain zero bytes, where a plain literal would end.
    std::string bytes = MAGIC + std::string("\x05\x00\x00\x00\x01\x00", 6) +
                        std::string("\x07\x00", 2) + text_field(description) +
                        text_field("host.example") + std::string("\x6E\x00", 2) +
                        text_field("user") + text_field("") + std::string("\x00", 1);
    write_bytes(path, bytes);
    Settings *settings = settings_create();
    ASSERT_EQ(settings_load(path.c_str(), settings, program_context()), 1);
    ASSERT_EQ(list_count(settings->accounts), 1);
    // The stored description has 250 characters and 199 are kept, so the reader must step over the
    // other 51. If it did not, the host length would be read from the middle of the text.
    expect_account(account_at(settings, 0),
                   {7, description.substr(0, 199), "host.example", 110, "user", ""}, "long text");
    EXPECT_EQ(settings->show_about_at_start, 0) << "the last byte is read from its own place";
    EXPECT_EQ(settings->lines_to_show, 5);
    settings_destroy(settings);
}

TEST_F(SettingsFileTest, SavedFilesAreTheOwnersAloneAndNoTemporaryFileStays)
{
    write_bytes(path, "an older, readable file");
    // Starts from a file others can read, so the save must tighten the mode and not carry it over.
    chmod(path.c_str(), 0644);
    Settings *settings = make_golden_settings();
    // With mask 0 nothing is removed from the mode asked for. With 0277 a file created as 0600
    // would come out as 0400, so a creation mode alone does not give the expected 0600.
    for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
        mode_t old_mask = umask(mask);
        int result = settings_save(path.c_str(), settings, program_context());
        // The umask belongs to the whole process, so it is restored before the assertion below can
        // leave the test.
        umask(old_mask);
        ASSERT_EQ(result, 1);
        struct stat info
        {
        };
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << "umask " << std::oct << mask;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"VarnokChecker.cfg"});
    }
    settings_destroy(settings);
}

// Saves the golden settings over an older file and checks that the save failed and left the
// folder exactly as it was.
void expect_failed_save_changes_nothing(const TempFolder &folder, const std::string &path,
                                        const std::string &why)
{
    // The contents and the folder listing are taken before the attempt, so a changed file and a
    // leftover temporary file both show up. The file must be readable even where it is not
    // writable.
    const std::string old = read_bytes(path);
    const std::vector<std::string> before = folder.entries();
    Settings *settings = make_golden_settings();
    EXPECT_EQ(settings_save(path.c_str(), settings, program_context()), 0) << why;
    settings_destroy(settings);
    EXPECT_EQ(read_bytes(path), old) << why;
    EXPECT_EQ(folder.entries(), before) << why;
}

TEST_F(SettingsFileTest, SavingWhereNothingCanBeWrittenChangesNothing)
{
    Settings *settings = make_golden_settings();
    EXPECT_EQ(
        settings_save(folder.file("no/such/folder/x.cfg").c_str(), settings, program_context()), 0);
    // errno must be read before another call can overwrite it. The save has to keep the first
    // cause through its own cleaning up.
    EXPECT_EQ(errno, ENOENT) << "the reason is left in errno";
    EXPECT_TRUE(folder.entries().empty());

    if (geteuid() == 0) {
        // GTEST_SKIP returns from the test, so the settings are released first.
        settings_destroy(settings);
        GTEST_SKIP() << "permission bits do not bind root";
    }
    write_bytes(path, "older settings");
    // The folder is still writable here, so replacing the file by a rename would be possible; the
    // save is expected to respect the file's own read-only mode all the same.
    chmod(path.c_str(), 0400);
    expect_failed_save_changes_nothing(folder, path, "read-only file");
    // A read-only folder without the file (with a writable file it is written in place).
    unlink(path.c_str());
    // Without write permission on the folder no file can be created in it. The permission is given
    // back right after the save, before the listing is checked.
    chmod(folder.path().c_str(), 0500);
    EXPECT_EQ(settings_save(path.c_str(), settings, program_context()), 0);
    chmod(folder.path().c_str(), 0700);
    EXPECT_TRUE(folder.entries().empty());
    settings_destroy(settings);
}

TEST_F(SettingsFileTest, AFullDiskFailsTheSaveAndKeepsTheOldFile)
{
    Settings *small = settings_create();
    ASSERT_EQ(settings_save(path.c_str(), small, program_context()), 1);
    settings_destroy(small);
    const std::string old = read_bytes(path);

    // A file size limit makes every write past 40 bytes fail with EFBIG, as a full disk would.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error, which
        // is the path the save has to handle.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{40, 40};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        Settings *settings = make_golden_settings();
        int result = settings_save(path.c_str(), settings, program_context());
        settings_destroy(settings);
        // _exit skips destructors and exit handlers, so the child neither cleans up the parent's
        // folder nor runs the rest of the test program. Status 0 means that the save failed as
        // expected, 1 that it reported success, and 2 above that the limit could not be set.
        _exit(result == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal ended the child, in which case there is no exit status to judge.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
    EXPECT_EQ(read_bytes(path), old);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"VarnokChecker.cfg"});
}

} // namespace
