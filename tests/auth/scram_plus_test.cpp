// SPDX-License-Identifier: GPL-3.0-or-later
// SCRAM with channel binding over TLS. Dovecot 2.3 offers no -PLUS mechanism, so the server
// here is GNU SASL's own SCRAM server behind OpenSSL: it checks the binding against its side of
// the TLS session (tls-exporter on TLS 1.3, tls-unique on TLS 1.2). Where it is offered the
// client binds, by either kind; a binding that differs, as a relaying party's would, is refused;
// where only plain SCRAM is offered the client uses that.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <gsasl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/item_list.h"
#include "net/tls.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "sign_in_test_support.h"
#include "tests/support/test_certificates.h"

using namespace sign_in_test;

namespace {

const char USER[] = "erin";
const char PASSWORD[] = "s3cret pass";

// One POP3-over-TLS server on 127.0.0.1 that serves connections until it is destroyed.
class PlusServer
{
  public:
    // The order matters: the context and the listening socket are complete before the thread
    // starts, because serve() uses both at once. Each failure on the socket side leaves port_ at
    // 0, which the test checks before it connects.
    PlusServer(const TestCertificates &certificates, int tls_version, std::string mechanisms,
               bool alter_binding)
        : version_(tls_version), mechanisms_(std::move(mechanisms)), alter_(alter_binding)
    {
        context_ = SSL_CTX_new(TLS_server_method());
        // A ceiling, not a fixed version: with TLS1_2_VERSION a client that also speaks 1.3 is
        // brought down to 1.2, which is what selects the tls-unique case.
        SSL_CTX_set_max_proto_version(context_, version_);
        SSL_CTX_use_certificate_chain_file(context_, certificates.good_file().c_str());
        SSL_CTX_use_PrivateKey_file(context_, certificates.key_file().c_str(), SSL_FILETYPE_PEM);
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero from the initialiser, so the kernel picks a free port and
        // getsockname() reads back which one.
        socklen_t size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            listen(listener_, 4) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PlusServer()
    {
        // The thread polls the listener and builds sessions from the context, so it has to be
        // joined before either is released. The join also waits for a connection still being
        // served.
        stop_ = true;
        thread_.join();
        close(listener_);
        SSL_CTX_free(context_);
    }
    int port() const
    {
        return port_;
    }
    // The mechanism of the last AUTH.
    std::string used() const
    {
        return used_;
    }

  private:
    void serve()
    {
        while (!stop_) {
            // The short wait lets the loop look at stop_ about twenty times a second; a plain
            // accept() would block with no client coming and the destructor's join would never
            // return.
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Bounds every blocking read, in the handshake and in hear(): a client that goes
            // silent for 20 s makes the read fail, the session ends, and the thread is free to
            // stop.
            timeval limit{20, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL *ssl = SSL_new(context_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1)
                session(ssl);
            SSL_shutdown(ssl);
            SSL_free(ssl);
            close(fd);
        }
    }

    static void say(SSL *ssl, const std::string &text)
    {
        const std::string line = text + "\r\n";
        (void)SSL_write(ssl, line.data(), static_cast<int>(line.size()));
    }

    // One line without CR LF; false when the connection ended.
    static bool hear(SSL *ssl, std::string *line)
    {
        // Reading one byte at a time leaves whatever follows the line for the next call. An empty
        // line is returned as true with an empty string, which authenticate() relies on for the
        // client's last, empty answer. A line that reaches 8192 bytes without an end counts as a
        // lost connection.
        line->clear();
        char c;
        while (line->size() < 8192) {
            if (SSL_read(ssl, &c, 1) != 1)
                return false;
            if (c == '\n') {
                if (!line->empty() && line->back() == '\r')
                    line->pop_back();
                return true;
            }
            line->push_back(c);
        }
        return false;
    }

    static int on_property(Gsasl *, Gsasl_session *session, Gsasl_property property)
    {
        // The same password is given whatever user name the client sent. For other properties the
        // library is told there is no answer, and it falls back on its own defaults, such as for
        // the salt and the iteration count.
        if (property != GSASL_PASSWORD)
            return GSASL_NO_CALLBACK;
        return gsasl_property_set(session, GSASL_PASSWORD, PASSWORD);
    }

    // The server's view of the binding, altered when asked: what a relay in between would hold.
    void set_binding(SSL *ssl, Gsasl_session *session) const
    {
        unsigned char data[64];
        size_t length = 0;
        Gsasl_property property = GSASL_CB_TLS_UNIQUE;
        // Goes by the version actually negotiated, since the two kinds of binding belong to
        // different protocol versions.
        if (SSL_version(ssl) >= TLS1_3_VERSION) {
            // The label's length leaves out the terminating NUL, which would otherwise be hashed
            // in and give a different key. No context is passed; in TLS 1.3 that yields the same
            // bytes as an empty one.
            static const char LABEL[] = "EXPORTER-Channel-Binding";
            (void)SSL_export_keying_material(ssl, data, 32, LABEL, sizeof LABEL - 1, nullptr, 0, 0);
            length = 32;
            property = GSASL_CB_TLS_EXPORTER;
        } else {
            // tls-unique is the first Finished message of the handshake. In a full handshake the
            // client sends it, so on this side it is the peer's.
            length = SSL_get_peer_finished(ssl, data, sizeof data);
        }
        // XOR with a non-zero value is certain to change the byte, while the length and the kind
        // of binding stay right, so only the comparison can fail.
        if (alter_)
            data[0] ^= 0x5A;
        // The property is set as text, and the raw bytes may contain zeros, so they go in as
        // base64.
        char *text = nullptr;
        (void)gsasl_base64_to(reinterpret_cast<const char *>(data), length, &text, nullptr);
        (void)gsasl_property_set(session, property, text);
        gsasl_free(text);
    }

    void authenticate(SSL *ssl, const std::string &mechanism)
    {
        used_ = mechanism;
        Gsasl *sasl = nullptr;
        Gsasl_session *session = nullptr;
        gsasl_init(&sasl);
        gsasl_callback_set(sasl, on_property);
        int rc = gsasl_server_start(sasl, mechanism.c_str(), &session);
        // Has to come before the first step, as the mechanism compares this value with the one in
        // the client's messages.
        if (rc == GSASL_OK)
            set_binding(ssl, session);
        std::string challenge;
        std::string response;
        // A good SCRAM run: rc is OK with an empty challenge, so "+ " goes out and the client's
        // first message is stepped; NEEDS_MORE brings the salt and nonce; the client's proof then
        // gives OK with the server's proof, which is sent as one more challenge. The client's
        // reply to that is not stepped, and "+OK" ends it. A wrong binding makes the step return
        // an error, which leaves the loop for the -ERR below.
        while (rc == GSASL_OK || rc == GSASL_NEEDS_MORE) {
            say(ssl, "+ " + challenge);
            if (!hear(ssl, &response))
                break;
            if (rc == GSASL_OK && !challenge.empty()) { // the answer to the server's proof
                say(ssl, "+OK signed in");
                break;
            }
            // Starts as null because a failing step may produce no output; the challenge is then
            // empty.
            char *out = nullptr;
            rc = gsasl_step64(session, response.c_str(), &out);
            challenge = out ? out : "";
            gsasl_free(out);
            if (rc == GSASL_OK && challenge.empty()) {
                say(ssl, "+OK signed in");
                break;
            }
        }
        if (rc != GSASL_OK)
            say(ssl, "-ERR [AUTH] " + std::string(gsasl_strerror_name(rc)));
        if (session)
            gsasl_finish(session);
        gsasl_done(sasl);
    }

    void session(SSL *ssl)
    {
        say(ssl, "+OK ready");
        std::string line;
        while (hear(ssl, &line)) {
            if (line == "CAPA") {
                // say() adds the last CR LF, so the text ends in the bare dot that closes a
                // multi-line POP3 reply.
                say(ssl, "+OK\r\nSASL " + mechanisms_ + "\r\nUIDL\r\n.");
            } else if (line.rfind("AUTH ", 0) == 0) {
                // Everything after "AUTH " is taken as the mechanism name, so the client must send
                // its first message on a separate line. A refused sign-in returns here and the
                // connection goes on to the next command.
                authenticate(ssl, line.substr(5));
            } else if (line == "STAT") {
                // The mailbox is empty, so a listing after sign-in succeeds with no messages to
                // fetch.
                say(ssl, "+OK 0 0");
            } else if (line == "UIDL" || line == "LIST") {
                say(ssl, "+OK\r\n.");
            } else if (line == "QUIT") {
                say(ssl, "+OK bye");
                return;
            } else {
                say(ssl, "-ERR unknown");
            }
        }
    }

    SSL_CTX *context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    int version_;
    std::string mechanisms_;
    bool alter_;
    std::string used_;
    // Atomic because the destructor sets it on the test's thread while serve() reads it on its
    // own.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(ScramPlus, BindsToTheTlsSessionWhereOffered)
{
    TestCertificates certificates;
    ASSERT_TRUE(certificates.make()) << certificates.error();
    // The client must accept the server's certificate, or the handshake fails before any AUTH. The
    // setting outlasts the accounts made below, so it is cleared at the end.
    net_tls_set_trust_file(certificates.ca_file().c_str());
    struct Case
    {
        const char *name;
        int tls_version;
        const char *offered;
        bool alter_binding;
        const char *used;
        bool signed_in;
    };
    // The two altered cases expect the -PLUS name as the last AUTH although plain SCRAM is offered
    // too: after the refusal the client must not try again without the binding.
    const Case cases[] = {
        {"tls-exporter on TLS 1.3", TLS1_3_VERSION, "SCRAM-SHA-256-PLUS SCRAM-SHA-256", false,
         "SCRAM-SHA-256-PLUS", true},
        {"tls-unique on TLS 1.2", TLS1_2_VERSION, "SCRAM-SHA-256-PLUS SCRAM-SHA-256", false,
         "SCRAM-SHA-256-PLUS", true},
        {"SHA-1 on TLS 1.3", TLS1_3_VERSION, "SCRAM-SHA-1-PLUS SCRAM-SHA-1", false,
         "SCRAM-SHA-1-PLUS", true},
        {"another session's binding is refused", TLS1_3_VERSION, "SCRAM-SHA-256-PLUS SCRAM-SHA-256",
         true, "SCRAM-SHA-256-PLUS", false},
        {"another session's tls-unique is refused", TLS1_2_VERSION,
         "SCRAM-SHA-256-PLUS SCRAM-SHA-256", true, "SCRAM-SHA-256-PLUS", false},
        {"plain SCRAM where no -PLUS is offered", TLS1_3_VERSION, "SCRAM-SHA-256", false,
         "SCRAM-SHA-256", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so its context and its record of the mechanism used start
        // afresh; it is stopped at the end of the loop body.
        PlusServer server(certificates, c.tls_version, c.offered, c.alter_binding);
        ASSERT_NE(server.port(), 0);
        Account *account =
            local_account(server.port(), USER, PASSWORD, SECURITY_TLS, AUTH_AUTOMATIC);
        Settings *settings = settings_create();
        ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
        Pop3Link link = fresh_link();
        ListingOutcome outcome{};
        const int socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
        EXPECT_EQ(socket != -1, c.signed_in) << link.error.detail << " " << link.error.reply;
        if (socket != -1)
            (void)mailbox_close(socket, &link);
        else
            EXPECT_EQ(link.error.kind, NET_ERROR_LOGIN_REFUSED) << link.error.detail;
        EXPECT_EQ(server.used(), c.used);
        list_destroy(table);
        settings_destroy(settings);
        account_destroy(account);
    }
    net_tls_set_trust_file(nullptr);
}

} // namespace
