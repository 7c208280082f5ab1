// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/oauth_redirect.h"

#include "session/session_events.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A request line and its headers fit here; a browser sends about 1 KB.
constexpr size_t REQUEST_MAX = 16384;
// How long one connection may take to send its request.
constexpr int REQUEST_TIMEOUT_MS = 5000;
// Longest sleep while waiting for a connection, and so about how long a cancel can go unnoticed
// there.
constexpr int POLL_STEP_MS = 100;

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as "wait forever". Less than a millisecond
// left counts as 0, which callers treat as expired.
int remaining_ms(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the request head (up to the blank line) within the time. Empty on failure.
std::string read_head(int fd)
{
    std::string head;
    const auto deadline = Clock::now() + std::chrono::milliseconds(REQUEST_TIMEOUT_MS);
    char buffer[2048];
    // The head may arrive in pieces, so all of it is searched each time and a blank line split
    // between two reads is still found. A head that reaches the limit without one is returned as
    // it stands; its first line can still be used.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < REQUEST_MAX) {
        pollfd p{fd, POLLIN, 0};
        const int left = remaining_ms(deadline);
        // One deadline covers all pieces, so a client sending byte by byte gains no extra time.
        if (left == 0 || poll(&p, 1, left) <= 0)
            return {};
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        head.append(buffer, static_cast<size_t>(n));
    }
    return head;
}

// Title and text go into the page unescaped, so pass fixed words only, never anything from the
// request.
void reply(int fd, const char *status, const char *title, const char *text)
{
    std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
    body += title;
    body += "</title></head><body><h1>";
    body += title;
    body += "</h1><p>";
    body += text;
    body += "</p></body></html>\n";
    std::string message = std::string("HTTP/1.1 ") + status +
                          "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
                          "no-store\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t sent = 0;
    // send may take only part of the message, so it goes on from `sent`. MSG_NOSIGNAL turns a
    // connection closed by the browser into an error instead of a SIGPIPE that would end the
    // program. The page is a courtesy: when it fails, the outcome of the sign-in stays the same.
    while (sent < message.size()) {
        const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// The target of "GET <target> HTTP/1.x", or "" when the head is not such a request.
std::string request_target(const std::string &head)
{
    if (head.compare(0, 4, "GET ") != 0)
        return {};
    const size_t end = head.find(' ', 4);
    if (end == std::string::npos)
        return {};
    // For "GET /callback?code=a HTTP/1.1" the second space is at 20, which leaves the 16
    // characters "/callback?code=a".
    return head.substr(4, end - 4);
}

void read_query(const std::string &query, OAuthRedirectAnswer *answer)
{
    size_t at = 0;
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos)
            end = query.size();
        // Split first and decoded after, so an encoded separator stays within its value:
        // "code=a%26b" gives "a&b". A part without '=' is a name with an empty value, and of
        // repeated names the last one wins.
        const std::string pair = query.substr(at, end - at);
        const size_t eq = pair.find('=');
        const std::string name = oauth_percent_decode(pair.substr(0, eq));
        const std::string value =
            eq == std::string::npos ? std::string() : oauth_percent_decode(pair.substr(eq + 1));
        if (name == "code")
            answer->code = value;
        else if (name == "state")
            answer->state = value;
        else if (name == "error")
            answer->error = value;
        else if (name == "error_description")
            answer->error_description = value;
        at = end + 1;
    }
}

} // namespace

std::string oauth_percent_decode(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        // Queries are form-encoded, where '+' is a space; a real plus arrives as %2B.
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the '/'. A '%' without two hex digits after it is kept
            // as it is.
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string oauth_percent_encode(const std::string &text)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would index outside HEX. Bytes from 0x80 are
    // encoded one by one, so "é" in UTF-8 becomes "%C3%A9".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

OAuthRedirect::~OAuthRedirect()
{
    if (fd_ >= 0)
        close(fd_);
}

bool OAuthRedirect::listen(std::string *reason)
{
    // SOCK_CLOEXEC keeps the browser opener, started while this socket listens, from inheriting it
    // and holding the port open.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        *reason = std::string("no socket for the browser's answer: ") + strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below reads back which.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        *reason =
            std::string("cannot listen on 127.0.0.1 for the browser's answer: ") + strerror(errno);
        // Closed after the reason is built, as close may change errno. The -1 keeps the destructor
        // from closing the descriptor again and makes a later wait fail at once.
        close(fd_);
        fd_ = -1;
        return false;
    }
    // Names the numeric address because the socket is IPv4 only, and "localhost" may lead to ::1.
    // The path must stay the one that wait compares with.
    uri_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/callback";
    return true;
}

// Serves one connection at a time until one asks for /callback or the wait ends otherwise.
// `answer` is written only for OAUTH_REDIRECT_ANSWERED.
OAuthRedirectOutcome OAuthRedirect::wait(const std::string &expected_state, int timeout_ms,
                                         OAuthRedirectAnswer *answer)
{
    if (fd_ < 0)
        return OAUTH_REDIRECT_FAILED;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (!job_running())
            return OAUTH_REDIRECT_CANCELLED;
        const int left = remaining_ms(deadline);
        if (left == 0)
            return OAUTH_REDIRECT_TIMED_OUT;
        pollfd p{fd_, POLLIN, 0};
        // Sleeps for the shorter of step and time left: with 40 ms to go it waits 40, not 100. A
        // timeout or a signal leads back to the checks above.
        const int ready = poll(&p, 1, left < POLL_STEP_MS ? left : POLL_STEP_MS);
        if (ready < 0 && errno != EINTR)
            return OAUTH_REDIRECT_FAILED;
        if (ready <= 0)
            continue;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const std::string target = request_target(read_head(client));
        const size_t question = target.find('?');
        // Browsers also ask for things like an icon; these get a 404 and the wait goes on. A
        // request that could not be read has an empty target and ends up here too. Without a '?'
        // the whole target is compared.
        if (target.substr(0, question) != "/callback") {
            reply(client, "404 Not Found", "Not found", "This address belongs to a sign-in.");
            close(client);
            continue;
        }
        OAuthRedirectAnswer got;
        if (question != std::string::npos)
            read_query(target.substr(question + 1), &got);
        // Compared before code or error is looked at. A /callback without a query has an empty
        // state and ends the wait here as well.
        if (got.state != expected_state) {
            reply(client, "400 Bad Request", "Sign-in refused",
                  "This answer does not belong to the sign-in Varnok Email Checker started.");
            close(client);
            return OAUTH_REDIRECT_WRONG_STATE;
        }
        // A refusal by the provider counts as answered too; oauth_sign_in finds the error in
        // `answer` and returns OAUTH_REFUSED.
        if (!got.error.empty())
            reply(client, "200 OK", "Sign-in not completed",
                  "The provider did not sign you in. You may close this page.");
        else
            reply(client, "200 OK", "Signed in",
                  "Varnok Email Checker has your sign-in. You may close this page.");
        close(client);
        *answer = got;
        return OAUTH_REDIRECT_ANSWERED;
    }
}
