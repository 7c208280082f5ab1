// SPDX-License-Identifier: GPL-3.0-or-later
// MailChecker: runs background checks (settings/mail_check.h) on a small pool of threads of its
// own, so that the window never waits for a server, and hands each result back on the thread
// that made the checker.
//
// Checks of different accounts run at once; a key is never queued or running twice. A check
// holds one of the pool's prompt threads only while it is young: one that has run for
// CheckerPool::slow_after_ms (a silent or slow server) lets the pool start another thread, up
// to CheckerPool::max_threads, so that a server that does not answer delays only its own
// accounts. Requests beyond that wait in the queue.
//
// A check is asked for with a copy of the account; the account list may change while it runs.
// Results come back through the Checked signal with the key the request carried. The threads
// install no blocking hook: their waits block, bounded by the time-outs of the request. Stop()
// cancels every running check from the calling thread and ends the pool's threads; it is also
// what the destructor does.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/mail_check.h"

struct NetWaiter;

struct Account;
class RuleSet;

// What one check found, as the tray needs it.
struct CheckReport
{
    std::string key;        // the request's key (the account's state file name)
    MailCheckResult result; // what the check found
    NetError error;         // why it failed, when result.status is MAIL_CHECK_FAILED
    bool cancelled = false; // stopped by Stop(): nothing to tell
};
Q_DECLARE_METATYPE(CheckReport)

// The bounds of the checking threads.
struct CheckerPool
{
    int prompt_threads = 4; // checks that run at once while every server answers promptly
    int max_threads = 32;   // all threads, those held by slow servers included
    // A check running this long counts as slow: it no longer holds one of the prompt threads.
    // A working server's check takes a few tens of milliseconds; one over a slow link that is
    // taken for slow only lets the pool grow by a thread.
    int slow_after_ms = 1000;
};

class MailChecker : public QObject
{
    Q_OBJECT

  public:
    // `state_folder` is passed to every check ("" for the standard folder). The pool's numbers
    // are raised to at least 1 (max_threads to at least prompt_threads).
    explicit MailChecker(std::string state_folder, CheckerPool pool = CheckerPool(),
                         QObject *parent = nullptr);
    ~MailChecker() override;

    // Queues a check of a copy of `account` under `key`, with the program's time-outs (in
    // seconds) at the time of the call. False, with nothing queued, when a check with that key
    // is already queued or running, or after Stop().
    // `rules` (may be null) judge the new messages: those they quiet or mark are not announced.
    [[nodiscard]] bool Request(const std::string &key, const Account *account,
                               int connect_timeout_seconds, int server_timeout_seconds,
                               std::shared_ptr<const RuleSet> rules = nullptr);

    // 1 while a check with `key` is queued or running.
    [[nodiscard]] bool Pending(const std::string &key);

    // The pool's threads started so far (they stay until Stop()).
    [[nodiscard]] int ThreadCount();

    // Cancels every running check, drops the queue and joins the threads. Idempotent.
    void Stop();

  signals:
    void Checked(const CheckReport &report);

  private:
    struct Request_
    {
        std::string key;
        Account *account;
        int connect_timeout_ms;
        int server_timeout_ms;
        std::shared_ptr<const RuleSet> rules; // only read, by one check at a time or several
    };
    // One thread of the pool; touched under mutex_ only, except `thread`.
    struct Worker
    {
        std::thread thread;
        NetWaiter *waiter = nullptr; // its waits, for a cancel from Stop()
        std::string running;         // the key of its check, "" while idle
        qint64 started_ms = 0;       // when that check started (steady clock)
        bool finished = false;       // its loop has ended
    };

    void RunWorker(Worker *worker);
    void RunCheck(const Request_ &request);
    // SeenLockStopFn: whether Stop() was called; `context` is the checker.
    static int IsStopping(void *context);
    void WatchSlowChecks();
    void StartThreadsNeeded(qint64 now_ms);
    [[nodiscard]] bool KnownLocked(const std::string &key) const;
    [[nodiscard]] bool AllFinishedLocked() const;

    std::string state_folder_;
    CheckerPool pool_;
    std::mutex mutex_;
    std::condition_variable work_;  // a request came, or the checker stops
    std::condition_variable watch_; // the checker stops
    std::condition_variable ended_; // a worker's loop ended
    std::deque<Request_> queue_;
    std::vector<std::unique_ptr<Worker>> workers_;
    int idle_ = 0; // workers waiting for a request
    bool stopping_ = false;
    std::thread watcher_; // starts a thread when every prompt one is held by a slow check
};
