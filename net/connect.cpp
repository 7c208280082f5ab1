// SPDX-License-Identifier: GPL-3.0-or-later
// Connecting: the host's addresses of any family, each tried in the resolver's order.
#include "net/transport.h"

#include "base/char_class.h"
#include "net/blocking_hook.h"
#include "net/handle_table.h"
#include "net/net_wait.h"
#include "net/resolver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The address of the last connection of this thread: the text of STAGE_CONNECTED, owned here.
thread_local char peer_text[INET6_ADDRSTRLEN];

// Room for a host text without its brackets.
constexpr size_t HOST_TEXT_SIZE = 256;

// How one connect attempt ended.
enum AttemptEnd {
    ATTEMPT_CONNECTED,
    ATTEMPT_FAILED, // `error` holds the errno value
    ATTEMPT_TIMED_OUT,
    ATTEMPT_CANCELLED,
};

struct Attempt
{
    int end;
    int error;
};

// "[::1]" is written "::1" for the resolver; any other text is copied as it is. 0 when the
// host does not fit.
int unbracket(const char *host, char *text, size_t size)
{
    size_t length = strlen(host);
    if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
        host++;
        length -= 2;
    }
    if (length >= size)
        return 0;
    memcpy(text, host, length);
    text[length] = '\0';
    return 1;
}

// The addresses of `host`: a literal (IPv6 with ':' or IPv4 by the numeric-host rule) is
// converted only, with no lookup; a name is looked up. Records the failure on the link.
// A NetLookupEnd.
int host_addresses(const char *host, addrinfo **list, Pop3Link *link)
{
    char text[HOST_TEXT_SIZE];
    char error[NET_ERROR_TEXT_SIZE];
    *list = nullptr;
    if (!unbracket(host, text, sizeof text)) {
        net_record_error(link, NET_ERROR_NAME_NOT_FOUND, "the host name is too long");
        return NET_LOOKUP_NOT_FOUND;
    }
    if (strchr(text, ':') || is_numeric_host(text)) {
        addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = strchr(text, ':') ? AF_INET6 : AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICHOST;
        int status = getaddrinfo(text, nullptr, &hints, list);
        if (status == 0 && *list)
            return NET_LOOKUP_FOUND;
        if (*list)
            freeaddrinfo(*list);
        *list = nullptr;
        snprintf(error, sizeof error, "'%.200s' is not a valid address", text);
        net_record_error(link, NET_ERROR_NAME_NOT_FOUND, error);
        return NET_LOOKUP_NOT_FOUND;
    }
    int end = net_resolve(text, list, error, sizeof error);
    if (end == NET_LOOKUP_CANCELLED)
        net_record_error(link, NET_ERROR_CANCELLED, nullptr);
    else if (end != NET_LOOKUP_FOUND)
        net_record_error(link, NET_ERROR_NAME_NOT_FOUND, error);
    return end;
}

// Connects a non-blocking socket, waiting for the outcome at most `timeout_ms` (less than 0:
// no limit).
Attempt connect_and_wait(int fd, const sockaddr *address, socklen_t length, int timeout_ms)
{
    // An interrupted connect goes on in the background, as one in progress does: calling
    // connect() again would only give EALREADY. Both are waited for.
    if (connect(fd, address, length) == 0)
        return {ATTEMPT_CONNECTED, 0};
    if (errno != EINPROGRESS && errno != EINTR)
        return {ATTEMPT_FAILED, errno};
    if (!net_wait_ready(fd, NET_WAIT_WRITE, timeout_ms)) {
        switch (net_last_wait_end()) {
        case NET_WAIT_ENDED_TIMED_OUT:
            return {ATTEMPT_TIMED_OUT, ETIMEDOUT};
        case NET_WAIT_ENDED_CANCELLED:
            return {ATTEMPT_CANCELLED, 0};
        default:
            return {ATTEMPT_FAILED, EIO};
        }
    }
    int error = 0;
    socklen_t error_length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0)
        return {ATTEMPT_FAILED, errno};
    return error == 0 ? Attempt{ATTEMPT_CONNECTED, 0} : Attempt{ATTEMPT_FAILED, error};
}

int connect_error_kind(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return NET_ERROR_REFUSED;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
        return NET_ERROR_UNREACHABLE;
    case ETIMEDOUT:
        return NET_ERROR_TIMED_OUT;
    default:
        return NET_ERROR_CONNECT;
    }
}

void record_attempt(Pop3Link *link, const Attempt &attempt)
{
    if (attempt.end == ATTEMPT_CANCELLED)
        net_record_error(link, NET_ERROR_CANCELLED, nullptr);
    else if (attempt.end == ATTEMPT_TIMED_OUT)
        net_record_error(link, NET_ERROR_TIMED_OUT, "the server did not accept the connection");
    else
        net_record_error(link, connect_error_kind(attempt.error), strerror(attempt.error));
}

void describe_peer(const addrinfo *a, Pop3Link *link)
{
    peer_text[0] = '\0';
    int port = 0;
    if (a->ai_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(a->ai_addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, peer_text, sizeof peer_text);
        port = ntohs(in6->sin6_port);
    } else {
        const auto *in4 = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
        inet_ntop(AF_INET, &in4->sin_addr, peer_text, sizeof peer_text);
        port = ntohs(in4->sin_port);
    }
    link->port = uint32_t(port);
}

void set_port(addrinfo *a, int port)
{
    if (a->ai_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_port = htons(uint16_t(port));
    else if (a->ai_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_port = htons(uint16_t(port));
}

// One connect attempt over every address; *cancelled is set when a cancel ended it.
int connect_once(const char *host, int port, Pop3Link *link, bool *cancelled)
{
    *cancelled = false;
    net_report_stage(link, STAGE_RESOLVING, host);
    addrinfo *list = nullptr;
    int lookup = host_addresses(host, &list, link);
    if (lookup != NET_LOOKUP_FOUND) {
        *cancelled = lookup == NET_LOOKUP_CANCELLED;
        return -1;
    }
    const int timeout_ms = link->connect_timeout_ms > 0 ? link->connect_timeout_ms : -1;
    Attempt last = {ATTEMPT_FAILED, EAFNOSUPPORT};
    int fd = -1;
    for (addrinfo *a = list; a && fd < 0; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6)
            continue;
        set_port(a, port);
        // Non-blocking, so that every wait goes through the blocking-hook regime.
        int candidate =
            socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (candidate < 0) {
            last = {ATTEMPT_FAILED, errno};
            continue;
        }
        net_report_stage(link, STAGE_CONNECTING, host);
        last = connect_and_wait(candidate, a->ai_addr, a->ai_addrlen, timeout_ms);
        if (last.end == ATTEMPT_CONNECTED) {
            fd = candidate;
            describe_peer(a, link);
            break;
        }
        close(candidate);
        if (last.end == ATTEMPT_CANCELLED)
            break; // a confirmed cancel ends the whole connect
    }
    freeaddrinfo(list);
    if (fd < 0) {
        *cancelled = last.end == ATTEMPT_CANCELLED;
        record_attempt(link, last);
        return -1;
    }
    NetHandle *handle = net_handle_add(fd);
    handle->server_timeout_ms = link->server_timeout_ms > 0 ? link->server_timeout_ms : -1;
    net_report_stage(link, STAGE_CONNECTED, peer_text);
    return fd;
}

} // namespace

const char *last_label(const char *host)
{
    size_t length = strlen(host);
    // An absolute name ends with one dot after a label; the label before it is the last one.
    size_t end =
        length > 1 && host[length - 1] == '.' && host[length - 2] != '.' ? length - 1 : length;
    size_t start = end;
    while (start > 0 && host[start - 1] != '.')
        start--;
    return host + start;
}

bool is_numeric_host(const char *host)
{
    return !is_ascii_letter(*last_label(host));
}

int net_connect(const char *host, int port, Pop3Link *link)
{
    int fd = -1;
    bool cancelled = false;
    for (int i = 0; fd == -1 && !cancelled && i < link->attempts; i++)
        fd = connect_once(host, port, link, &cancelled);
    return fd;
}

int net_connect_once(const char *host, int port, Pop3Link *link)
{
    bool cancelled = false;
    return connect_once(host, port, link, &cancelled);
}
