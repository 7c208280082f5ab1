// SPDX-License-Identifier: GPL-3.0-or-later
// ImapWatchers: the tray's IDLE watches (session/imap_watch.h), one thread and one connection
// per watched IMAP account, keyed as the tray keys its accounts.
//
// A watch runs on a copy of the account; Watch() with another identity (the account was
// edited) starts it again on the new copy. A watch that could not connect, or whose connection
// dropped, is established again after a pause that starts at ImapWatchBackoff::first_ms and doubles
// up to ImapWatchBackoff::max_ms; a watch that got as far as watching starts the pauses anew. A
// message that arrives is told by NewMail on the thread that made this object, so that the caller's
// own check of the account (rules, notifications, seen record) tells what it is. Unwatch(),
// StopAll() and the destructor end the watches' waits at once and join their threads.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Account;
struct NetWaiter;

// The pauses between attempts to establish a watch again.
struct ImapWatchBackoff
{
    int first_ms = 1000;
    int max_ms = 60000;
};

class ImapWatchers : public QObject
{
    Q_OBJECT

  public:
    using Backoff = ImapWatchBackoff;
    // The pause before the attempt that follows `failures` (>= 1) failed attempts in a row.
    [[nodiscard]] static int PauseMs(const Backoff &backoff, int failures);

    // `poll_ms`: how often STATUS asks where the server offers no IDLE.
    explicit ImapWatchers(int poll_ms, Backoff backoff = Backoff(), QObject *parent = nullptr);
    ~ImapWatchers() override;

    // Watches the folder of a copy of `account` under `key`. A watch of `key` with the same
    // `identity` goes on; one with another is stopped and started on the new copy.
    void Watch(const std::string &key, const Account *account, const std::string &identity,
               int connect_timeout_seconds, int server_timeout_seconds);
    // Ends the watch of `key`, if there is one.
    void Unwatch(const std::string &key);
    // Ends every watch.
    void StopAll();
    // The keys watched now.
    [[nodiscard]] std::vector<std::string> Keys() const;

    // What account fields a watch depends on, as one text: a change of it restarts the watch.
    [[nodiscard]] static std::string IdentityOf(const Account *account);

  signals:
    // A message arrived in the folder watched under `key`.
    void NewMail(const QString &key);
    // The watch under `key` signed in and opened its folder; `idle` when it uses IDLE.
    void Watching(const QString &key, bool idle);

  private:
    struct Entry
    {
        std::string key;
        std::string identity;
        Account *account = nullptr;
        int connect_timeout_seconds = 0;
        int server_timeout_seconds = 0;
        std::thread thread;
        // Under mutex_:
        NetWaiter *waiter = nullptr;
        bool stopping = false;
    };

    void Run(Entry *entry);
    void StopEntry(std::unique_ptr<Entry> entry);

    int poll_ms_;
    Backoff backoff_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;                          // an entry is stopping: its pause ends
    std::map<std::string, std::unique_ptr<Entry>> entries_; // touched on the owner's thread
};
