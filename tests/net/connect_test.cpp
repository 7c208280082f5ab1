// SPDX-License-Identifier: GPL-3.0-or-later
// Connecting to every address family: IPv6 literals, a name whose addresses are tried in the
// resolver's order with a time-out for each, the resolver's words when a name is not found, and
// a confirmed cancel that ends the whole connect rather than the current address.
#include "net/blocking_hook.h"
#include "net/resolver.h"
#include "net/socket_layer.h"
#include "net/transport.h"
#include "tests/support/loopback_resolver.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A listening socket on a loopback address of `family`, on `port` (0: any).
class Listener
{
  public:
    // Every step must succeed before port_ is set, so port() stays 0 after any failure and a test
    // can check it once. With `port` 0 the kernel chooses a free port and getsockname() reads it
    // back.
    Listener(int family, int port, int backlog) : family_(family)
    {
        fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage address = loopback(port);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&address), length_of()) == 0 &&
            listen(fd_, backlog) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port_ = family == AF_INET6
                        ? ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port)
                        : ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    }
    ~Listener()
    {
        for (int fd : fillers_)
            close(fd);
        close(fd_);
    }
    int port() const
    {
        return port_;
    }
    // Fills the accept queue, so that further connects stay pending (their SYNs are dropped).
    void fill_queue()
    {
        // Linux lets one connection into the queue even with a backlog of 0, so one connect would
        // not fill it. The sockets are non-blocking because the later connects never complete, and
        // a blocking one would hang the test here.
        for (int i = 0; i < 4; i++) {
            int fd = socket(family_, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_storage address = loopback(port_);
            connect(fd, reinterpret_cast<sockaddr *>(&address), length_of());
            fillers_.push_back(fd);
        }
        // Gives the loopback handshakes time to settle before a test relies on the queue being
        // full.
        usleep(100000);
    }
    // 1 when a connection is waiting to be accepted.
    bool has_pending() const
    {
        // The time-out of 0 only looks and does not wait. Nothing is accepted, so the queue is
        // left as it was.
        pollfd p = {fd_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

  private:
    sockaddr_storage loopback(int port) const
    {
        sockaddr_storage address{};
        if (family_ == AF_INET6) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            in6->sin6_port = htons(uint16_t(port));
        } else {
            auto *in4 = reinterpret_cast<sockaddr_in *>(&address);
            in4->sin_family = AF_INET;
            in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            in4->sin_port = htons(uint16_t(port));
        }
        return address;
    }
    // bind() and connect() get the size of the family's own structure, not that of
    // sockaddr_storage.
    socklen_t length_of() const
    {
        return family_ == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    }
    int family_;
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Stands in for the system's resolver. It leaves the result pointer alone, as there is no list to
// free after a failure.
int not_found(const char *, const char *, const addrinfo *, addrinfo **)
{
    return EAI_NONAME;
}

// Global because the progress callback is a plain function that receives nothing but the link.
// SetUp empties it, and a test with several rounds empties it itself.
std::vector<std::string> connected_to;

int note_stage(Pop3Link *link)
{
    if (link->stage == STAGE_CONNECTED)
        connected_to.push_back(link->text);
    return 1;
}

// One attempt, so that a measured time holds one time-out for each address. Tests of repeated
// attempts raise the number themselves.
Pop3Link test_link(int connect_timeout_ms)
{
    Pop3Link link{};
    link.attempts = 1;
    link.on_progress = note_stage;
    link.connect_timeout_ms = connect_timeout_ms;
    return link;
}

// Cancels the waiting call at its first wait after `after` has passed.
struct CancelAfter
{
    Clock::time_point at;
    // The clock's epoch means "not cancelled yet".
    Clock::time_point cancelled_at{};
    static void wait(int fd, int events, int wake_fd, void *context)
    {
        auto *self = static_cast<CancelAfter *>(context);
        pollfd p[2] = {{fd, short(events & NET_WAIT_READ ? POLLIN : POLLOUT), 0},
                       {wake_fd, POLLIN, 0}};
        // The 10 ms limit brings the wait back to the clock check below even when neither
        // descriptor becomes ready, so the cancel comes at most about 10 ms late.
        poll(p, 2, 10);
        if (self->cancelled_at == Clock::time_point{} && Clock::now() >= self->at) {
            // Noted before the cancel is asked for, so that the time a test measures includes the
            // cancel itself. The check above lets this happen once.
            self->cancelled_at = Clock::now();
            (void)net_cancel_blocking_call();
        }
    }
};

class ConnectTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(net_startup(), 0);
        connected_to.clear();
    }
    // Runs after a failed assertion too, so a hook or resolver set by one test does not reach the
    // next.
    void TearDown() override
    {
        net_unhook_blocking_hook();
        net_set_resolver(nullptr);
        net_cleanup();
    }
};

TEST_F(ConnectTest, IpSixLiteralsWithAndWithoutBrackets)
{
    Listener six(AF_INET6, 0, 8);
    ASSERT_GT(six.port(), 0);
    for (const char *host : {"::1", "[::1]"}) {
        Pop3Link link = test_link(2000);
        int fd = net_connect(host, six.port(), &link);
        EXPECT_GE(fd, 0) << host;
        EXPECT_EQ(link.port, uint32_t(six.port()));
        net_close(fd);
    }
    // Both spellings are reported as the bare address: the brackets are gone by the time of the
    // connect.
    EXPECT_EQ(connected_to, (std::vector<std::string>{"::1", "::1"}));
    Pop3Link link = test_link(2000);
    // A bracket that is never closed does not make a literal, and the error is that of an unknown
    // name.
    EXPECT_EQ(net_connect("[::1", six.port(), &link), -1);
    EXPECT_EQ(link.error.kind, NET_ERROR_NAME_NOT_FOUND);
}

TEST_F(ConnectTest, AnAddressThatDoesNotAnswerTimesOutAndTheNextIsTried)
{
    // Both addresses on one port: ::1 never accepts, 127.0.0.1 does.
    Listener four(AF_INET, 0, 8);
    // net_connect() takes one port for all addresses, so the IPv6 listener must take the number
    // the kernel gave the IPv4 one. The two can share it because their addresses differ.
    Listener six(AF_INET6, four.port(), 0);
    ASSERT_GT(six.port(), 0);
    six.fill_queue();
    net_set_resolver(six_then_four);
    for (bool hooked : {false, true}) {
        // A deadline that is never reached: this round tests waiting through a hook, without a
        // cancel.
        CancelAfter never = {Clock::time_point::max()};
        BlockingHook hook = {&CancelAfter::wait, &never};
        if (hooked)
            (void)net_set_blocking_hook(&hook);
        connected_to.clear();
        Pop3Link link = test_link(300);
        const Clock::time_point start = Clock::now();
        int fd = net_connect("pop.example.test", four.port(), &link);
        const long long took = ms_since(start);
        EXPECT_GE(fd, 0) << "hooked " << hooked;
        EXPECT_EQ(connected_to, std::vector<std::string>{"127.0.0.1"});
        EXPECT_GE(took, 290);
        EXPECT_LT(took, 3000);
        net_close(fd);
    }
}

TEST_F(ConnectTest, EveryAddressTimingOutIsATimeOutError)
{
    Listener six(AF_INET6, 0, 0);
    six.fill_queue();
    Pop3Link link = test_link(200);
    link.attempts = 2;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(net_connect("::1", six.port(), &link), -1);
    EXPECT_EQ(link.error.kind, NET_ERROR_TIMED_OUT);
    // Two attempts of 200 ms make 400 ms, less 10 ms for rounding.
    EXPECT_GE(ms_since(start), 390); // each attempt waited its time-out
}

TEST_F(ConnectTest, ACancelEndsTheWholeConnect)
{
    Listener four(AF_INET, 0, 8);
    Listener six(AF_INET6, four.port(), 0);
    six.fill_queue();
    net_set_resolver(six_then_four);
    CancelAfter cancel = {Clock::now() + std::chrono::milliseconds(100)};
    BlockingHook hook = {&CancelAfter::wait, &cancel};
    (void)net_set_blocking_hook(&hook);
    Pop3Link link = test_link(5000);
    link.attempts = 3;
    EXPECT_EQ(net_connect("pop.example.test", four.port(), &link), -1);
    EXPECT_LT(ms_since(cancel.cancelled_at), 100);
    EXPECT_EQ(link.error.kind, NET_ERROR_CANCELLED);
    EXPECT_FALSE(four.has_pending()); // neither the second address nor another attempt
    EXPECT_TRUE(connected_to.empty());
}

TEST_F(ConnectTest, ANameNotFoundCarriesTheResolversWords)
{
    net_set_resolver(not_found);
    Pop3Link link = test_link(1000);
    EXPECT_EQ(net_connect("nowhere.example.test", 110, &link), -1);
    EXPECT_EQ(link.error.kind, NET_ERROR_NAME_NOT_FOUND);
    EXPECT_STREQ(link.error.detail, gai_strerror(EAI_NONAME));
}

} // namespace
