// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imap_watchers.h"

#include <QMetaObject>
#include <chrono>

#include "net/blocking_hook.h"
#include "net/pop3_link.h"
#include "session/imap_watch.h"
#include "settings/settings.h"

namespace {

// Runs one thread per watched key, which repeats imap_watch with a pause between attempts until
// told to stop. RunState lives on that thread's stack and carries the folder position and the
// attempt's outcome from on_watch_event back to Run. Events leave as queued calls, so the signals
// are emitted on the owner's thread. The mutex guards each entry's waiter and stopping flag; the
// map is touched without it.
struct RunState
{
    ImapWatchers *owner;
    QString key;
    uint32_t uidvalidity = 0;
    uint32_t uidnext = 0;
    bool watched = false; // this attempt got as far as watching
};

void on_watch_event(const ImapWatchEvent *event, void *context)
{
    auto *state = static_cast<RunState *>(context);
    state->uidvalidity = event->uidvalidity;
    state->uidnext = event->uidnext;
    ImapWatchers *owner = state->owner;
    // The queued lambda may run after Run has returned and its RunState is gone, so it captures
    // copies and not the state.
    const QString key = state->key;
    switch (event->kind) {
    case IMAP_WATCH_STARTED:
    case IMAP_WATCH_RENUMBERED: {
        state->watched = true;
        const bool idle = event->idle;
        QMetaObject::invokeMethod(
            owner, [owner, key, idle] { emit owner->Watching(key, idle); }, Qt::QueuedConnection);
        break;
    }
    case IMAP_WATCH_NEW_MAIL:
        QMetaObject::invokeMethod(
            owner, [owner, key] { emit owner->NewMail(key); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

} // namespace

// Doubles first_ms once per failure after the first and stops at max_ms, so a long run of failures
// cannot overflow. With 1000 and 60000, three failures give 4000; seven reach 64000, cut to 60000.
int ImapWatchers::PauseMs(const Backoff &backoff, int failures)
{
    long long pause = backoff.first_ms;
    for (int i = 1; i < failures && pause < backoff.max_ms; i++)
        pause *= 2;
    return int(pause < backoff.max_ms ? pause : backoff.max_ms);
}

ImapWatchers::ImapWatchers(int poll_ms, Backoff backoff, QObject *parent)
    : QObject(parent), poll_ms_(poll_ms), backoff_(backoff)
{
}

ImapWatchers::~ImapWatchers()
{
    StopAll();
}

std::string ImapWatchers::IdentityOf(const Account *account)
{
    std::string identity;
    for (const char *text :
         {static_cast<const char *>(account->host), static_cast<const char *>(account->user_name),
          static_cast<const char *>(account->password),
          static_cast<const char *>(account->trusted_fingerprint),
          static_cast<const char *>(account->password_command),
          static_cast<const char *>(account->imap_folder)}) {
        identity += text != nullptr ? text : "";
        // The newline keeps neighbouring fields apart, so that "ab" then "c" differs from "a" then
        // "bc".
        identity += '\n';
    }
    identity += std::to_string(account->port) + " " + std::to_string(account->security) + " " +
                std::to_string(account->auth_method) + " " + std::to_string(account->protocol);
    return identity;
}

void ImapWatchers::Watch(const std::string &key, const Account *account,
                         const std::string &identity, int connect_timeout_seconds,
                         int server_timeout_seconds)
{
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        if (found->second->identity == identity)
            return;
        Unwatch(key);
    }
    auto entry = std::make_unique<Entry>();
    entry->key = key;
    entry->identity = identity;
    entry->account = account_clone(account);
    entry->connect_timeout_seconds = connect_timeout_seconds;
    entry->server_timeout_seconds = server_timeout_seconds;
    Entry *running = entry.get();
    // The entry keeps its address when the map changes, so the thread's raw pointer holds until
    // StopEntry has joined it.
    entries_[key] = std::move(entry);
    running->thread = std::thread([this, running] { Run(running); });
}

void ImapWatchers::Unwatch(const std::string &key)
{
    auto found = entries_.find(key);
    if (found == entries_.end())
        return;
    // Ownership moves out before the erase, since destroying an Entry whose thread is still
    // joinable would terminate the program.
    std::unique_ptr<Entry> entry = std::move(found->second);
    entries_.erase(found);
    StopEntry(std::move(entry));
}

void ImapWatchers::StopAll()
{
    std::map<std::string, std::unique_ptr<Entry>> ending;
    ending.swap(entries_);
    // Every watch is told first, so that they end together rather than one after another.
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        for (auto &[key, entry] : ending) {
            entry->stopping = true;
            net_stop_waiter(entry->waiter);
        }
    }
    wake_.notify_all();
    for (auto &[key, entry] : ending)
        StopEntry(std::move(entry));
}

std::vector<std::string> ImapWatchers::Keys() const
{
    std::vector<std::string> keys;
    for (const auto &[key, entry] : entries_)
        keys.push_back(key);
    return keys;
}

void ImapWatchers::StopEntry(std::unique_ptr<Entry> entry)
{
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        entry->stopping = true;
        net_stop_waiter(entry->waiter);
    }
    wake_.notify_all();
    // Joined without the mutex, which Run needs to finish, and before the account that imap_watch
    // uses is destroyed.
    if (entry->thread.joinable())
        entry->thread.join();
    account_destroy(entry->account);
}

void ImapWatchers::Run(Entry *entry)
{
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        // A stop that came before this thread registered its waiter found none to end, so the flag
        // is checked under the same lock.
        if (entry->stopping)
            return;
        entry->waiter = net_this_waiter();
    }
    Settings *timeouts = settings_create();
    timeouts->connect_timeout_seconds = entry->connect_timeout_seconds;
    timeouts->server_timeout_seconds = entry->server_timeout_seconds;
    // Drops are established again here, after a pause, rather than at once inside the watch.
    const ImapWatchOptions options{IMAP_IDLE_RENEW_MS, poll_ms_, 0, true};
    RunState state{this, QString::fromStdString(entry->key)};
    int failures = 0;
    for (bool stop = false; !stop;) {
        Pop3Link link{};
        link.attempts = 1;
        state.watched = false;
        (void)imap_watch(entry->account, timeouts, &options, state.uidvalidity, state.uidnext,
                         &link, on_watch_event, &state);
        // A drop after watching counts as the first failure, so the next pause is first_ms again.
        failures = state.watched ? 1 : failures + 1;
        const auto pause = std::chrono::milliseconds(PauseMs(backoff_, failures));
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait gives true only when stopping is set; a pause that runs out gives false and the
        // loop tries again.
        stop = entry->stopping || link.error.kind == NET_ERROR_CANCELLED ||
               wake_.wait_for(lock, pause, [entry] { return entry->stopping; });
        // Cleared under the lock, so that a later StopEntry does not reach for the waiter of an
        // ended thread.
        if (stop)
            entry->waiter = nullptr;
    }
    settings_destroy(timeouts);
}
