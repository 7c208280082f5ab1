// SPDX-License-Identifier: GPL-3.0-or-later
// No settings file is ever lost: a damaged file is copied before anything can replace it and the
// user is told, a failed save is told, a folder that takes no new file still gets its settings
// written, and a settings file that is a symbolic link stays one.
#include "app/settings_store.h"
#include "base/texts.h"
#include "settings/damaged_copy.h"
#include "settings/settings_file.h"
#include "win/message_box.h"

#include "settings_fixture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the start-up read and the exit save against damaged, missing, read-only and linked settings
// files, then compares the bytes on disk, the file modes, the folder listing and the boxes told.
// RecordBox takes the place of the real message box and adds its text to Boxes, which SetUp
// empties before a test. One SettingsFileState goes from the read to the later save and decides
// whether that save may write, so a test loads first and saves with the same state. Parts that
// depend on permission bits are skipped for root.
std::vector<std::string> Boxes;

// Answers IDOK at once, so no dialog waits for a user. Only the text is kept: the tests check what
// was told and how often.
int RecordBox(uint16_t, const char *, const char *text, void *)
{
    Boxes.push_back(text);
    return IDOK;
}

// Sorts its own copy of the list. "VarnokChecker.cfg" is a prefix of the damaged copy's name, so
// it sorts first and names[1] is the copy.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The permission bits without the file type. stat follows a link, so a link gives its target's
// mode; a path that cannot be read gives 0.
mode_t mode_of(const std::string &path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// lstat looks at the link itself; stat would follow it and report an ordinary file.
bool is_link(const std::string &path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class SettingsNeverLostTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        texts_unscramble();
        ASSERT_TRUE(folder.ok());
        path = folder.file("VarnokChecker.cfg");
        Boxes.clear();
        SetMessageBoxAnswer(RecordBox, nullptr);
    }
    void TearDown() override
    {
        SetMessageBoxAnswer(nullptr, nullptr);
        // Some tests leave the folder at 0500, where an ordinary user can remove nothing. TearDown
        // runs before the fixture's members are destroyed, so the folder is writable again by
        // then.
        chmod(folder.path().c_str(), 0700);
    }

    // The whole file the program writes for the golden settings.
    std::string golden_file()
    {
        Settings *settings = make_golden_settings();
        // EXPECT, not ASSERT: a fatal assertion returns without a value and does not compile in a
        // function that returns a string. The file also stays at `path`, which several tests build
        // on.
        EXPECT_EQ(settings_save(path.c_str(), settings, program_context()), SETTINGS_SAVED);
        settings_destroy(settings);
        return read_bytes(path);
    }

    // Saves the golden settings with the store, as the program does at exit.
    bool save_golden(SettingsFileState &state)
    {
        Settings *settings = make_golden_settings();
        bool saved = SaveSettingsFile(path, settings, program_context(), &state);
        settings_destroy(settings);
        return saved;
    }

    TempFolder folder;
    std::string path;
};

// `bytes` with the first `text` in it having its second character made a NUL.
std::string with_nul_in(std::string bytes, const std::string &text)
{
    // "Home" becomes H, NUL, m, e. The size is unchanged, so offsets further on still hold. Text
    // that is not found leaves the bytes whole.
    const size_t at = bytes.find(text);
    if (at != std::string::npos)
        bytes[at + 1] = '\0';
    return bytes;
}

// Writes the low byte first: 5 becomes 05 00 and -2 becomes FE FF. Both offset and offset + 1 must
// lie inside `bytes`.
std::string with_number(std::string bytes, size_t offset, int value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

TEST_F(SettingsNeverLostTest, ADamagedFileIsCopiedToldAndThenSaved)
{
    const std::string good = golden_file();
    // ends[i] is the offset just past account i + 1: junk put in at ends[0] leaves one account
    // readable, and damage at ends[2] + 30 leaves all three.
    const std::vector<size_t> ends = golden_record_ends();
    // `options` is true in exactly the cases where `accounts` is 0. A count raised to 5 still
    // yields the three accounts that are there, while a count of -2 yields none.
    struct Case
    {
        const char *name;
        std::string bytes;
        int accounts; // read whole before the damage
        bool options; // the Options dialog opens after the box
    } cases[] = {
        {"signature flipped", std::string(good).replace(5, 1, 1, char(good[5] ^ 0x04)), 0, true},
        {"account cut", good.substr(0, ends[1] - 4), 1, false},
        {"count changed", with_number(good, 17, 5), 3, false},
        {"count made negative", with_number(good, 17, -2), 0, true},
        {"junk inserted", std::string(good).insert(ends[0], "\x07junk\xff\xfe"), 1, false},
        {"block damaged", std::string(good).replace(ends[2] + 30, 1, 1, '\x55'), 3, false},
        {"a few bytes only", good.substr(0, 7), 0, true},
        {"NUL in the first description", with_nul_in(good, "Home"), 0, true},
        {"NUL in the second host", with_nul_in(good, "127.0.0.1"), 1, false},
    };
    for (const Case &c : cases) {
        // The previous case leaves its settings file and its dated copy. Both must go, or the
        // check for exactly two entries would count them as well.
        Boxes.clear();
        for (const std::string &entry : folder.entries())
            unlink(folder.file(entry).c_str());
        write_bytes(path, c.bytes);

        Settings *settings = settings_create();
        SettingsFileState state;
        // The result says whether the Options dialog should open, not whether the read succeeded:
        // a missing file gives true and a whole one false.
        EXPECT_EQ(LoadSettingsAtStart(path, settings, program_context(), &state), c.options)
            << c.name;
        EXPECT_EQ(list_count(settings->accounts), c.accounts) << c.name;
        for (int i = 0; i < c.accounts; i++)
            expect_account(account_at(settings, i), golden_accounts()[i], c.name);
        settings_destroy(settings);

        // The copy: every byte as found, the owner's alone, named by the date.
        const std::vector<std::string> names = sorted(folder.entries());
        // Fatal, because names[1] is used right after.
        ASSERT_EQ(names.size(), 2u) << c.name;
        const std::string copy = folder.file(names[1]);
        // rfind with position 0 can match only at the start, so this is a "begins with" test.
        EXPECT_EQ(names[1].rfind("VarnokChecker.cfg.damaged-", 0), 0u) << names[1];
        // The letters after "damaged-" only give the length of the stamp. The exact length also
        // rules out a "-2" ending, which a second copy of the same second would get.
        EXPECT_EQ(names[1].size(), strlen("VarnokChecker.cfg.damaged-YYYYMMDD-HHMMSS")) << c.name;
        EXPECT_EQ(read_bytes(copy), c.bytes) << c.name;
        EXPECT_EQ(mode_of(copy), 0600u) << c.name;

        // Told once, with what was read and where the copy is.
        ASSERT_EQ(Boxes.size(), 1u) << c.name;
        // The search text stops before any plural ending, so one form serves the counts 0, 1 and
        // 3.
        EXPECT_NE(Boxes[0].find(std::to_string(c.accounts) + " account"), std::string::npos)
            << Boxes[0];
        EXPECT_NE(Boxes[0].find(copy), std::string::npos) << Boxes[0];

        // With the copy kept, the file may be written again; the copy stays as it was.
        EXPECT_TRUE(save_golden(state)) << c.name;
        EXPECT_EQ(Boxes.size(), 1u) << c.name;
        EXPECT_EQ(read_bytes(path), good) << c.name;
        EXPECT_EQ(read_bytes(copy), c.bytes) << c.name;
    }
}

TEST_F(SettingsNeverLostTest, WholeAndMissingFilesNeedNoCopy)
{
    Settings *settings = settings_create();
    SettingsFileState state;
    EXPECT_TRUE(LoadSettingsAtStart(path, settings, program_context(), &state)) << "missing";
    settings_destroy(settings);

    golden_file();
    settings = settings_create();
    EXPECT_FALSE(LoadSettingsAtStart(path, settings, program_context(), &state)) << "whole";
    EXPECT_EQ(list_count(settings->accounts), 3);
    settings_destroy(settings);
    // Covers both reads above, the missing file and the whole one.
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"VarnokChecker.cfg"});
    EXPECT_FALSE(state.protect);
}

TEST_F(SettingsNeverLostTest, NothingIsWrittenBeforeTheStartUpRead)
{
    const std::string good = golden_file();
    Settings *defaults = settings_create();
    SettingsFileState state; // the window closed before its first activation
    // A fresh state has not been marked as read, so the save refuses. Otherwise the empty defaults
    // would replace the three golden accounts. This refusal is silent, unlike the one for a
    // protected file.
    EXPECT_FALSE(SaveSettingsFile(path, defaults, program_context(), &state));
    settings_destroy(defaults);
    EXPECT_EQ(read_bytes(path), good);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(SettingsNeverLostTest, CopiesOfTheSameSecondGetTheirOwnNames)
{
    write_bytes(path, "damaged");
    const time_t now = 1767225600; // one fixed second
    char *first = settings_keep_damaged_copy(path.c_str(), now);
    // The same second gives the same stamp, so the second call must find the first name taken and
    // add "-2" instead of writing over that copy.
    char *second = settings_keep_damaged_copy(path.c_str(), now);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STRNE(first, second);
    EXPECT_EQ(std::string(second), std::string(first) + "-2");
    EXPECT_EQ(read_bytes(second), "damaged");
    // The returned names belong to the caller and are released with free.
    free(first);
    free(second);
    EXPECT_EQ(settings_keep_damaged_copy(folder.file("missing").c_str(), now), nullptr);
}

TEST_F(SettingsNeverLostTest, AFailedSaveIsTold)
{
    Settings *settings = settings_create();
    SettingsFileState state;
    // No read happens in this test, so the flag is set by hand. Without it the save would stop
    // before trying the path and tell nothing.
    state.read = true;
    const std::string nowhere = folder.file("no/such/folder/VarnokChecker.cfg");
    EXPECT_FALSE(SaveSettingsFile(nowhere, settings, program_context(), &state));
    settings_destroy(settings);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find(nowhere), std::string::npos) << Boxes[0];
    EXPECT_NE(Boxes[0].find(strerror(ENOENT)), std::string::npos) << Boxes[0];

    // The missing folder fails for root as well, so the skip comes only after that half.
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not bind root";
    write_bytes(path, "older settings");
    // The folder still takes new files, so a rename over this file could succeed. The save is
    // expected to respect the file's own read-only mode and fail with EACCES.
    chmod(path.c_str(), 0400);
    EXPECT_FALSE(save_golden(state));
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_NE(Boxes[1].find(strerror(EACCES)), std::string::npos) << Boxes[1];
    EXPECT_EQ(read_bytes(path), "older settings");
}

TEST_F(SettingsNeverLostTest, ADamagedFileThatCannotBeCopiedIsNeverWrittenOver)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not bind root";
    const std::string damaged = "\x1A"
                                "WENDRILOXCnX and more";
    write_bytes(path, damaged);
    chmod(folder.path().c_str(), 0500); // the file is writable, its folder takes no copy
    Settings *settings = settings_create();
    SettingsFileState state;
    EXPECT_TRUE(LoadSettingsAtStart(path, settings, program_context(), &state));
    settings_destroy(settings);
    EXPECT_TRUE(state.protect);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("No copy"), std::string::npos) << Boxes[0];

    // The file itself could be written, so it is `protect`, set by the failed copy, that has to
    // stop this save.
    EXPECT_FALSE(save_golden(state)) << "at exit";
    EXPECT_EQ(Boxes.size(), 2u) << "the refusal is told too";
    EXPECT_EQ(read_bytes(path), damaged);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"VarnokChecker.cfg"});
}

TEST_F(SettingsNeverLostTest, AReadOnlyFolderWithAWritableFileIsWrittenInPlace)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not bind root";
    const std::string good = golden_file();
    write_bytes(path, "older settings");
    // 0640 differs from the 0600 the damaged copies get, so a replaced file would show up in the
    // mode check below.
    chmod(path.c_str(), 0640);
    chmod(folder.path().c_str(), 0500);
    // The recovery copy needs a second folder, because the first one now takes no new file.
    TempFolder state;
    const std::string recovery = state.file("settings-in-place.recovery");
    Settings *settings = make_golden_settings();
    // With no temporary possible beside the file and no recovery path given, a write that broke
    // off would lose the old bytes, so the plain save must refuse.
    EXPECT_EQ(settings_save(path.c_str(), settings, program_context()), SETTINGS_SAVE_FAILED)
        << "in place only with a place for the old bytes";
    EXPECT_EQ(
        settings_save_recoverable(path.c_str(), recovery.c_str(), settings, program_context()),
        SETTINGS_SAVED_IN_PLACE);
    settings_destroy(settings);
    EXPECT_EQ(read_bytes(path), good);
    EXPECT_EQ(mode_of(path), 0640u) << "the file itself was written: its mode stays";
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"VarnokChecker.cfg"});

    // When the write in place fails, the old content is put back and the save fails.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with
        // EFBIG, which the save can handle.
        signal(SIGXFSZ, SIG_IGN);
        write_bytes(path, "older settings");
        // Forty bytes are too few for the golden file but enough for the 14 of "older settings",
        // so the recovery copy and the write-back still fit. The limit is set in the child so that
        // it does not bind the tests that follow.
        rlimit limit{40, 40};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        Settings *golden = make_golden_settings();
        int result =
            settings_save_recoverable(path.c_str(), recovery.c_str(), golden, program_context());
        settings_destroy(golden);
        // _exit skips destructors and exit handlers, so the child does not clean up folders the
        // parent still uses. Code 2 means the limit was not set, 1 a wrong result, 0 the expected
        // failure.
        _exit(result == 0 && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write in place reported success";
    EXPECT_EQ(read_bytes(path), "older settings");
    EXPECT_EQ(state.entries(), std::vector<std::string>{}) << "the copy went with the write-back";
}

TEST_F(SettingsNeverLostTest, ASettingsFileThatIsALinkStaysALink)
{
    TempFolder elsewhere;
    ASSERT_TRUE(elsewhere.ok());
    const std::string target = elsewhere.file("real.cfg");
    write_bytes(target, "older settings");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

    // This save goes through the link. Renaming a new file onto `path` would replace the link with
    // an ordinary file, which the next check would show.
    const std::string good = golden_file();
    EXPECT_TRUE(is_link(path));
    EXPECT_EQ(read_bytes(target), good);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"VarnokChecker.cfg"});
    EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{"real.cfg"}) << "no temporary left";

    // A link that names nothing yet gets its file made through it.
    unlink(target.c_str());
    EXPECT_EQ(golden_file(), good);
    EXPECT_TRUE(is_link(path));
    EXPECT_EQ(read_bytes(target), good);

    // A damaged file behind the link is copied beside the link, from what it names.
    write_bytes(target, good.substr(0, 40));
    // The first 40 bytes are a cut-off file, so the start-up read makes a copy. It must be a plain
    // file with those bytes, not another link to the target.
    Settings *settings = settings_create();
    SettingsFileState state;
    (void)LoadSettingsAtStart(path, settings, program_context(), &state);
    settings_destroy(settings);
    const std::vector<std::string> names = sorted(folder.entries());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(read_bytes(folder.file(names[1])), good.substr(0, 40));
    EXPECT_FALSE(is_link(folder.file(names[1])));
    unlink(target.c_str());
}

} // namespace
