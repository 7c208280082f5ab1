// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking-hook regime: waits go through the hook, sleep while the server is silent, and a
// cancel from inside the hook makes the waiting call fail at once, during lookup, connect, send
// and receive.
#include "net/blocking_hook.h"
#include "net/resolver.h"
#include "net/socket_layer.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_reply.h"
#include "tests/pop3/pop3_test_support.h"
#include "tests/support/script_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives lookups, connects, sends and reads into a wait and measures how the wait ends. The cancel
// tests install a PollHook with a 300 ms deadline; it cancels from inside the blocked call, and
// the test then checks the -1 result and the time since hook.cancel_time. The waits come from a
// ScriptServer, a Listener that never accepts, or a resolver function that sleeps on a condition
// variable. That function gets no context argument, so it finds its state through the global
// `hanging`, which must be set before a lookup starts and stay valid until the helper has
// finished.
const char LOCAL[] = "127.0.0.1";
// A cancel must end the wait well within this.
const long long PROMPT_MS = 200;

// This clock advances only while the calling thread runs, so time asleep in poll() adds almost
// nothing, and work done by other threads is not counted. Only the difference between two calls on
// the same thread has a meaning.
double thread_cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A listening socket on 127.0.0.1 that never accepts.
class Listener
{
  public:
    // Any failing step leaves port_ at 0, which is why the tests assert that port() is above 0
    // before they use the object.
    explicit Listener(int backlog)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // sin_port is still zero at bind(), so the kernel picks a free port; getsockname() then
        // reads the chosen one back.
        if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
            listen(fd_, backlog) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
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
        // On Linux a backlog of 0 leaves room for one finished connection, so four attempts are
        // more than Listener(0) can queue.
        for (int i = 0; i < 4; i++) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(uint16_t(port_));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // With a non-blocking socket this returns at once. The result is ignored because some
            // of these attempts are meant to stay pending.
            connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            fillers_.push_back(fd);
        }
        // Gives the kernel 100 ms to settle the fillers' handshakes before the test makes its own
        // connect.
        usleep(100000);
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A resolver that hangs until released, then answers 127.0.0.1 without any DNS.
struct HangingResolver
{
    std::mutex mutex;
    std::condition_variable cv;
    // The predicate of the wait: if it is already true when the resolver is called, the answer
    // comes without any delay.
    bool released = false;
    // Atomic because the tests read it without taking the mutex.
    std::atomic<int> calls{0};
    std::string last_name;
};
HangingResolver *hanging = nullptr;

// Copies the caller's hints so that the wanted family and socket type are kept, and adds
// AI_NUMERICHOST, which makes getaddrinfo parse the address text and query no name service. The
// list in *result comes from getaddrinfo and must be released with freeaddrinfo by whoever
// receives it.
int answer_loopback(const addrinfo *hints, addrinfo **result)
{
    addrinfo numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    return getaddrinfo(LOCAL, nullptr, &numeric, result);
}

int hanging_resolver(const char *node, const char *, const addrinfo *hints, addrinfo **result)
{
    {
        std::unique_lock<std::mutex> lock(hanging->mutex);
        hanging->calls++;
        hanging->last_name = node;
        // Waiting gives up the mutex, so the test can take it to set `released`. The ten-second
        // cap ends the wait even if a failed test never releases it.
        hanging->cv.wait_for(lock, 10s, [] { return hanging->released; });
    }
    return answer_loopback(hints, result);
}

class BlockingHookTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(net_startup(), 0);
    }
    // Runs even when a test stops early at a failed ASSERT, so no hook or resolver leaks into the
    // next test. Both are taken out before the cleanup call that balances net_startup().
    void TearDown() override
    {
        net_unhook_blocking_hook();
        net_set_resolver(nullptr);
        net_cleanup();
    }
};

TEST_F(BlockingHookTest, CancelDuringReceiveFailsTheOpenAtOnce)
{
    ScriptServer server;
    // The server accepts and then says nothing, so the open is stuck waiting for the greeting when
    // the 300 ms deadline passes.
    server.silent(10000);
    ASSERT_TRUE(server.start());
    PollHook hook(300ms);
    hook.install();
    Pop3Link link = recording_link();
    EXPECT_EQ(pop3_open(LOCAL, server.port(), "bob", "pw", &POP3_PLAINTEXT, &link), -1);
    EXPECT_TRUE(hook.cancelled);
    EXPECT_EQ(hook.blocking_seen, 1);
    EXPECT_EQ(hook.cancel_result, 1);
    EXPECT_LT(ms_since(hook.cancel_time), PROMPT_MS);
    // Nothing waits any more: net_is_blocking is 0 and a cancel does nothing.
    EXPECT_EQ(net_is_blocking(), 0);
    EXPECT_EQ(net_cancel_blocking_call(), 0);
    ASSERT_TRUE(server.wait_finished());
    // The cancel came before any greeting, so not even USER may have been sent; the one client
    // close shows that the failed open did not leave its socket behind.
    EXPECT_TRUE(server.lines().empty());
    EXPECT_EQ(server.client_closes(), 1);
}

TEST_F(BlockingHookTest, CancelDuringConnect)
{
    Listener listener(0);
    ASSERT_GT(listener.port(), 0);
    listener.fill_queue();
    PollHook hook(300ms);
    hook.install();
    Pop3Link link = recording_link();
    auto begin = Clock::now();
    EXPECT_EQ(net_connect_once(LOCAL, listener.port(), &link), -1);
    EXPECT_TRUE(hook.cancelled);
    // The deadline is 300 ms after install(); 250 leaves slack for timer rounding and still rules
    // out a connect that failed at once.
    EXPECT_GE(ms_since(begin), 250); // it did wait for the connect
    EXPECT_LT(ms_since(hook.cancel_time), PROMPT_MS);
    // The missing connected stage shows that the attempt was still pending when it was cancelled.
    EXPECT_EQ(recorded_stage_codes(), (std::vector<int>{STAGE_RESOLVING, STAGE_CONNECTING}));
}

TEST_F(BlockingHookTest, CancelDuringSend)
{
    Listener listener(4); // takes the connection but never reads
    ASSERT_GT(listener.port(), 0);
    Pop3Link link = recording_link();
    // Connects before the hook is installed, so the 300 ms are spent in the send and not in the
    // connect.
    int fd = net_connect(LOCAL, listener.port(), &link);
    ASSERT_GE(fd, 0);
    PollHook hook(300ms);
    hook.install();
    // 64 << 20 is 67,108,864 bytes. With nobody reading, the send fills the buffers and then has
    // to wait for room.
    const std::vector<char> flood(64 << 20, 'x'); // far more than the socket buffers hold
    EXPECT_EQ(net_send_all(fd, flood.data(), flood.size()), -1);
    EXPECT_TRUE(hook.cancelled);
    EXPECT_LT(ms_since(hook.cancel_time), PROMPT_MS);
    net_close(fd);
}

TEST_F(BlockingHookTest, CancelDuringLookupReturnsAtOnceAndTheLateResultIsFreed)
{
    HangingResolver resolver;
    hanging = &resolver;
    net_set_resolver(hanging_resolver);
    PollHook hook(300ms);
    hook.install();
    Pop3Link link = recording_link();
    // The host is a name, so it goes to the resolver, which hangs; the cancel has to free the
    // caller while the helper is still stuck there.
    EXPECT_EQ(net_connect_once("pop.example.test", 110, &link), -1);
    EXPECT_TRUE(hook.cancelled);
    EXPECT_LT(ms_since(hook.cancel_time), PROMPT_MS);
    EXPECT_EQ(recorded_stage_codes(), std::vector<int>{STAGE_RESOLVING});
    EXPECT_EQ(resolver.calls.load(), 1);
    EXPECT_EQ(net_lookups_in_flight(), 1); // the helper still hangs in the resolver

    {
        // Setting the flag under the mutex closes the gap between the helper's check of it and its
        // going to sleep; without the lock the notify could fall into that gap and be missed.
        std::lock_guard<std::mutex> lock(resolver.mutex);
        resolver.released = true;
    }
    resolver.cv.notify_all();
    // The helper frees the late result; the sanitizer build would report a leak otherwise.
    for (int i = 0; i < 500 && net_lookups_in_flight() > 0; i++)
        usleep(10000);
    EXPECT_EQ(net_lookups_in_flight(), 0);
    hanging = nullptr;
}

TEST_F(BlockingHookTest, NamesAreResolvedWithAndWithoutAHookAndNumericHostsAreNotLookedUp)
{
    HangingResolver resolver;
    resolver.released = true; // answers at once
    hanging = &resolver;
    net_set_resolver(hanging_resolver);
    ScriptServer server;
    // One scripted connection for each of the three connects below.
    server.silent(2000).next_connection().silent(2000).next_connection().silent(2000);
    ASSERT_TRUE(server.start());

    // An absolute name (trailing dot) is a name, looked up as written.
    Pop3Link link = recording_link();
    int fd = net_connect_once("pop.example.test.", server.port(), &link);
    EXPECT_GE(fd, 0);
    net_close(fd);
    EXPECT_EQ(resolver.last_name, "pop.example.test.");
    // The reported text is the address that was reached, not the name that was asked for.
    EXPECT_EQ(recorded_stages.back(),
              (StageReport{STAGE_CONNECTED, LOCAL, uint32_t(server.port())}));

    PollHook hook;
    hook.install();
    fd = net_connect_once("pop.example.test", server.port(), &link);
    EXPECT_GE(fd, 0);
    net_close(fd);
    // One lookup without a hook and one with it make two; the numeric connect further down must
    // leave the count there.
    EXPECT_EQ(resolver.calls.load(), 2);
    EXPECT_FALSE(hook.cancelled);

    // A dotted address connects with no lookup of any kind.
    fd = net_connect_once(LOCAL, server.port(), &link);
    EXPECT_GE(fd, 0);
    net_close(fd);
    EXPECT_EQ(resolver.calls.load(), 2);
    for (int i = 0; i < 500 && net_lookups_in_flight() > 0; i++)
        usleep(10000);
    EXPECT_EQ(net_lookups_in_flight(), 0);
    hanging = nullptr;
}

TEST_F(BlockingHookTest, WaitingOnASilentServerSleeps)
{
    ScriptServer server;
    // The status line comes after 800 ms of silence, well inside the hook's default ten seconds,
    // so the read must succeed without a cancel.
    server.pause(800).send("+OK late\r\n").silent(2000);
    ASSERT_TRUE(server.start());
    PollHook hook;
    hook.install();
    Pop3Link link = recording_link();
    int fd = net_connect(LOCAL, server.port(), &link);
    ASSERT_GE(fd, 0);
    char buffer[64];
    double cpu_before = thread_cpu_seconds();
    auto begin = Clock::now();
    EXPECT_EQ(pop3_read_status(fd, buffer, sizeof buffer), 1);
    EXPECT_GE(ms_since(begin), 700);
    // At most 20 ms of processor time for a wait of about 800 ms; a loop that kept polling without
    // sleeping would use far more.
    EXPECT_LT(thread_cpu_seconds() - cpu_before, 0.02);
    EXPECT_LE(hook.calls, 3); // one wait per readiness change, not a spin
    EXPECT_FALSE(hook.cancelled);
    net_close(fd);
}

TEST_F(BlockingHookTest, WithoutAHookCallsBlockAndAHangUpEndsTheRead)
{
    ScriptServer server;
    server.pause(300).hang_up();
    ASSERT_TRUE(server.start());
    Pop3Link link = recording_link();
    int fd = net_connect(LOCAL, server.port(), &link);
    ASSERT_GE(fd, 0);
    char buffer[64];
    double cpu_before = thread_cpu_seconds();
    auto begin = Clock::now();
    // A hang-up before any status line gives 0. The two time checks below show that the read
    // waited for the server's 300 ms pause and ended soon after it.
    EXPECT_EQ(pop3_read_status(fd, buffer, sizeof buffer), 0);
    EXPECT_GE(ms_since(begin), 250);
    EXPECT_LT(ms_since(begin), 2000);
    EXPECT_LT(thread_cpu_seconds() - cpu_before, 0.02);
    EXPECT_EQ(net_cancel_blocking_call(), 0);
    net_close(fd);
}

} // namespace
