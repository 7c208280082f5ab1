// SPDX-License-Identifier: GPL-3.0-or-later
// The background check against a real Dovecot, and against a scripted server without UIDL.
#include "session/mail_check.h"

#include "net/transport.h"
#include "pop3/pop3.h"
#include "settings/seen_state.h"
#include "settings/settings.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/script_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs mail_check on mailboxes with known contents and compares its report with what was delivered
// since the run before. The fixture starts a Dovecot holding two messages for one user, points an
// account at it and gives the checks a state folder of their own; check() then runs one session on
// a fresh link. The state file is what ties one check to the next, so the fixture's later tests
// begin with a check whose result is dropped: it records the two old messages as seen. The last
// test does without the fixture and compares the lines sent to a scripted server.
std::string message(const std::string &from, const std::string &subject)
{
    return "From: " + from + "\nSubject: " + subject +
           "\nDate: Mon, 21 Dec 2026 00:00:00 +0000\n\n"
           "Body of " +
           subject + "\n";
}

class MailCheckTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/mail-check-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        options_.state_folder = pattern;
        options_.update_seen = true;
        // The record's lock is tried without waiting; only the test that holds the lock itself
        // sets a wait.
        options_.lock_wait_ms = 0;
        options_.lock_stop = nullptr;
        options_.lock_stop_context = nullptr;
        server_.add_user("erin", "pw");
        ASSERT_TRUE(server_.add_message("erin", message("Ann <ann@example.test>", "old one")));
        ASSERT_TRUE(server_.add_message("erin", message("Ben <ben@example.test>", "old two")));
        ASSERT_TRUE(server_.start()) << server_.error();
        account_ = account_create();
        snprintf(account_->host, TEXT_CAPACITY, "127.0.0.1");
        // The cast keeps the 16 bits, not the value: port 40000 goes in as -25536 and has to be
        // read back as unsigned.
        account_->port = int16_t(server_.port());
        snprintf(account_->user_name, TEXT_CAPACITY, "erin");
        snprintf(account_->password, TEXT_CAPACITY, "pw");
    }
    // googletest calls this after a failed assertion too, so a failing test does not leave its
    // state folder behind.
    void TearDown() override
    {
        account_destroy(account_);
        fs::remove_all(options_.state_folder);
    }

    MailCheckResult check()
    {
        Pop3Link link{};
        link.attempts = 1;
        MailCheckResult result{};
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one. A failed check therefore still hands its result to the
        // caller.
        EXPECT_EQ(mail_check(account_, &options_, &link, &result), MAIL_CHECK_OK)
            << server_.log_text();
        return result;
    }

    // Deletes message `number` as another client would.
    void delete_on_server(long number)
    {
        Pop3Link link{};
        link.attempts = 1;
        int fd = pop3_open("127.0.0.1", server_.port(), "erin", "pw", &POP3_PLAINTEXT, &link);
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pop3_dele(fd, number, &link), 1);
        // In POP3, DELE only marks the message; the server removes it when the session ends with
        // QUIT. Closing the connection without it would leave the mailbox as it was.
        ASSERT_EQ(pop3_quit(fd, &link), 1);
        net_close(fd);
    }

    static std::string file_text(const std::string &path)
    {
        // A file that cannot be opened gives an empty string, not a failure.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string state_path()
    {
        // The path comes from the program's own function, so a test that damages, locks or removes
        // this file hits the one the check uses.
        return mail_check_state_path(account_, options_.state_folder);
    }

    DovecotServer server_;
    Account *account_ = nullptr;
    MailCheckOptions options_;
};

TEST_F(MailCheckTest, FirstCheckTakesEverythingAsSeenThenOnlyNewMailCounts)
{
    // With no state yet, the two waiting messages are counted in message_count but not as new;
    // otherwise setting up an account would announce its whole mailbox.
    MailCheckResult first = check();
    EXPECT_TRUE(first.baseline);
    EXPECT_TRUE(first.by_uidl);
    EXPECT_EQ(first.message_count, 2);
    EXPECT_EQ(first.new_count, 0);
    EXPECT_EQ(first.shown_count, 0);
    EXPECT_TRUE(first.state_saved);

    // A check with nothing delivered finds nothing; so does a restart (a new process reads
    // the same file).
    EXPECT_EQ(check().new_count, 0);

    ASSERT_TRUE(server_.add_message("erin", message("Cleo <cleo@example.test>", "fresh")));
    MailCheckResult second = check();
    EXPECT_FALSE(second.baseline);
    EXPECT_EQ(second.message_count, 3);
    // Three messages less the two recorded ids leaves one, and its number is the place in the
    // mailbox, 3, not its place among the new ones.
    ASSERT_EQ(second.new_count, 1);
    ASSERT_EQ(second.shown_count, 1);
    EXPECT_EQ(second.shown[0].number, 3);
    EXPECT_STREQ(second.shown[0].from, "Cleo <cleo@example.test>");
    EXPECT_STREQ(second.shown[0].subject, "fresh");
    EXPECT_EQ(check().new_count, 0);
    // A check never deletes.
    EXPECT_EQ(server_.message_count("erin"), 3);
}

TEST_F(MailCheckTest, DeletedAndNewInOneInterval)
{
    (void)check();
    delete_on_server(1);
    ASSERT_TRUE(server_.add_message("erin", message("Dan <dan@example.test>", "replacement")));
    // Same count as before: only the ids tell that one message went and one came.
    MailCheckResult result = check();
    EXPECT_EQ(result.message_count, 2);
    ASSERT_EQ(result.new_count, 1);
    EXPECT_STREQ(result.shown[0].subject, "replacement");
    // The state holds the mailbox as it is now, not every id ever seen.
    SeenState state;
    ASSERT_EQ(seen_state_load(state_path().c_str(), &state), 1);
    // What remains is "old two" and "replacement". Adding new ids without dropping the deleted
    // one's would give three.
    EXPECT_EQ(state.ids.size(), 2u);
}

TEST_F(MailCheckTest, ManyNewShowNewestFive)
{
    (void)check();
    for (int i = 1; i <= 7; i++)
        ASSERT_TRUE(
            server_.add_message("erin", message("x@example.test", "new " + std::to_string(i))));
    // new_count is not cut to the size of the list: all seven are counted, while the list runs
    // from the newest down, "new 7" to "new 3", and leaves out "new 1" and "new 2".
    MailCheckResult result = check();
    EXPECT_EQ(result.new_count, 7);
    ASSERT_EQ(result.shown_count, MAIL_CHECK_SHOWN_MAX);
    EXPECT_STREQ(result.shown[0].subject, "new 7");
    EXPECT_STREQ(result.shown[4].subject, "new 3");
}

TEST_F(MailCheckTest, DamagedOrMissingStateGivesNoStorm)
{
    (void)check();
    ASSERT_TRUE(server_.add_message("erin", message("Eve <eve@example.test>", "while away")));
    // The header promises five ids, but the file ends inside the first one. Nothing in it is used:
    // the check takes the mailbox as a new baseline, at the price that "while away" is never
    // counted as new.
    std::ofstream(state_path(), std::ios::binary | std::ios::trunc) << "varnok-seen 1\nuidl 5\nab";
    MailCheckResult damaged = check();
    EXPECT_TRUE(damaged.baseline);
    EXPECT_EQ(damaged.new_count, 0);
    // The damaged file was replaced by a good one: the next delivery counts again.
    ASSERT_TRUE(server_.add_message("erin", message("Fay <fay@example.test>", "after repair")));
    MailCheckResult next = check();
    ASSERT_EQ(next.new_count, 1);
    EXPECT_STREQ(next.shown[0].subject, "after repair");

    fs::remove(state_path());
    // Four messages are in the mailbox by now. Without the record they form a baseline again
    // instead of four new ones.
    EXPECT_EQ(check().new_count, 0);
}

// A check waits for the record another run holds, and gives up on it rather than read or write
// it unlocked; a stop ends the wait early.
TEST_F(MailCheckTest, HeldRecordIsLeftAlone)
{
    (void)check();
    ASSERT_TRUE(server_.add_message("erin", message("Hal <hal@example.test>", "while held")));
    const std::string before = file_text(state_path());
    int held = -1;
    // The test takes the lock itself. It keeps out mail_check in the same process just as it would
    // another run.
    ASSERT_EQ(seen_state_lock(state_path().c_str(), 0, nullptr, nullptr, &held), SEEN_LOCK_HELD);
    options_.lock_wait_ms = 300;
    // A lambda without captures converts to the plain function pointer that the options take.
    const SeenLockStopFn always = [](void *) { return 1; };
    // The first round uses up the 300 ms, the second is told to stop. Both have to end as a
    // time-out and leave the file's bytes alone.
    for (bool stop : {false, true}) {
        options_.lock_stop = stop ? always : nullptr;
        Pop3Link link{};
        link.attempts = 1;
        MailCheckResult result{};
        EXPECT_EQ(mail_check(account_, &options_, &link, &result), MAIL_CHECK_FAILED) << stop;
        EXPECT_EQ(link.error.kind, int32_t(NET_ERROR_TIMED_OUT)) << stop;
        EXPECT_EQ(file_text(state_path()), before) << stop;
    }
    seen_state_unlock(held);
    options_.lock_stop = nullptr;
    // The message that came while the lock was held is still new, so the two failed checks lost
    // nothing.
    EXPECT_EQ(check().new_count, 1);
}

TEST_F(MailCheckTest, WithoutUpdateTheStateStays)
{
    (void)check();
    ASSERT_TRUE(server_.add_message("erin", message("Gus <gus@example.test>", "peek")));
    options_.update_seen = false;
    // The same message counts as new twice, because the first of these checks does not record it.
    EXPECT_EQ(check().new_count, 1);
    EXPECT_EQ(check().new_count, 1);
}

TEST_F(MailCheckTest, RefusedLoginFailsAndKeepsTheState)
{
    (void)check();
    snprintf(account_->password, TEXT_CAPACITY, "wrong");
    Pop3Link link{};
    link.attempts = 1;
    MailCheckResult result{};
    EXPECT_EQ(mail_check(account_, &options_, &link, &result), MAIL_CHECK_FAILED);
    EXPECT_FALSE(result.state_saved);
    SeenState state;
    EXPECT_EQ(seen_state_load(state_path().c_str(), &state), 1);
    // Both ids are still there. Had the refused login cleared them, the next check would be a
    // baseline and would hide mail that came in between.
    EXPECT_EQ(state.ids.size(), 2u);
}

// A server without UIDL: new mail is told by the count, and the session is what it should be:
// TOP n 0 for the new message only, never DELE. The first session's server has no CAPA either
// and refuses UIDL; the second one's capabilities leave UIDL out, so it is not asked for.
TEST(MailCheckWithoutUidl, FallsBackToTheCount)
{
    char pattern[] = "/tmp/mail-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    MailCheckOptions options{pattern, true, 0, nullptr, nullptr};
    Account *account = account_create();
    snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
    snprintf(account->user_name, TEXT_CAPACITY, "u");
    snprintf(account->password, TEXT_CAPACITY, "p");

    ScriptServer server;
    // Answers USER and PASS with +OK, the same in both sessions.
    auto login = [&server] { server.expect_line().send("+OK\r\n").expect_line().send("+OK\r\n"); };
    server.send("+OK hi\r\n").expect_line().send("-ERR what\r\n");
    login();
    // STAT reports two messages. Once UIDL is refused, that count is all the state can keep for
    // the next check.
    server.expect_line().send("+OK 2 200\r\n").expect_line().send("-ERR no UIDL here\r\n");
    server.expect_line().send("+OK bye\r\n").hang_up().next_connection();
    server.send("+OK hi\r\n").expect_line().send("+OK\r\nUSER\r\nTOP\r\n.\r\n");
    login();
    // Three messages against the stored two: one is new, and it is taken to be the last, so TOP
    // asks for number 3.
    server.expect_line().send("+OK 3 300\r\n");
    server.expect_line().send("+OK\r\nFrom: a@b\r\nSubject: third\r\n\r\n.\r\n");
    server.expect_line().send("+OK bye\r\n").hang_up();
    ASSERT_TRUE(server.start());
    account->port = int16_t(server.port());

    MailCheckResult results[2];
    // One round for each scripted connection. Both share the options and so the state folder,
    // which carries the count from the first to the second.
    for (MailCheckResult &result : results) {
        Pop3Link link{};
        link.attempts = 1;
        ASSERT_EQ(mail_check(account, &options, &link, &result), MAIL_CHECK_OK);
        EXPECT_FALSE(result.by_uidl);
    }
    EXPECT_TRUE(results[0].baseline);
    EXPECT_EQ(results[0].new_count, 0);
    EXPECT_EQ(results[1].new_count, 1);
    ASSERT_EQ(results[1].shown_count, 1);
    EXPECT_STREQ(results[1].shown[0].subject, "third");
    // Lets the script come to its end before its lines are read, so that the last QUIT is among
    // them.
    server.wait_finished(2000);
    // The whole exchange is compared, so one extra command, such as a DELE or a second TOP, fails
    // the test.
    const std::vector<std::string> expected = {
        "CAPA\r\n", "USER u\r\n", "PASS p\r\n", "STAT\r\n", "UIDL\r\n",    "QUIT\r\n",
        "CAPA\r\n", "USER u\r\n", "PASS p\r\n", "STAT\r\n", "TOP 3 0\r\n", "QUIT\r\n"};
    EXPECT_EQ(server.lines(), expected);
    account_destroy(account);
    fs::remove_all(pattern);
}

} // namespace
