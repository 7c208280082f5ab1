// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mail_checker.h"

#include <algorithm>
#include <chrono>

#include "net/blocking_hook.h"
#include "rules/rule_set.h"
#include "settings/settings.h"

namespace {

// How often Stop() repeats its cancel while checks are still winding down.
constexpr int CANCEL_REPEAT_MS = 10;
// How long a check waits for the seen record that another check or a varnok-list run holds
// (each of them bounded by its own time-outs); Stop() ends the wait.
constexpr int SEEN_LOCK_WAIT_MS = 120000;
// The watcher looks for slow checks this many times per CheckerPool::slow_after_ms.
constexpr int WATCH_STEPS = 4;

qint64 steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CheckerPool sane_pool(CheckerPool pool)
{
    pool.prompt_threads = std::max(1, pool.prompt_threads);
    pool.max_threads = std::max(pool.prompt_threads, pool.max_threads);
    pool.slow_after_ms = std::max(WATCH_STEPS, pool.slow_after_ms);
    return pool;
}

} // namespace

MailChecker::MailChecker(std::string state_folder, CheckerPool pool, QObject *parent)
    : QObject(parent), state_folder_(std::move(state_folder)), pool_(sane_pool(pool))
{
    qRegisterMetaType<CheckReport>();
    watcher_ = std::thread(&MailChecker::WatchSlowChecks, this);
}

MailChecker::~MailChecker()
{
    Stop();
}

bool MailChecker::KnownLocked(const std::string &key) const
{
    for (const auto &worker : workers_) {
        if (worker->running == key)
            return true;
    }
    return std::any_of(queue_.begin(), queue_.end(),
                       [&key](const Request_ &queued) { return queued.key == key; });
}

bool MailChecker::Request(const std::string &key, const Account *account,
                          int connect_timeout_seconds, int server_timeout_seconds,
                          std::shared_ptr<const RuleSet> rules)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || KnownLocked(key))
        return false;
    queue_.push_back({key, account_clone(account), connect_timeout_seconds * 1000,
                      server_timeout_seconds * 1000, std::move(rules)});
    StartThreadsNeeded(steady_ms());
    work_.notify_one();
    return true;
}

bool MailChecker::Pending(const std::string &key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return KnownLocked(key);
}

int MailChecker::ThreadCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(workers_.size());
}

// Under mutex_. Starts threads for the queued requests that no idle thread will take, while
// fewer than prompt_threads checks are young and the pool is below its bound.
void MailChecker::StartThreadsNeeded(qint64 now_ms)
{
    int young = 0;
    for (const auto &worker : workers_) {
        if (!worker->running.empty() && now_ms - worker->started_ms < pool_.slow_after_ms)
            young++;
    }
    const int unserved = int(queue_.size()) - idle_;
    const int prompt_room = pool_.prompt_threads - young - idle_;
    const int pool_room = pool_.max_threads - int(workers_.size());
    const int to_start = std::min({unserved, prompt_room, pool_room});
    for (int i = 0; i < to_start; i++) {
        workers_.push_back(std::make_unique<Worker>());
        Worker *worker = workers_.back().get();
        // Counted idle from now on, so that the next request does not start one more for it.
        idle_++;
        worker->thread = std::thread(&MailChecker::RunWorker, this, worker);
    }
}

void MailChecker::WatchSlowChecks()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto step = std::chrono::milliseconds(pool_.slow_after_ms / WATCH_STEPS);
    while (!stopping_) {
        StartThreadsNeeded(steady_ms());
        watch_.wait_for(lock, step, [this] { return stopping_; });
    }
}

void MailChecker::RunWorker(Worker *worker)
{
    std::unique_lock<std::mutex> lock(mutex_);
    worker->waiter = net_this_waiter();
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            break;
        Request_ request = queue_.front();
        queue_.pop_front();
        idle_--;
        worker->running = request.key;
        worker->started_ms = steady_ms();
        lock.unlock();
        RunCheck(request);
        lock.lock();
        worker->running.clear();
        idle_++;
    }
    idle_--;
    worker->waiter = nullptr;
    worker->finished = true;
    ended_.notify_all();
}

// Runs one check without the lock and tells its result unless the checker stops meanwhile.
void MailChecker::RunCheck(const Request_ &request)
{
    Pop3Link link{};
    link.attempts = 1;
    link.connect_timeout_ms = request.connect_timeout_ms;
    link.server_timeout_ms = request.server_timeout_ms;
    CheckReport report;
    report.key = request.key;
    MailCheckOptions options{state_folder_, true, SEEN_LOCK_WAIT_MS, &MailChecker::IsStopping,
                             this};
    options.rules = request.rules.get();
    options.delete_marked = true; // the rules that say so delete in the window's checks
    (void)mail_check(request.account, &options, &link, &report.result);
    report.error = link.error;
    account_destroy(request.account);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        report.cancelled = stopping_;
    }
    if (!report.cancelled)
        emit Checked(report);
}

int MailChecker::IsStopping(void *context)
{
    auto *checker = static_cast<MailChecker *>(context);
    std::lock_guard<std::mutex> lock(checker->mutex_);
    return checker->stopping_ ? 1 : 0;
}

bool MailChecker::AllFinishedLocked() const
{
    return std::all_of(workers_.begin(), workers_.end(),
                       [](const auto &worker) { return worker->finished; });
}

void MailChecker::Stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!watcher_.joinable())
        return;
    stopping_ = true;
    for (Request_ &queued : queue_)
        account_destroy(queued.account);
    queue_.clear();
    work_.notify_all();
    watch_.notify_all();
    // A cancel ends only the waits in progress: repeat it until every check has given up. Each
    // step of a cancelled check fails at once, so this takes a few rounds at most.
    while (!AllFinishedLocked()) {
        for (const auto &worker : workers_) {
            if (worker->waiter != nullptr)
                (void)net_cancel_waiter(worker->waiter);
        }
        ended_.wait_for(lock, std::chrono::milliseconds(CANCEL_REPEAT_MS));
    }
    lock.unlock();
    watcher_.join();
    // No thread starts any more: the watcher has ended and Request refuses.
    for (const auto &worker : workers_)
        worker->thread.join();
}
