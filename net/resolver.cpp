// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/resolver.h"

#include "base/alloc.h"
#include "net/blocking_hook.h"
#include "net/net_wait.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace {

NetResolverFn current_resolver = getaddrinfo;
// Counts LookupJobs only: raised in resolve_on_helper, lowered in release. Lookups made directly
// are not counted.
std::atomic<int> lookups_in_flight{0};

// Shared between the waiting caller and the helper thread; freed by the side that releases the
// last reference.
struct LookupJob
{
    // One reference for the caller and one for the helper. Where no helper runs, the caller sets
    // this to 1 before its release.
    std::atomic<int> references{2};
    std::atomic<bool> finished{false}; // set by the helper after status and result
    NetResolverFn resolver = nullptr;
    char *host = nullptr;
    int status = EAI_FAIL;
    addrinfo *result = nullptr;
    int done_pipe[2] = {-1, -1}; // the helper writes one byte to [1] when it has finished
};

void release(LookupJob *job)
{
    // fetch_sub gives the value before the subtraction: the first side sees 2 and leaves, the
    // second sees 1 and frees the job.
    if (job->references.fetch_sub(1) != 1)
        return;
    // Still set when the caller did not take the list, as after a cancel.
    if (job->result)
        freeaddrinfo(job->result);
    for (int fd : job->done_pipe)
        if (fd >= 0)
            close(fd);
    free(job->host);
    // The job was built by placement new in storage that is given back with free, so its
    // destructor has to be called by hand.
    job->~LookupJob();
    free(job);
    // Lowered last, so that a count of 0 means every job has been freed.
    lookups_in_flight--;
}

addrinfo stream_hints()
{
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    return hints;
}

void *lookup_thread(void *argument)
{
    LookupJob *job = static_cast<LookupJob *>(argument);
    addrinfo hints = stream_hints();
    // May still be running after net_resolve has returned, so it touches only what the job holds.
    job->status = job->resolver(job->host, nullptr, &hints, &job->result);
    // Must come after the status and result are stored and before the byte is written, because the
    // caller reads them as soon as it has seen both.
    job->finished.store(true, std::memory_order_release);
    char byte = 1;
    // The pipe has room for this one byte; the reader may already have gone.
    ssize_t n = write(job->done_pipe[1], &byte, 1);
    (void)n;
    release(job);
    return nullptr;
}

void set_error(char *error, size_t size, const char *text)
{
    if (size > 0)
        snprintf(error, size, "%s", text);
}

// Takes a resolver's outcome: the list on success, else its words.
int take_result(int status, addrinfo *result, addrinfo **list, char *error, size_t size)
{
    if (status != 0) {
        set_error(error, size, gai_strerror(status));
        return NET_LOOKUP_NOT_FOUND;
    }
    if (!result) {
        set_error(error, size, "the name has no address");
        return NET_LOOKUP_NOT_FOUND;
    }
    *list = result;
    return NET_LOOKUP_FOUND;
}

int resolve_directly(NetResolverFn resolver, const char *host, addrinfo **list, char *error,
                     size_t size)
{
    addrinfo hints = stream_hints();
    addrinfo *result = nullptr;
    int status = resolver(host, nullptr, &hints, &result);
    // take_result drops the list on a failure, so one that a failing resolver left behind is freed
    // here.
    if (status != 0 && result) {
        freeaddrinfo(result);
        result = nullptr;
    }
    return take_result(status, result, list, error, size);
}

int resolve_on_helper(NetResolverFn resolver, const char *host, addrinfo **list, char *error,
                      size_t size)
{
    LookupJob *job = new (alloc_or_exit(sizeof(LookupJob))) LookupJob;
    // Raised before the first early return, since each path ends in release, which lowers it.
    lookups_in_flight++;
    job->resolver = resolver;
    // A copy, because after a cancel the caller may free its own text while the helper still reads
    // it.
    job->host = copy_text_or_exit(host, strlen(host));
    // Non-blocking, so the helper can never hang on its write; close-on-exec keeps the pipe out of
    // programs the process starts.
    if (pipe2(job->done_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        job->done_pipe[0] = job->done_pipe[1] = -1;
        // There is no helper to drop the second reference; left at 2, the job would never be
        // freed.
        job->references = 1;
        release(job);
        set_error(error, size, "the lookup could not be started");
        return NET_LOOKUP_FAILED;
    }
    pthread_attr_t attributes;
    pthread_t thread;
    pthread_attr_init(&attributes);
    // Nobody joins the helper, which may outlive this call, so it must give back its own resources
    // when it ends.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int started = pthread_create(&thread, &attributes, lookup_thread, job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        job->references = 1;
        release(job);
        set_error(error, size, "the lookup could not be started");
        return NET_LOOKUP_FAILED;
    }

    // Stands unless the helper's answer is taken below; the error text is emptied to match.
    int end = NET_LOOKUP_CANCELLED;
    set_error(error, size, "");
    // Only the helper's byte makes the pipe readable; `finished` orders its stores before ours.
    if (net_wait_ready(job->done_pipe[0], NET_WAIT_READ, -1) &&
        job->finished.load(std::memory_order_acquire)) {
        // A list left by a failed resolver is not passed on: it stays in the job, and the last
        // release frees it.
        addrinfo *result = job->status == 0 ? job->result : nullptr;
        if (job->status == 0)
            job->result = nullptr; // the list is the caller's now
        end = take_result(job->status, result, list, error, size);
    }
    // The job must not be touched after this: the helper may already be done, and then it is freed
    // here.
    release(job);
    return end;
}

} // namespace

void net_set_resolver(NetResolverFn resolver)
{
    current_resolver = resolver ? resolver : getaddrinfo;
}

int net_resolve(const char *host, addrinfo **list, char *error, size_t size)
{
    *list = nullptr;
    if (!net_hook_installed())
        return resolve_directly(current_resolver, host, list, error, size);
    return resolve_on_helper(current_resolver, host, list, error, size);
}

int net_lookups_in_flight()
{
    return lookups_in_flight.load();
}
