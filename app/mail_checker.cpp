#include "app/mail_checker.h"

#include <chrono>

#include "net/blocking_hook.h"
#include "settings/settings.h"

namespace {

// How often Stop() repeats its cancel while the check is still winding down.
constexpr int CANCEL_REPEAT_MS = 10;

} // namespace

MailChecker::MailChecker(std::string state_folder, QObject *parent)
    : QObject(parent), state_folder_(std::move(state_folder))
{
    qRegisterMetaType<CheckReport>();
    thread_ = std::thread(&MailChecker::Run, this);
}

MailChecker::~MailChecker()
{
    Stop();
}

void MailChecker::Request(const std::string &key, const Account *account,
                          int connect_timeout_seconds, int server_timeout_seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || running_ == key)
        return;
    for (const Request_ &queued : queue_) {
        if (queued.key == key)
            return;
    }
    queue_.push_back({key, account_clone(account), connect_timeout_seconds * 1000,
                      server_timeout_seconds * 1000});
    wake_.notify_one();
}

bool MailChecker::Pending(const std::string &key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ == key)
        return true;
    for (const Request_ &queued : queue_) {
        if (queued.key == key)
            return true;
    }
    return false;
}

void MailChecker::Stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable())
        return;
    stopping_ = true;
    for (Request_ &queued : queue_)
        account_destroy(queued.account);
    queue_.clear();
    wake_.notify_one();
    // A cancel ends only the waits in progress: repeat it until the check has given up. Each
    // step of a cancelled check fails at once, so this takes a few rounds at most.
    while (!finished_) {
        if (waiter_ != nullptr)
            (void)net_cancel_waiter(waiter_);
        wake_.wait_for(lock, std::chrono::milliseconds(CANCEL_REPEAT_MS));
    }
    lock.unlock();
    thread_.join();
}

void MailChecker::Run()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiter_ = net_this_waiter();
    }
    for (;;) {
        Request_ request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                break;
            request = queue_.front();
            queue_.pop_front();
            running_ = request.key;
        }
        Pop3Link link{};
        link.attempts = 1;
        link.connect_timeout_ms = request.connect_timeout_ms;
        link.server_timeout_ms = request.server_timeout_ms;
        CheckReport report;
        report.key = request.key;
        MailCheckOptions options{state_folder_, true};
        (void)mail_check(request.account, &options, &link, &report.result);
        report.error = link.error;
        account_destroy(request.account);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_.clear();
            report.cancelled = stopping_;
        }
        if (!report.cancelled)
            emit Checked(report);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    waiter_ = nullptr;
    finished_ = true;
    wake_.notify_all();
}
