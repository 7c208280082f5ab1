#include "app/mail_checker.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "net/blocking_hook.h"
#include "net/socket_layer.h"
#include "settings/settings.h"

MailChecker::MailChecker(std::string state_folder, QObject *parent)
    : QObject(parent), state_folder_(std::move(state_folder))
{
    qRegisterMetaType<CheckReport>();
    if (pipe2(stop_pipe_, O_NONBLOCK | O_CLOEXEC) != 0)
        stop_pipe_[0] = stop_pipe_[1] = -1;
    thread_ = std::thread(&MailChecker::Run, this);
}

MailChecker::~MailChecker()
{
    Stop();
    for (int &fd : stop_pipe_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void MailChecker::Request(const std::string &key, const Account *account)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || running_ == key)
        return;
    for (const Request_ &queued : queue_) {
        if (queued.key == key)
            return;
    }
    queue_.push_back({key, account_clone(account)});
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ && !thread_.joinable())
            return;
        stopping_ = true;
        for (Request_ &queued : queue_)
            account_destroy(queued.account);
        queue_.clear();
        wake_.notify_one();
    }
    if (stop_pipe_[1] >= 0) {
        char byte = 1;
        (void)!write(stop_pipe_[1], &byte, 1);
    }
    if (thread_.joinable())
        thread_.join();
}

// The checking thread's wait: the awaited descriptor, the layer's cancel descriptor and the
// checker's stop pipe. A stop cancels the waiting call, which then fails the check at once.
void MailChecker::Wait(int fd, int events, int cancel_fd, void *context)
{
    auto *checker = static_cast<MailChecker *>(context);
    short wanted = 0;
    if (events & NET_WAIT_READ)
        wanted |= POLLIN;
    if (events & NET_WAIT_WRITE)
        wanted |= POLLOUT;
    pollfd waits[3] = {
        {fd, wanted, 0}, {cancel_fd, POLLIN, 0}, {checker->stop_pipe_[0], POLLIN, 0}};
    int r = poll(waits, 3, -1);
    if (r > 0 && waits[2].revents != 0)
        (void)net_cancel_blocking_call();
}

void MailChecker::Run()
{
    (void)net_startup();
    const BlockingHook hook = {&MailChecker::Wait, this};
    (void)net_set_blocking_hook(&hook);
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
    net_unhook_blocking_hook();
}
