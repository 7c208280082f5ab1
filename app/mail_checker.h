// MailChecker: runs background checks (settings/mail_check.h) one after another on a thread of
// its own, so that the window never waits for a server, and hands each result back on the
// thread that made the checker.
//
// A check is asked for with a copy of the account; the account list may change while it runs.
// Results come back through the Checked signal with the key the request carried. The thread
// installs no blocking hook: its waits block, bounded by the time-outs of the request. Stop()
// cancels the running check from the calling thread and ends the checking thread; it is also
// what the destructor does.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "settings/mail_check.h"

struct NetWaiter;

struct Account;

// What one check found, as the tray needs it.
struct CheckReport
{
    std::string key;        // the request's key (the account's state file name)
    MailCheckResult result; // what the check found
    NetError error;         // why it failed, when result.status is MAIL_CHECK_FAILED
    bool cancelled = false; // stopped by Stop(): nothing to tell
};
Q_DECLARE_METATYPE(CheckReport)

class MailChecker : public QObject
{
    Q_OBJECT

  public:
    // `state_folder` is passed to every check ("" for the standard folder).
    explicit MailChecker(std::string state_folder, QObject *parent = nullptr);
    ~MailChecker() override;

    // Queues a check of a copy of `account` under `key`, unless one with that key is already
    // queued or running, with the program's time-outs (in seconds) at the time of the call.
    void Request(const std::string &key, const Account *account, int connect_timeout_seconds,
                 int server_timeout_seconds);

    // 1 while a check with `key` is queued or running.
    [[nodiscard]] bool Pending(const std::string &key);

    // Cancels the running check, drops the queue and joins the thread. Idempotent.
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
    };
    void Run();

    std::string state_folder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request_> queue_;
    std::string running_;
    bool stopping_ = false;
    bool finished_ = false;
    NetWaiter *waiter_ = nullptr; // the checking thread's waits, for a cancel from here
    std::thread thread_;
};
