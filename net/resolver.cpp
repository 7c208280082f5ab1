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
std::atomic<int> lookups_in_flight{0};
// Why the last lookup of this thread failed, for the error the connect step records.
thread_local char last_lookup_error[128];

void note_lookup_status(int status, bool found)
{
    const char *text = "";
    if (status != 0)
        text = gai_strerror(status);
    else if (!found)
        text = "no IPv4 address for this name";
    snprintf(last_lookup_error, sizeof last_lookup_error, "%s", text);
}

// Shared between the waiting caller and the helper thread; freed by the side that releases the
// last reference.
struct LookupJob
{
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
    if (job->references.fetch_sub(1) != 1)
        return;
    if (job->result)
        freeaddrinfo(job->result);
    for (int fd : job->done_pipe)
        if (fd >= 0)
            close(fd);
    free(job->host);
    job->~LookupJob();
    free(job);
    lookups_in_flight--;
}

addrinfo ipv4_stream_hints()
{
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    return hints;
}

void *lookup_thread(void *argument)
{
    LookupJob *job = static_cast<LookupJob *>(argument);
    addrinfo hints = ipv4_stream_hints();
    job->status = job->resolver(job->host, nullptr, &hints, &job->result);
    job->finished.store(true, std::memory_order_release);
    char byte = 1;
    // The pipe has room for this one byte; the reader may already have gone.
    ssize_t n = write(job->done_pipe[1], &byte, 1);
    (void)n;
    release(job);
    return nullptr;
}

// The first IPv4 address of a lookup result.
int first_ipv4(const addrinfo *list, in_addr *address)
{
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            *address = reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr;
            return 1;
        }
    }
    return 0;
}

int resolve_directly(NetResolverFn resolver, const char *host, in_addr *address)
{
    addrinfo hints = ipv4_stream_hints();
    addrinfo *result = nullptr;
    int status = resolver(host, nullptr, &hints, &result);
    int found = status == 0 && first_ipv4(result, address);
    note_lookup_status(status, found);
    if (status == 0 && result)
        freeaddrinfo(result);
    return found;
}

int resolve_on_helper(NetResolverFn resolver, const char *host, in_addr *address)
{
    LookupJob *job = new (alloc_or_exit(sizeof(LookupJob))) LookupJob;
    lookups_in_flight++;
    job->resolver = resolver;
    job->host = copy_text_or_exit(host, strlen(host));
    if (pipe2(job->done_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        job->done_pipe[0] = job->done_pipe[1] = -1;
        job->references = 1;
        release(job);
        snprintf(last_lookup_error, sizeof last_lookup_error, "the lookup could not be started");
        return 0;
    }
    pthread_attr_t attributes;
    pthread_t thread;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int started = pthread_create(&thread, &attributes, lookup_thread, job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        job->references = 1;
        release(job);
        snprintf(last_lookup_error, sizeof last_lookup_error, "the lookup could not be started");
        return 0;
    }

    int found = 0;
    // Only the helper's byte makes the pipe readable; `finished` orders its stores before ours.
    if (net_wait_ready(job->done_pipe[0], NET_WAIT_READ) &&
        job->finished.load(std::memory_order_acquire)) {
        found = job->status == 0 && first_ipv4(job->result, address);
        note_lookup_status(job->status, found);
    } else {
        note_lookup_status(0, true); // cancelled: no resolver text
    }
    release(job);
    return found;
}

} // namespace

void net_set_resolver(NetResolverFn resolver)
{
    current_resolver = resolver ? resolver : getaddrinfo;
}

int net_resolve_ipv4(const char *host, in_addr *address)
{
    if (!net_hook_installed())
        return resolve_directly(current_resolver, host, address);
    return resolve_on_helper(current_resolver, host, address);
}

const char *net_last_lookup_error()
{
    return last_lookup_error;
}

int net_lookups_in_flight()
{
    return lookups_in_flight.load();
}
