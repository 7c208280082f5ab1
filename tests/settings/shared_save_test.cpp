// SPDX-License-Identifier: GPL-3.0-or-later
// Two writers of one settings file: what each changed since its read survives the other's
// save. The merge of base, ours and theirs case by case; the save that finds the file changed,
// damaged or unchanged; and two processes adding accounts at once, with every one kept.
#include "settings/settings_file.h"
#include "settings/settings_merge.h"
#include "settings/shared_save.h"

#include "save_loop_settings.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Tests the three-way merge of settings, then the save that uses it when another program has
// written the file. The merge cases edit two clones of one base and compare the resulting order of
// accounts, some fields and the report's counts. The shared-save tests start from that base on
// disk: a marked load fills a SettingsReadMark, and later saves take the same mark to tell whether
// the file changed since. A save may hand back a merged Settings or the name of a damaged copy,
// which the caller releases. The last test runs two real writer processes.
Account *account_named(const char *description, const char *host, const char *user)
{
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "%s", description);
    snprintf(account->host, TEXT_CAPACITY, "%s", host);
    snprintf(account->user_name, TEXT_CAPACITY, "%s", user);
    return account;
}

// Two accounts, "Home" current.
Settings *make_base()
{
    // The edits below count on this order: index 0 is "Work", index 1 is "Home".
    Settings *settings = settings_create();
    settings->lines_to_show = 5;
    (void)list_append(settings->accounts, account_named("Work", "pop.work.example", "ann"));
    (void)list_append(settings->accounts, account_named("Home", "pop.home.example", "ann"));
    settings->current_account = 1;
    return settings;
}

// The pointer is borrowed: the list keeps the account, and it is valid until the account is
// removed or the settings are destroyed.
Account *at(const Settings *settings, int index)
{
    return static_cast<Account *>(list_get(settings->accounts, index));
}

// The pointer is fetched before the removal, since afterwards the index means another account.
// list_remove does not release the item, so that is done here, and only if it really left the
// list. current_account is not adjusted; an edit that needs it moved does so itself.
void remove_account(Settings *settings, int index)
{
    Account *removed = at(settings, index);
    if (list_remove(settings->accounts, index) == 1)
        account_destroy(removed);
}

std::vector<std::string> descriptions(const Settings *settings)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < list_count(settings->accounts); i++)
        names.emplace_back(at(settings, i)->description);
    return names;
}

using Edit = std::function<void(Settings *)>;

// One row of the table: an edit for each side, then what the merge must give. The merged list
// follows the order of theirs, and accounts only ours has come after it: Work, Home, Club, then
// Mine.
struct MergeCase
{
    const char *name;
    Edit ours;
    Edit theirs;
    std::vector<std::string> accounts; // descriptions of the merge, in order
    // Empty where the descriptions and the counts already say enough.
    std::function<void(const Settings *)> check;
    // In order: accounts theirs added, accounts theirs removed, fields theirs changed, and fields
    // both changed. Edits by ours alone are not counted.
    SettingsMergeReport report;
};

// The edit for a side that leaves its clone as it was.
void nothing(Settings *) {}

TEST(SettingsMergeTest, EachSideKeepsWhatItChanged)
{
    const std::vector<MergeCase> cases = {
        {"theirs added an account, ours changed a program-wide field",
         [](Settings *s) { s->lines_to_show = 20; },
         [](Settings *s) {
             (void)list_append(s->accounts, account_named("Club", "pop.club.example", "ann"));
         },
         {"Work", "Home", "Club"},
         [](const Settings *m) {
             EXPECT_EQ(m->lines_to_show, 20);
             // Still "Home": the new account was put after it, so its index does not move.
             EXPECT_EQ(m->current_account, 1);
         },
         {1, 0, 0, 0}},
        {"both added an account",
         [](Settings *s) {
             (void)list_append(s->accounts, account_named("Mine", "pop.mine.example", "ann"));
         },
         [](Settings *s) {
             (void)list_append(s->accounts, account_named("Club", "pop.club.example", "ann"));
         },
         {"Work", "Home", "Club", "Mine"},
         nullptr,
         {1, 0, 0, 0}},
        {"one account, different fields on each side",
         [](Settings *s) { at(s, 0)->check_minutes = 15; },
         [](Settings *s) { snprintf(at(s, 0)->description, TEXT_CAPACITY, "Office"); },
         {"Office", "Home"},
         [](const Settings *m) { EXPECT_EQ(at(m, 0)->check_minutes, 15); },
         {0, 0, 1, 0}},
        {"one field on both sides: ours wins and it is counted",
         [](Settings *s) { snprintf(at(s, 1)->password, TEXT_CAPACITY, "ours"); },
         [](Settings *s) { snprintf(at(s, 1)->password, TEXT_CAPACITY, "theirs"); },
         {"Work", "Home"},
         [](const Settings *m) { EXPECT_STREQ(at(m, 1)->password, "ours"); },
         {0, 0, 0, 1}},
        {"theirs removed an account ours left alone",
         nothing,
         [](Settings *s) { remove_account(s, 0); },
         {"Home"},
         [](const Settings *m) { EXPECT_EQ(m->current_account, 0); },
         {0, 1, 0, 0}},
        {"theirs removed an account ours edited: kept",
         [](Settings *s) { at(s, 0)->security = SECURITY_TLS; },
         [](Settings *s) { remove_account(s, 0); },
         {"Home", "Work"},
         nullptr,
         {0, 0, 0, 0}},
        {"ours removed an account theirs left alone",
         [](Settings *s) {
             remove_account(s, 0);
             // With "Work" gone, "Home" slides from index 1 to 0, and the current account has to
             // follow it.
             s->current_account = 0;
         },
         nothing,
         {"Home"},
         nullptr,
         {0, 0, 0, 0}},
        {"ours removed an account theirs edited: kept",
         [](Settings *s) {
             remove_account(s, 0);
             // Follows "Home" to its new index. In the merge "Work" comes back, because an edit by
             // theirs outweighs the removal by ours.
             s->current_account = 0;
         },
         [](Settings *s) { at(s, 0)->pipelining = 0; },
         {"Work", "Home"},
         [](const Settings *m) { EXPECT_EQ(at(m, 0)->pipelining, 0); },
         {0, 0, 1, 0}},
        {"ours moved the account to another server: the old one goes, the new one comes",
         [](Settings *s) { snprintf(at(s, 0)->host, TEXT_CAPACITY, "pop.new.example"); },
         [](Settings *s) { s->server_timeout_seconds = 120; },
         {"Home", "Work"},
         [](const Settings *m) {
             // A different host makes it a different account. The old "Work" is unchanged in
             // theirs and goes, as if ours had removed it; the new one is added after "Home". The
             // one counted change is the timeout.
             EXPECT_STREQ(at(m, 1)->host, "pop.new.example");
             EXPECT_EQ(m->server_timeout_seconds, 120);
         },
         {0, 0, 1, 0}},
        {"ours switched the current account, theirs put a new one first",
         [](Settings *s) { s->current_account = 0; },
         [](Settings *s) {
             (void)list_insert(s->accounts, 0, account_named("Club", "pop.club.example", "ann"));
             // Theirs still means "Home", now at index 2, so this is no real switch. Ours chose
             // "Work", which is index 0 in ours but 1 in the merge: the choice follows the
             // account, not the number.
             s->current_account = 2;
         },
         {"Club", "Work", "Home"},
         [](const Settings *m) { EXPECT_EQ(m->current_account, 1); },
         {1, 0, 0, 0}},
        {"each side's command texts and sound switch are kept",
         [](Settings *s) { snprintf(at(s, 0)->mail_program, COMMAND_TEXT_SIZE, "thunderbird"); },
         [](Settings *s) {
             snprintf(at(s, 0)->new_mail_command, COMMAND_TEXT_SIZE, "notify-me --new");
             // Together with the command text above, this makes the two changes in the report:
             // fields are counted, not accounts.
             s->notification_sound = 0;
         },
         {"Work", "Home"},
         [](const Settings *m) {
             EXPECT_STREQ(at(m, 0)->mail_program, "thunderbird");
             EXPECT_STREQ(at(m, 0)->new_mail_command, "notify-me --new");
             EXPECT_EQ(m->notification_sound, 0);
         },
         {0, 0, 2, 0}},
        {"the mailbox's host in another case is the same account",
         nothing,
         [](Settings *s) {
             // Only the letter case differs, so the account is still matched with its base. The
             // report counts one change, the login method, and not the new spelling of the host.
             snprintf(at(s, 0)->host, TEXT_CAPACITY, "POP.Work.Example");
             at(s, 0)->auth_method = AUTH_PLAIN;
         },
         {"Work", "Home"},
         [](const Settings *m) { EXPECT_EQ(at(m, 0)->auth_method, AUTH_PLAIN); },
         {0, 0, 1, 0}},
        {"theirs gave an account a password command, ours changed its security: both kept",
         [](Settings *s) { at(s, 0)->security = SECURITY_STARTTLS; },
         [](Settings *s) {
             snprintf(at(s, 0)->password_command, PASSWORD_COMMAND_SIZE, "pass show work");
         },
         {"Work", "Home"},
         [](const Settings *m) {
             EXPECT_STREQ(at(m, 0)->password_command, "pass show work");
             EXPECT_EQ(at(m, 0)->security, SECURITY_STARTTLS);
         },
         {0, 0, 1, 0}},
    };
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        Settings *base = make_base();
        // Both sides start as clones of the base, so whatever differs from it afterwards is that
        // side's own change.
        Settings *ours = settings_clone(base);
        Settings *theirs = settings_clone(base);
        c.ours(ours);
        c.theirs(theirs);
        SettingsMergeReport report{};
        // The merge is a new object that shares nothing with its three inputs, so all four are
        // destroyed separately below.
        Settings *merged = settings_merge(base, ours, theirs, &report);
        EXPECT_EQ(descriptions(merged), c.accounts);
        // Calling an empty std::function throws, so rows without a check are passed over.
        if (c.check)
            c.check(merged);
        EXPECT_EQ(report.theirs_added, c.report.theirs_added);
        EXPECT_EQ(report.theirs_removed, c.report.theirs_removed);
        EXPECT_EQ(report.theirs_changed, c.report.theirs_changed);
        EXPECT_EQ(report.both_changed, c.report.both_changed);
        settings_destroy(merged);
        settings_destroy(theirs);
        settings_destroy(ours);
        settings_destroy(base);
    }
}

class SharedSaveTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        path = folder.file("VarnokChecker.cfg");
        Settings *base = make_base();
        // Must use the same context as the loads below, because the file is read back with it.
        ASSERT_EQ(settings_save(path.c_str(), base, loop_context()), SETTINGS_SAVED);
        settings_destroy(base);
    }

    Settings *load_file()
    {
        // The caller owns the result. A failed load is reported without stopping the test, as a
        // fatal assertion cannot be used in a function that returns a value.
        Settings *settings = settings_create();
        EXPECT_EQ(settings_load(path.c_str(), settings, loop_context()), SETTINGS_LOADED);
        return settings;
    }

    TempFolder folder;
    std::string path;
};

// The window's read, another program's save, the window's save: both changes are in the
// file, the merge is what the window holds now, and a second save merges nothing.
TEST_F(SharedSaveTest, AChangeMadeMeanwhileIsMergedOnceAndTold)
{
    Settings *ours = settings_create();
    SettingsReadMark mark;
    // The mark records the file as ours saw it. The save further down compares the file with this
    // mark to notice the other program's change.
    ASSERT_EQ(settings_load_marked(path.c_str(), ours, loop_context(), &mark), SETTINGS_LOADED);

    // Plays the other program: its own read and a plain save, neither of which touches the mark of
    // ours.
    Settings *theirs = load_file();
    (void)list_append(theirs->accounts, account_named("Club", "pop.club.example", "ann"));
    ASSERT_EQ(settings_save(path.c_str(), theirs, loop_context()), SETTINGS_SAVED);
    settings_destroy(theirs);

    // A different change from the added "Club", so the file must end up with both.
    at(ours, 0)->check_minutes = 30;
    SharedSaveResult first =
        settings_save_shared(path.c_str(), nullptr, ours, loop_context(), &mark);
    EXPECT_EQ(first.saved, SETTINGS_SAVED);
    EXPECT_EQ(first.found, SHARED_FILE_MERGED);
    EXPECT_EQ(first.merge.theirs_added, 1);
    ASSERT_NE(first.merged, nullptr);
    Settings *written = load_file();
    EXPECT_EQ(descriptions(written), (std::vector<std::string>{"Work", "Home", "Club"}));
    EXPECT_EQ(at(written, 0)->check_minutes, 30);
    // What is handed back must match what was written, because the caller goes on from it.
    EXPECT_EQ(descriptions(first.merged), descriptions(written));
    settings_destroy(written);

    // The first save brought the mark up to date, so the file now counts as read by ours. Nothing
    // is merged and no new object comes back.
    SharedSaveResult second =
        settings_save_shared(path.c_str(), nullptr, first.merged, loop_context(), &mark);
    EXPECT_EQ(second.found, SHARED_FILE_AS_READ);
    EXPECT_EQ(second.merged, nullptr);
    // The merged settings are separate from `ours`, so both need releasing.
    settings_destroy(first.merged);
    settings_destroy(ours);
}

// Bytes that are no settings file put there meanwhile are kept aside before ours are written;
// a file removed meanwhile is written anew.
TEST_F(SharedSaveTest, AFileDamagedOrRemovedMeanwhileLosesNothing)
{
    Settings *ours = settings_create();
    SettingsReadMark mark;
    ASSERT_EQ(settings_load_marked(path.c_str(), ours, loop_context(), &mark), SETTINGS_LOADED);
    // Starts with the right signature but breaks off one byte later, so it must be taken for a
    // damaged file and not for another program's settings.
    const std::string garbage = std::string(SETTINGS_MAGIC) + "\x05";
    write_bytes(path, garbage);

    SharedSaveResult damaged =
        settings_save_shared(path.c_str(), nullptr, ours, loop_context(), &mark);
    EXPECT_EQ(damaged.found, SHARED_FILE_DAMAGED);
    EXPECT_EQ(damaged.saved, SETTINGS_SAVED);
    ASSERT_NE(damaged.damaged_copy, nullptr);
    // Read before the free below, which releases the name of the copy, not the copy itself.
    EXPECT_EQ(read_bytes(damaged.damaged_copy), garbage);
    free(damaged.damaged_copy);

    ASSERT_EQ(unlink(path.c_str()), 0);
    SharedSaveResult removed =
        settings_save_shared(path.c_str(), nullptr, ours, loop_context(), &mark);
    // The save above replaced the garbage and renewed the mark, so a file that is gone now is
    // reported as removed, not damaged.
    EXPECT_EQ(removed.found, SHARED_FILE_REMOVED);
    EXPECT_EQ(removed.saved, SETTINGS_SAVED);
    Settings *written = load_file();
    EXPECT_EQ(descriptions(written), descriptions(ours));
    settings_destroy(written);
    settings_destroy(ours);
}

// A save waits for another writer's lock, and gives up when it is never let go.
TEST_F(SharedSaveTest, TheLockIsWaitedForWithinItsBound)
{
    // A bound of 0 means one try without waiting. The result is a handle of 0 or more, which
    // settings_unlock takes back.
    const int held = settings_lock(path.c_str(), 0);
    ASSERT_GE(held, 0);
    // The lock is refused even to the process that holds it, so the wait can be tested without a
    // second process.
    EXPECT_LT(settings_lock(path.c_str(), 50), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    settings_unlock(held);
    // Succeeds without waiting, so the unlock really let go, and the attempt that gave up left no
    // lock behind.
    const int again = settings_lock(path.c_str(), 0);
    EXPECT_GE(again, 0);
    settings_unlock(again);
}

// Two processes add accounts to one file at once, each saving after every account: every
// account of both is in the file at the end.
TEST_F(SharedSaveTest, TwoProcessesAddingAtOnceLoseNoAccount)
{
    // Both writers together add 50 accounts, which makes 52 with the two of the base.
    constexpr int EACH = 25;
    std::vector<pid_t> writers;
    for (const char *name : {"left", "right"}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child becomes the separate writer program, so the two share no memory and meet
            // only at the file and its lock.
            execl(SHARED_WRITER_PATH, SHARED_WRITER_PATH, path.c_str(), name,
                  std::to_string(EACH).c_str(), nullptr);
            // Reached only if execl fails. _exit keeps the child from running the parent's
            // clean-up, and 127 fails the status check below.
            _exit(127);
        }
        // Both are started before either is waited for; waiting here would run them one after the
        // other.
        writers.push_back(child);
    }
    for (pid_t writer : writers) {
        int status = -1;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Settings *written = load_file();
    const std::vector<std::string> names = descriptions(written);
    // A set drops repeated names, so a smaller size than the list's means that a merge added an
    // account a second time.
    const std::set<std::string> found(names.begin(), names.end());
    EXPECT_EQ(found.size(), names.size()) << "an account was written twice";
    for (const char *name : {"left", "right"})
        for (int k = 0; k < EACH; k++)
            EXPECT_TRUE(found.count(std::string(name) + " " + std::to_string(k))) << name << k;
    // The accounts that were there before either writer started must have survived all the merges
    // too.
    EXPECT_TRUE(found.count("Work") && found.count("Home"));
    settings_destroy(written);
}

} // namespace
