// SPDX-License-Identifier: GPL-3.0-or-later
// Watching an IMAP folder of a real Dovecot: IDLE tells of a message delivered into the maildir
// within two seconds, is renewed, and is established again after the server drops it; STATUS
// does the same without IDLE; a renumbered folder (new UIDVALIDITY) is told once and brings no
// burst of old mail.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/blocking_hook.h"
#include "session/imap_watch.h"
#include "settings/settings.h"
#include "tests/support/dovecot_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lines end in a bare newline, as in a maildir file, and the empty line separates the headers from
// the body.
std::string message(const std::string &subject)
{
    return "From: Ann <ann@example.org>\nSubject: " + subject + "\n\nbody\n";
}

// A watch on its own thread, and the events it told, as they came.
class Watcher
{
  public:
    // `account` and `settings` are kept as plain pointers by the thread, so they must outlive the
    // watcher. The two numbers are the folder state remembered from an earlier watch, 0 when there
    // is none.
    Watcher(Account *account, const Settings *settings, ImapWatchOptions options,
            uint32_t uidvalidity = 0, uint32_t uidnext = 0)
        : options_(options)
    {
        // The thread starts in the constructor's body and not in the initializer list. `thread_`
        // is declared before the lock, the condition and the events, so starting it there would
        // let it use members not yet constructed.
        thread_ = std::thread([=, this] {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                // Fetched on the watching thread itself, since it is this thread's waiter that
                // `stop` has to interrupt. It is stored under the lock because `stop` reads it
                // from another thread.
                waiter_ = net_this_waiter();
            }
            Pop3Link link{};
            link.attempts = 1;
            (void)imap_watch(account, settings, &options_, uidvalidity, uidnext, &link, on_event,
                             this);
            const std::lock_guard<std::mutex> hold(lock_);
            ended_ = link.error.kind;
            changed_.notify_all();
        });
    }
    ~Watcher()
    {
        // The thread must be joined before any member goes: it still uses the lock and the events,
        // and destroying a joinable std::thread ends the program.
        stop();
    }
    void stop()
    {
        // After a first `stop` the thread is no longer joinable, so the destructor's call does
        // nothing.
        if (!thread_.joinable())
            return;
        NetWaiter *waiter = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            // `stop` may run before the new thread has stored its waiter. The condition is looked
            // at first, so there is no wait when the waiter is already there.
            changed_.wait_for(hold, std::chrono::seconds(10), [&] { return waiter_ != nullptr; });
            waiter = waiter_;
        }
        // The lock is released by now. The ending thread takes it for its last events and for
        // `ended_`, so joining with it held would block both threads for good.
        net_stop_waiter(waiter);
        thread_.join();
    }

    // Waits (at most `limit`) for an event of `kind` after the first `from` events; its index,
    // or -1.
    int wait_for(int kind, size_t from, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> hold(lock_);
        int found = -1;
        // The events already stored are searched before any waiting, so one that came before this
        // call counts too. When the limit passes without a match, `found` is still -1.
        changed_.wait_for(hold, limit, [&] {
            for (size_t i = from; i < events_.size(); i++)
                if (events_[i].kind == kind) {
                    found = int(i);
                    return true;
                }
            return false;
        });
        return found;
    }
    ImapWatchEvent event(int i)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // Returns a copy, because the watching thread may add an event at any moment and the
        // vector may then move its elements.
        return events_[size_t(i)];
    }
    size_t count()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return events_.size();
    }
    long mail_told()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        long n = 0;
        // Adds up the messages and not the events, so one event telling of 3 new messages counts
        // as 3.
        for (const ImapWatchEvent &e : events_)
            n += e.kind == IMAP_WATCH_NEW_MAIL ? e.new_count : 0;
        return n;
    }

  private:
    // Static, to fit a plain function pointer; the watcher comes back through `context`. It runs
    // on the watching thread, and the event is copied so that nothing depends on the caller's
    // object afterwards.
    static void on_event(const ImapWatchEvent *event, void *context)
    {
        auto *self = static_cast<Watcher *>(context);
        const std::lock_guard<std::mutex> hold(self->lock_);
        self->events_.push_back(*event);
        self->changed_.notify_all();
    }

    // A member and not a local of the constructor, because the thread uses its address long after
    // the constructor has returned.
    ImapWatchOptions options_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<ImapWatchEvent> events_;
    NetWaiter *waiter_ = nullptr;
    int ended_ = -1;
};

class ImapWatch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        server_.add_user("alice", "secret");
        // Both messages are in the maildir before the server starts. They are the old mail that a
        // watch must not tell as new.
        ASSERT_TRUE(server_.add_message("alice", message("old one")));
        ASSERT_TRUE(server_.add_message("alice", message("old two")));
        ASSERT_TRUE(server_.start()) << server_.error();
        strcpy(account_->host, "127.0.0.1");
        strcpy(account_->user_name, "alice");
        strcpy(account_->password, "secret");
        account_->port = int16_t(server_.imap_port());
        account_->protocol = PROTOCOL_IMAP;
    }

    // Ends every IMAP session of the user on the server's side, as a restart or a network
    // change would.
    bool kick()
    {
        // The configuration file named here makes doveadm talk to this test's server and not to
        // one installed on the machine.
        const std::string command = "/usr/bin/doveadm -c " + server_.directory() +
                                    "/dovecot.conf kick alice >/dev/null 2>&1";
        return system(command.c_str()) == 0;
    }

    // Members of the fixture outlive the locals of a test, so every Watcher is stopped and joined
    // before the account, the settings and the server go.
    DovecotServer server_;
    std::unique_ptr<Settings, void (*)(Settings *)> settings_{settings_create(), settings_destroy};
    std::unique_ptr<Account, void (*)(Account *)> account_{account_create(), account_destroy};
};

// An upper limit and not a pause: each wait ends as soon as its event is there.
const std::chrono::milliseconds LONG_WAIT{20000};

TEST_F(ImapWatch, IdleTellsOfADeliveryWithinTwoSeconds)
{
    Watcher watch(account_.get(), settings_.get(), {IMAP_IDLE_RENEW_MS, 60000, 3, true});
    const int started = watch.wait_for(IMAP_WATCH_STARTED, 0, LONG_WAIT);
    ASSERT_GE(started, 0);
    EXPECT_TRUE(watch.event(started).idle);
    // The IDLE is under way once the check of what came while nobody watched is done.
    ASSERT_GE(watch.wait_for(IMAP_WATCH_RENEWED, size_t(started), LONG_WAIT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the IDLE command in flight
    const auto delivered = Clock::now();
    ASSERT_TRUE(server_.add_message("alice", message("fresh")));
    // The wait allows 5 seconds although the limit is 2, so a late event fails with its measured
    // time below and not just as missing. The search starts at 0, so old mail told earlier would
    // be found first and fail on its subject.
    const int told = watch.wait_for(IMAP_WATCH_NEW_MAIL, 0, std::chrono::milliseconds(5000));
    ASSERT_GE(told, 0);
    EXPECT_LT(Clock::now() - delivered, std::chrono::milliseconds(2000));
    const ImapWatchEvent event = watch.event(told);
    EXPECT_EQ(event.new_count, 1);
    // Stops the test unless there is exactly one entry, since `shown[0]` is read next.
    ASSERT_EQ(event.shown_count, 1);
    EXPECT_STREQ(event.shown[0].subject, "fresh");
    EXPECT_STREQ(event.shown[0].from, "Ann <ann@example.org>");
    EXPECT_EQ(watch.mail_told(), 1); // the old messages are never told
}

TEST_F(ImapWatch, IdleIsRenewedAndEstablishedAgainAfterADrop)
{
    // Renewing after 500 ms, and not after IMAP_IDLE_RENEW_MS, lets renewals happen within the
    // test.
    Watcher watch(account_.get(), settings_.get(), {500, 60000, 3, true});
    ASSERT_GE(watch.wait_for(IMAP_WATCH_STARTED, 0, LONG_WAIT), 0);
    // Renewed: more than the one check at the start.
    const int first = watch.wait_for(IMAP_WATCH_RENEWED, 0, LONG_WAIT);
    // Adding 1 leaves out the event just found. Starting at `first` would find the same one again
    // and prove nothing.
    ASSERT_GE(watch.wait_for(IMAP_WATCH_RENEWED, size_t(first) + 1, LONG_WAIT), 0);

    ASSERT_TRUE(kick());
    const int dropped = watch.wait_for(IMAP_WATCH_DROPPED, 0, LONG_WAIT);
    ASSERT_GE(dropped, 0);
    // The search starts at the drop, as the STARTED event of the first connection is still in the
    // list and would match at once.
    ASSERT_GE(watch.wait_for(IMAP_WATCH_STARTED, size_t(dropped), LONG_WAIT), 0);
    ASSERT_TRUE(server_.add_message("alice", message("after the drop")));
    const int told = watch.wait_for(IMAP_WATCH_NEW_MAIL, size_t(dropped), LONG_WAIT);
    ASSERT_GE(told, 0);
    EXPECT_STREQ(watch.event(told).shown[0].subject, "after the drop");
    // The sum covers both connections: signing in again must repeat neither the two old messages
    // nor the new one.
    EXPECT_EQ(watch.mail_told(), 1);
}

TEST_F(ImapWatch, StatusTellsOfNewMailWithoutIdle)
{
    // The last option is false here, and the STARTED event must then say that IDLE is not used.
    // The 300 replaces the 60000 of the IDLE tests.
    Watcher watch(account_.get(), settings_.get(), {IMAP_IDLE_RENEW_MS, 300, 3, false});
    const int started = watch.wait_for(IMAP_WATCH_STARTED, 0, LONG_WAIT);
    ASSERT_GE(started, 0);
    EXPECT_FALSE(watch.event(started).idle);
    ASSERT_TRUE(server_.add_message("alice", message("polled")));
    const int told = watch.wait_for(IMAP_WATCH_NEW_MAIL, 0, LONG_WAIT);
    ASSERT_GE(told, 0);
    EXPECT_STREQ(watch.event(told).shown[0].subject, "polled");
}

TEST_F(ImapWatch, ARenumberedFolderIsToldWithoutABurstOfOldMail)
{
    uint32_t uidvalidity = 0, uidnext = 0;
    {
        // This first watch only learns the folder's state. The end of its block stops and joins
        // it, so its session is over before the files are changed.
        Watcher watch(account_.get(), settings_.get(), {IMAP_IDLE_RENEW_MS, 60000, 0, true});
        const int started = watch.wait_for(IMAP_WATCH_STARTED, 0, LONG_WAIT);
        ASSERT_GE(started, 0);
        uidvalidity = watch.event(started).uidvalidity;
        uidnext = watch.event(started).uidnext;
    }
    // The maildir's UID list is given another UIDVALIDITY while nobody is signed in, and the
    // indexes that remember the old one are dropped.
    const std::string maildir = server_.directory() + "/home/alice/Maildir";
    std::ifstream in(maildir + "/dovecot-uidlist");
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    // Only the first match is replaced, and the rest of the list keeps its text. A UIDVALIDITY of
    // 1700000000 turns V1700000000 into V1700001000.
    const std::string renumbered = std::regex_replace(
        text.str(), std::regex("V" + std::to_string(uidvalidity)),
        "V" + std::to_string(uidvalidity + 1000), std::regex_constants::format_first_only);
    // If the pattern were not found the folder would keep its number, and the test would go on
    // without the change it is about.
    ASSERT_NE(renumbered, text.str());
    // The temporary stream is closed at the end of this statement, so the new list is written out
    // before anything else touches the maildir.
    std::ofstream(maildir + "/dovecot-uidlist", std::ios::trunc) << renumbered;
    // Finding the prefix at position 0 means the name starts with it. `dovecot-uidlist` has a
    // hyphen where the prefix has a dot, so the list just written stays.
    for (const auto &file : std::filesystem::directory_iterator(maildir))
        if (file.path().filename().string().rfind("dovecot.index", 0) == 0)
            std::filesystem::remove(file.path());
    ASSERT_TRUE(server_.add_message("alice", message("while away")));

    // Gets the numbers from before the change, so the watch has an old UIDVALIDITY to compare with
    // the server's new one.
    Watcher watch(account_.get(), settings_.get(), {IMAP_IDLE_RENEW_MS, 60000, 0, true},
                  uidvalidity, uidnext);
    const int renumbered_at = watch.wait_for(IMAP_WATCH_RENUMBERED, 0, LONG_WAIT);
    ASSERT_GE(renumbered_at, 0);
    EXPECT_EQ(watch.event(renumbered_at).uidvalidity, uidvalidity + 1000);
    // The check for mail that came while nobody watched has to be over first. Without this wait
    // the 0 below might only mean that nothing had been told yet.
    ASSERT_GE(watch.wait_for(IMAP_WATCH_RENEWED, 0, LONG_WAIT), 0);
    // Not even "while away" counts as new: under another UIDVALIDITY the remembered `uidnext` no
    // longer says which messages are old.
    EXPECT_EQ(watch.mail_told(), 0);
}

} // namespace
