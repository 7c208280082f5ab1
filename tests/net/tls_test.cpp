// TLS against a real Dovecot whose certificates the fixture makes at run time, the test CA
// handed to the client as its trust store: listings over SSL/TLS and STARTTLS (also on ::1),
// every kind of refused certificate with no USER sent, a trusted fingerprint, a changed
// certificate; STARTTLS that is not offered, refused or followed by injected bytes; and a
// server that never starts the handshake, against Cancel, the time-out and the CPU.
#include "net/blocking_hook.h"
#include "net/resolver.h"
#include "net/socket_layer.h"
#include "net/stream_io.h"
#include "net/tls.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_reply.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/loopback_resolver.h"
#include "tests/support/script_server.h"
#include "tests/support/test_certificates.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <netdb.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Counts the calling thread alone, so work done by other threads of the process does not disturb
// the figure. The clock stands still while the thread sleeps.
double thread_cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

const char MESSAGE[] = "From: Ann <ann@example.test>\nSubject: over TLS\n\nbody\n";

// Every command the client sent, as shown in its stage reports.
std::vector<std::string> sent;

// Keeps the command word without its argument: a text of "USER erin" is stored as "USER". The
// tests can then compare plain lists of commands, and the password is not kept.
int record_sent(Pop3Link *link)
{
    if (link->stage == STAGE_SENDING)
        sent.push_back(std::string(link->text, strcspn(link->text, " \r\n")));
    return 1;
}

// Also starts a new record of sent commands, so `sent` covers what came after the latest call.
// Calling it between an open and the checks on that open would lose the evidence.
Pop3Link test_link()
{
    sent.clear();
    Pop3Link link{};
    link.attempts = 1;
    link.on_progress = record_sent;
    link.connect_timeout_ms = 5000;
    link.server_timeout_ms = 5000;
    return link;
}

// PASS counts as well, so a client that skipped USER and still gave away the password would be
// noticed.
bool sent_user()
{
    for (const std::string &command : sent)
        if (command == "USER" || command == "PASS")
            return true;
    return false;
}

// A hook that sleeps in poll() until the awaited descriptor or the wake descriptor is ready
// (bounded), and cancels once `cancel_after` has passed since it was made.
struct SleepingHook
{
    Clock::time_point cancel_at;
    Clock::time_point cancelled_at{};
    int calls = 0;
    // The time runs from construction, not from the first wait, so the object should be made just
    // before the call it is to cancel. The object itself is the hook's context and must stay in
    // place while hooked; the destructor unhooks it at the end of the scope.
    explicit SleepingHook(std::chrono::milliseconds cancel_after)
        : cancel_at(Clock::now() + cancel_after)
    {
        BlockingHook hook = {&SleepingHook::wait, this};
        (void)net_set_blocking_hook(&hook);
    }
    ~SleepingHook()
    {
        net_unhook_blocking_hook();
    }
    static void wait(int fd, int events, int wake_fd, void *context)
    {
        auto *self = static_cast<SleepingHook *>(context);
        self->calls++;
        // The wake descriptor is polled along with the socket, so a wait can be ended from inside
        // the library even when the peer sends nothing.
        pollfd p[2] = {{fd, 0, 0}, {wake_fd, POLLIN, 0}};
        if (events & NET_WAIT_READ)
            p[0].events |= POLLIN;
        if (events & NET_WAIT_WRITE)
            p[0].events |= POLLOUT;
        // Rounded up, because with 0.4 ms left a truncated value would be 0 and the hook would
        // spin until the deadline. The lower limit of 0 matters once the deadline has passed: a
        // negative time-out would make poll() wait without end.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(self->cancel_at - Clock::now());
        poll(p, 2, int(std::clamp<long long>(left.count(), 0, 10000)));
        // Cancels once; later waits find cancelled_at set. The time is taken before the cancel, so
        // ms_since(cancelled_at) includes all the work the cancel causes.
        if (self->cancelled_at == Clock::time_point{} && Clock::now() >= self->cancel_at) {
            self->cancelled_at = Clock::now();
            (void)net_cancel_blocking_call();
        }
    }
};

class TlsTest : public ::testing::Test
{
  protected:
    // Making certificates is done once for a whole suite, not for each test. The suites derived
    // from this fixture run it again for themselves and share the static pointer, which works
    // because suites run one after another. A failure is kept in made_ and reported by SetUp.
    static void SetUpTestSuite()
    {
        certificates_ = new TestCertificates;
        made_ = certificates_->make();
    }
    static void TearDownTestSuite()
    {
        delete certificates_;
        certificates_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(made_) << certificates_->error();
        ASSERT_EQ(net_startup(), 0);
        // From here on a server certificate counts as trusted when the test CA signed it, whatever
        // the machine's own store holds.
        net_tls_set_trust_file(certificates_->ca_file().c_str());
    }
    void TearDown() override
    {
        // Back to the system's store, so the path of the test CA does not stay set after the
        // certificates object is deleted.
        net_tls_set_trust_file(nullptr);
        net_cleanup();
    }

    // Starts Dovecot offering `mode` with the certificate `cert_file`.
    std::unique_ptr<DovecotServer> dovecot(DovecotServer::Tls mode, const std::string &cert_file,
                                           const char *address = "127.0.0.1")
    {
        auto server = std::make_unique<DovecotServer>();
        server->add_user("erin", "pw");
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a failure
        // the server is still returned, and the test goes on to fail at its own checks.
        EXPECT_TRUE(server->add_message("erin", MESSAGE));
        server->set_tls(mode, cert_file, certificates_->key_file());
        server->set_listen_address(address);
        EXPECT_TRUE(server->start()) << server->error();
        return server;
    }

    // Opens erin's mailbox with `security`; the socket or -1.
    int open(const char *host, int port, int security, const char *fingerprint = nullptr)
    {
        // Everything an open reports is cleared first, so the checks that follow cannot pass on
        // values left from an earlier open in the same test.
        link_ = test_link();
        memset(&certificate_, 0, sizeof certificate_);
        memset(&capabilities_, 0, sizeof capabilities_);
        Pop3ConnectOptions options = {security, fingerprint, &certificate_, &capabilities_};
        return pop3_open(host, port, "erin", "pw", &options, &link_);
    }

    static TestCertificates *certificates_;
    static bool made_;
    Pop3Link link_{};
    NetCertificate certificate_{};
    Pop3Capabilities capabilities_{};
};

TestCertificates *TlsTest::certificates_ = nullptr;
bool TlsTest::made_ = false;

struct ListingCase
{
    const char *name;
    DovecotServer::Tls server;
    int security;
    const char *listen;
    const char *host;
};

// TlsTest is already a test class, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class TlsListingTest : public TlsTest, public ::testing::WithParamInterface<ListingCase>
{
};

TEST_P(TlsListingTest, ListsTheMailboxOverTls)
{
    const ListingCase c = GetParam();
    auto server = dovecot(c.server, certificates_->good_file(), c.listen);
    SleepingHook hook(std::chrono::seconds(20)); // waits through a hook, as the program does
    int fd = open(c.host, server->port(), c.security);
    ASSERT_GE(fd, 0) << link_.error.kind << " " << link_.error.detail << server->log_text();
    EXPECT_TRUE(net_is_tls(fd));
    EXPECT_EQ(certificate_.problem, NET_CERT_OK);
    long count = 0, total = 0, size = 0;
    ASSERT_EQ(pop3_stat(fd, &count, &total, &link_), 1);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(pop3_list(fd, 1, &size, &link_), 1);
    // The mailbox holds a single message, so its size and the total of the mailbox must agree.
    EXPECT_EQ(size, total);
    std::vector<char> top(20000);
    // Asks for 0 lines of the body; the header is enough. MESSAGE has bare line feeds, while the
    // reply is expected with CR LF.
    ASSERT_EQ(pop3_top(fd, 1, 0, &link_, top.data(), top.size()), 1);
    EXPECT_NE(strstr(top.data(), "Subject: over TLS\r\n"), nullptr);
    // Two commands in one write: the second reply waits in the session's buffer for the next
    // read, as it waits in the socket on a plain connection.
    ASSERT_EQ(net_send_all(fd, "NOOP\r\nNOOP\r\n", 12), 12);
    char line[64];
    EXPECT_EQ(pop3_read_status(fd, line, sizeof line), 1);
    EXPECT_EQ(pop3_read_status(fd, line, sizeof line), 1) << line;
    // The non-blocking transfers carry plaintext over TLS too.
    const std::string noops = "NOOP\r\nNOOP\r\nNOOP\r\n";
    size_t written = 0;
    std::string replies;
    // Done when all 18 bytes are written and at least 15 have come back: three replies of
    // "+OK\r\n" take 5 bytes each. The limit of 200 rounds turns a transfer that makes no progress
    // into a failed check instead of an endless loop.
    for (int round = 0; round < 200 && (written < noops.size() || replies.size() < 3 * 5);
         round++) {
        if (written < noops.size()) {
            // A call may take part of the data or none, so the offset moves on by what was taken.
            // 0 means "not now"; a negative value alone is a failure.
            long n = net_send_some(fd, noops.data() + written, noops.size() - written);
            ASSERT_GE(n, 0);
            written += size_t(n);
        }
        // Writing is asked for only while something is left to write. An idle socket is nearly
        // always writable, so asking for it all the time would end each wait at once and use up
        // the rounds.
        int events = net_wait_io(fd, NET_WAIT_READ | (written < noops.size() ? NET_WAIT_WRITE : 0));
        ASSERT_NE(events, 0);
        char chunk[256];
        long n = net_recv_some(fd, chunk, sizeof chunk);
        // 0 is allowed, since a wake-up need not bring plaintext: a TLS record may be incomplete
        // or carry no application data.
        ASSERT_GE(n, 0);
        replies.append(chunk, size_t(n));
    }
    EXPECT_EQ(replies.substr(0, 3), "+OK");
    EXPECT_EQ(std::count(replies.begin(), replies.end(), '\n'), 3) << replies;
    EXPECT_EQ(pop3_quit(fd, &link_), 1);
    net_close(fd);
    if (c.security == POP3_SECURITY_STARTTLS) {
        // CAPA before STLS and again over TLS, then the log-in.
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 5),
                  (std::vector<std::string>{"CAPA", "STLS", "CAPA", "USER", "PASS"}));
        EXPECT_TRUE(capabilities_.answered);
        EXPECT_FALSE(capabilities_.stls); // not offered again once TLS is up
    } else {
        // With TLS from the first byte there is nothing to negotiate, so no CAPA comes before the
        // log-in.
        EXPECT_EQ(sent.front(), "USER");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dovecot, TlsListingTest,
    ::testing::Values(ListingCase{"implicit", DovecotServer::TLS_IMPLICIT, POP3_SECURITY_TLS,
                                  "127.0.0.1", "127.0.0.1"},
                      ListingCase{"starttls", DovecotServer::TLS_STARTTLS, POP3_SECURITY_STARTTLS,
                                  "127.0.0.1", "127.0.0.1"},
                      ListingCase{"implicit_by_name", DovecotServer::TLS_IMPLICIT,
                                  POP3_SECURITY_TLS, "127.0.0.1", "localhost"},
                      ListingCase{"implicit_ipv6", DovecotServer::TLS_IMPLICIT, POP3_SECURITY_TLS,
                                  "::1", "::1"},
                      ListingCase{"starttls_ipv6_brackets", DovecotServer::TLS_STARTTLS,
                                  POP3_SECURITY_STARTTLS, "::1", "[::1]"}),
    [](const ::testing::TestParamInfo<ListingCase> &info) { return info.param.name; });

struct RefusedCase
{
    const char *name;
    const char *host;
    // A pointer to the member function, because the cases are built before any TestCertificates
    // object exists. The path is asked for when the test runs.
    std::string (TestCertificates::*file)() const;
    int problem;
};

class RefusedCertificateTest : public TlsTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedCertificateTest, StopsBeforeUser)
{
    const RefusedCase c = GetParam();
    // Both ways into TLS must refuse alike. With STARTTLS the connection has already carried
    // plaintext commands, so a missed refusal could go straight on to the log-in.
    for (int security : {POP3_SECURITY_TLS, POP3_SECURITY_STARTTLS}) {
        auto server = dovecot(security == POP3_SECURITY_TLS ? DovecotServer::TLS_IMPLICIT
                                                            : DovecotServer::TLS_STARTTLS,
                              (certificates_->*c.file)());
        EXPECT_EQ(open(c.host, server->port(), security), -1);
        EXPECT_EQ(link_.error.kind, NET_ERROR_CERTIFICATE) << link_.error.detail;
        EXPECT_EQ(certificate_.problem, c.problem) << certificate_.reason;
        EXPECT_FALSE(sent_user());
        // The details of the certificate are filled in although it was refused: the next test
        // takes the fingerprint to trust from just such a refusal.
        EXPECT_EQ(strlen(certificate_.fingerprint), 64u);
        EXPECT_NE(strstr(certificate_.subject, "CN=localhost"), nullptr) << certificate_.subject;
        EXPECT_NE(certificate_.not_after[0], '\0');
    }
}

// The subject reads CN=localhost in every case, also in the one that connects to "localhost" and
// expects a name mismatch. So a matching CN alone must not be enough. The same file is used with
// an address, to cover the comparison of IP addresses as well.
INSTANTIATE_TEST_SUITE_P(
    Dovecot, RefusedCertificateTest,
    ::testing::Values(RefusedCase{"unknown_ca", "127.0.0.1", &TestCertificates::unknown_ca_file,
                                  NET_CERT_UNTRUSTED},
                      RefusedCase{"name_mismatch", "localhost", &TestCertificates::wrong_name_file,
                                  NET_CERT_NAME_MISMATCH},
                      RefusedCase{"address_mismatch", "127.0.0.1",
                                  &TestCertificates::wrong_name_file, NET_CERT_NAME_MISMATCH},
                      RefusedCase{"expired", "127.0.0.1", &TestCertificates::expired_file,
                                  NET_CERT_EXPIRED}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

TEST_F(TlsTest, ATrustedFingerprintIsAcceptedAndAChangedCertificateRefused)
{
    auto server = dovecot(DovecotServer::TLS_IMPLICIT, certificates_->unknown_ca_file());
    ASSERT_EQ(open("127.0.0.1", server->port(), POP3_SECURITY_TLS), -1);
    const std::string fingerprint = certificate_.fingerprint;
    // Must hold before a character of the copy is replaced below, which an empty string would not
    // allow.
    ASSERT_EQ(fingerprint.size(), 64u);

    // The same certificate from the same unknown CA is now accepted, so the fingerprint takes the
    // place of the chain check.
    int fd = open("127.0.0.1", server->port(), POP3_SECURITY_TLS, fingerprint.c_str());
    EXPECT_GE(fd, 0) << link_.error.detail;
    net_close(fd);

    // The server's certificate changes: the stored fingerprint no longer matches.
    std::string other = fingerprint;
    // Changes one character and keeps the length, whatever the character was: "0" becomes "1" and
    // anything else becomes "0". The server keeps its certificate; seen from the client, a stored
    // value that differs looks the same as a changed certificate.
    other[0] = other[0] == '0' ? '1' : '0';
    EXPECT_EQ(open("127.0.0.1", server->port(), POP3_SECURITY_TLS, other.c_str()), -1);
    EXPECT_EQ(link_.error.kind, NET_ERROR_CERTIFICATE);
    // The problem is "changed", not "untrusted", although the CA is unknown too. With a stored
    // fingerprint, the mismatch is what gets reported.
    EXPECT_EQ(certificate_.problem, NET_CERT_CHANGED);
    // The report carries the fingerprint the server presented, not the stored one it was compared
    // with.
    EXPECT_EQ(certificate_.fingerprint, fingerprint);
    EXPECT_FALSE(sent_user());
}

// Without a trust file of the tests the system's store is used, looked up in its hashed
// folder: a folder (SSL_CERT_DIR) that holds the test CA under its hash trusts the server, one
// without it refuses the certificate, as the system's own store does.
TEST_F(TlsTest, TheSystemStoreIsLookedUpInItsHashedFolder)
{
    auto server = dovecot(DovecotServer::TLS_IMPLICIT, certificates_->good_file());
    // An array and not a pointer to a literal, because mkdtemp() writes the final name over the X
    // characters.
    char pattern[] = "/tmp/varnok-hashed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string copy = "cp " + certificates_->ca_file() + " " + folder + "/test-ca.pem";
    ASSERT_EQ(system(copy.c_str()), 0);
    // OpenSSL finds a certificate in a folder by a file name made from the hash of its subject.
    // Without the links this command creates, the copied CA would not be found.
    ASSERT_EQ(system(("/usr/bin/openssl rehash " + folder + " >/dev/null 2>&1").c_str()), 0);
    // OpenSSL also reads a bundle named by this variable, so it is removed to leave the folder as
    // what decides the result.
    ASSERT_EQ(unsetenv("SSL_CERT_FILE"), 0);
    ASSERT_EQ(setenv("SSL_CERT_DIR", folder.c_str(), 1), 0);
    // Comes after the environment is changed, since the new folder counts only when the store is
    // read again. The second half repeats the order: first unsetenv(), then this call.
    net_tls_set_trust_file(nullptr); // the system's store, read anew
    int fd = open("127.0.0.1", server->port(), POP3_SECURITY_TLS);
    EXPECT_GE(fd, 0) << link_.error.kind << " " << link_.error.detail;
    EXPECT_EQ(certificate_.problem, NET_CERT_OK);
    net_close(fd);

    ASSERT_EQ(unsetenv("SSL_CERT_DIR"), 0);
    net_tls_set_trust_file(nullptr);
    EXPECT_EQ(open("127.0.0.1", server->port(), POP3_SECURITY_TLS), -1);
    EXPECT_EQ(certificate_.problem, NET_CERT_UNTRUSTED);
    EXPECT_EQ(system(("rm -rf " + folder).c_str()), 0);
}

TEST_F(TlsTest, AFirstAddressThatDoesNotAnswerIsPassedOver)
{
    auto server = dovecot(DovecotServer::TLS_IMPLICIT, certificates_->good_file());
    // A listener on ::1 at Dovecot's port whose queue is full: connects to it stay pending.
    int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The same port as Dovecot on the other loopback address, because the client tries every
    // address with one port number.
    address.sin6_port = htons(uint16_t(server->port()));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> fillers;
    // More connects than a backlog of 0 admits, so the client's own attempt finds the queue full
    // and stays pending. They are non-blocking, as most of them never finish.
    for (int i = 0; i < 4; i++) {
        fillers.push_back(socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        connect(fillers.back(), reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    usleep(100000);
    net_set_resolver(six_then_four);
    SleepingHook hook(std::chrono::seconds(20));
    link_ = test_link();
    link_.connect_timeout_ms = 300;
    // The null fingerprint leaves the certificate to the trust store, and the null at the end asks
    // for no capabilities.
    Pop3ConnectOptions options = {POP3_SECURITY_TLS, nullptr, &certificate_, nullptr};
    const Clock::time_point start = Clock::now();
    int fd = pop3_open("localhost", server->port(), "erin", "pw", &options, &link_);
    EXPECT_GE(fd, 0) << link_.error.detail;
    EXPECT_GE(ms_since(start), 290);
    long count = 0, total = 0;
    // The session must work on the address that answered, not merely connect to it.
    EXPECT_EQ(pop3_stat(fd, &count, &total, &link_), 1);
    EXPECT_EQ(count, 1);
    net_close(fd);
    // This fixture's TearDown does not reset the resolver, so the test does it itself.
    net_set_resolver(nullptr);
    for (int f : fillers)
        close(f);
    close(listener);
}

TEST_F(TlsTest, StartTlsNotOfferedStopsBeforeUser)
{
    auto server = dovecot(DovecotServer::TLS_OFF, "");
    EXPECT_EQ(open("127.0.0.1", server->port(), POP3_SECURITY_STARTTLS), -1);
    EXPECT_EQ(link_.error.kind, NET_ERROR_STARTTLS_UNAVAILABLE);
    // CAPA is all that was sent: when STLS is missing from the answer, the client gives up and
    // does not log in over plaintext.
    EXPECT_EQ(sent, std::vector<std::string>{"CAPA"});
}

// Servers that no real server imitates: STLS offered and then refused, or answered with
// plaintext "replies" behind the "+OK" that must never be read after the handshake.
struct ScriptedCase
{
    const char *name;
    // Sent in one piece, so bytes behind the first line can reach the client together with the
    // "+OK" it is waiting for.
    const char *stls_reply;
    int error;
};

class StartTlsScriptTest : public TlsTest, public ::testing::WithParamInterface<ScriptedCase>
{
};

TEST_P(StartTlsScriptTest, NoUserIsSent)
{
    const ScriptedCase c = GetParam();
    ScriptServer server;
    // The two awaited lines are CAPA and STLS. The capability list offers USER too, so a client
    // willing to fall back to plaintext would have the means to do so. The silence at the end
    // keeps the connection open, so the client must stop by its own decision and not because the
    // server hung up.
    server.send("+OK ready\r\n")
        .expect_line()
        .send("+OK\r\nSTLS\r\nUSER\r\n.\r\n")
        .expect_line()
        .send(c.stls_reply)
        .silent(1000);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(open("127.0.0.1", server.port(), POP3_SECURITY_STARTTLS), -1);
    EXPECT_EQ(link_.error.kind, c.error) << link_.error.detail;
    EXPECT_FALSE(sent_user());
    // The recorded lines are read once the script has ended.
    server.wait_finished(3000);
    EXPECT_EQ(server.lines(), (std::vector<std::string>{"CAPA\r\n", "STLS\r\n"}));
}

// A refusal gives the same error as a server without STLS. Extra bytes behind the "+OK" are a TLS
// error: they came before encryption, and read later they would pass for replies from the
// encrypted session.
INSTANTIATE_TEST_SUITE_P(
    Scripted, StartTlsScriptTest,
    ::testing::Values(ScriptedCase{"refused", "-ERR not now\r\n", NET_ERROR_STARTTLS_UNAVAILABLE},
                      ScriptedCase{"injected", "+OK begin TLS\r\n+OK\r\n+OK logged in\r\n",
                                   NET_ERROR_TLS}),
    [](const ::testing::TestParamInfo<ScriptedCase> &info) { return info.param.name; });

// A server that accepts and never answers the ClientHello.
TEST_F(TlsTest, AStalledHandshakeEndsAtCancelOrTimeOutAndCostsNoCpu)
{
    ScriptServer server;
    // One silent connection for each half of the test: the first is ended by the cancel, the
    // second by the time-out.
    server.silent(4000).next_connection().silent(4000);
    ASSERT_TRUE(server.start());
    {
        // The link's server time-out is 5000 ms, so the cancel after 1000 ms comes first. The
        // block ends the hook's life before the second half, which waits without one.
        SleepingHook hook(std::chrono::milliseconds(1000));
        const double cpu_before = thread_cpu_seconds();
        EXPECT_EQ(open("127.0.0.1", server.port(), POP3_SECURITY_TLS), -1);
        const double cpu = thread_cpu_seconds() - cpu_before;
        // Without a cancel this would still be the clock's epoch, and the time measured from it
        // below would mean nothing.
        ASSERT_NE(hook.cancelled_at, Clock::time_point{});
        EXPECT_LT(ms_since(hook.cancelled_at), 100);
        EXPECT_EQ(link_.error.kind, NET_ERROR_CANCELLED);
        // A second of waiting for the handshake: the thread slept through it.
        EXPECT_LT(cpu, 0.05) << "CPU seconds while the handshake stalled";
        // The hook sleeps until something happens, so a few calls are enough for the whole second.
        // A library that woke it at short intervals would go far beyond this.
        EXPECT_LE(hook.calls, 5);
        std::printf("stalled handshake: %.4f s CPU in 1 s, %d hook calls\n", cpu, hook.calls);
    }
    link_ = test_link();
    const Clock::time_point start = Clock::now();
    Pop3Link link = test_link();
    // Far below the 4000 ms of silence, so the end must come from the client's time-out and not
    // from the server closing.
    link.server_timeout_ms = 300;
    Pop3ConnectOptions options = {POP3_SECURITY_TLS, nullptr, nullptr, nullptr};
    EXPECT_EQ(pop3_open("127.0.0.1", server.port(), "erin", "pw", &options, &link), -1);
    const long long took = ms_since(start);
    EXPECT_EQ(link.error.kind, NET_ERROR_TIMED_OUT) << link.error.detail;
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 2000);
}

// A plaintext server that accepts and never greets: the server time-out ends the open too.
TEST_F(TlsTest, ASilentGreetingEndsAtTheServerTimeOut)
{
    ScriptServer server;
    server.silent(4000);
    ASSERT_TRUE(server.start());
    // Its cancel lies 20 s ahead, so it plays no part. One sleep of this hook may last 10 s and
    // the server sends nothing, so an end within 2000 ms requires the wake descriptor to interrupt
    // the sleep.
    SleepingHook hook(std::chrono::seconds(20));
    Pop3Link link = test_link();
    link.server_timeout_ms = 300;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(pop3_open("127.0.0.1", server.port(), "erin", "pw", &POP3_PLAINTEXT, &link), -1);
    EXPECT_EQ(link.error.kind, NET_ERROR_TIMED_OUT);
    EXPECT_GE(ms_since(start), 290);
    EXPECT_LT(ms_since(start), 2000);
    EXPECT_LE(hook.calls, 3); // woken by the time-out, not by polling
}

} // namespace

namespace {

// A one-connection TLS server of the test's own (OpenSSL as the server side), to see what no
// POP3 server reports: the name the client sent as SNI, and whether it ended with close_notify.
struct TlsProbe
{
    int listener = -1;
    int port = 0;
    // Tells a handshake that never completed, which leaves "(none)", from one in which the client
    // sent no name, which gives an empty string.
    std::string server_name = "(none)";
    bool close_notify = false;
    bool done = false;
    std::thread thread;

    // The socket is listening before the thread starts, so the client may connect as soon as this
    // returns; the kernel queues the connection until it is accepted. Returns false with no thread
    // running if the socket cannot be set up.
    bool start(const std::string &cert_file, const std::string &key_file)
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        // The paths are captured by value, because the thread may still need them after the
        // caller's strings are gone.
        thread = std::thread([this, cert_file, key_file] { serve(cert_file, key_file); });
        return true;
    }
    // The thread is joined first, as it uses the listener, and a std::thread destroyed while
    // joinable ends the program. It is not joinable if the test has joined it already or start()
    // failed.
    ~TlsProbe()
    {
        if (thread.joinable())
            thread.join();
        if (listener >= 0)
            close(listener);
    }

  private:
    void serve(const std::string &cert_file, const std::string &key_file)
    {
        pollfd p = {listener, POLLIN, 0};
        // Limits the wait for a client to 5 s, so the join in the destructor returns even if the
        // test never connects.
        if (poll(&p, 1, 5000) != 1)
            return;
        int fd = accept(listener, nullptr, nullptr);
        timeval bound = {5, 0};
        // Limits each read in the same way, for a client that connects and then falls silent.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        SSL_CTX *context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(context, cert_file.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context, key_file.c_str(), SSL_FILETYPE_PEM);
        SSL *ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            // Null when the client sent no server name, which is the expected result for an
            // address.
            const char *name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            server_name = name ? name : "";
            const char greeting[] = "+OK probe\r\n";
            SSL_write(ssl, greeting, int(sizeof greeting - 1));
            char buffer[256];
            int n;
            // Goes on reading after QUIT is answered, because the client's close_notify arrives
            // behind it. The loop ends when a read brings no data, and that last result is kept
            // for the check below.
            while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
                if (std::string(buffer, size_t(n)).rfind("QUIT", 0) == 0)
                    SSL_write(ssl, "+OK bye\r\n", 9);
            }
            // SSL_ERROR_ZERO_RETURN means the peer ended the TLS session with close_notify. A
            // connection that was simply closed, or the read time-out, gives a different error.
            close_notify = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
        }
        SSL_free(ssl);
        SSL_CTX_free(context);
        close(fd);
        done = true;
    }
};

} // namespace

TEST_F(TlsTest, SniForNamesOnlyAndCloseNotifyAfterQuit)
{
    // SNI carries host names and not literal addresses, so the first host must arrive at the probe
    // and the second must leave the name empty.
    for (const char *host : {"localhost", "127.0.0.1"}) {
        TlsProbe probe;
        ASSERT_TRUE(probe.start(certificates_->good_file(), certificates_->key_file()));
        link_ = test_link();
        // Connect and handshake are called directly instead of through pop3_open(), because the
        // probe answers nothing but QUIT and could not take a log-in.
        int fd = net_connect(host, probe.port, &link_);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(net_tls_start(fd, host, nullptr, &certificate_, &link_), 1) << link_.error.detail;
        char line[64];
        // The greeting has to be read first, or pop3_quit() would take it for the reply to QUIT.
        EXPECT_EQ(pop3_read_status(fd, line, sizeof line), 1);
        EXPECT_EQ(pop3_quit(fd, &link_), 1);
        net_close(fd);
        // Comes after net_close(), since the probe reads until the client ends the connection;
        // joined earlier, it would sit out its 5 s read limit. Once the thread has ended, its
        // results can be read without a lock.
        probe.thread.join();
        EXPECT_TRUE(probe.done);
        EXPECT_EQ(probe.server_name, std::string(host) == "localhost" ? "localhost" : "") << host;
        EXPECT_TRUE(probe.close_notify) << host;
    }
}
