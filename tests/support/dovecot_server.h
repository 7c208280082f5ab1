// SPDX-License-Identifier: GPL-3.0-or-later
// A real Dovecot POP3 and IMAP server for tests, started in a fresh temporary folder and stopped
// again.
//
// DovecotServer writes its own configuration (POP3 and IMAP, plain-text log-in allowed, no TLS
// and Dovecot's SASL mechanisms unless asked otherwise, listening on 127.0.0.1 at a free
// port), a passwd-file with the users and one maildir per user,
// and runs /usr/sbin/dovecot -F as a child process (by its absolute path, with /usr/sbin on
// its PATH, so an ordinary user's PATH without sbin folders does not matter). It works as root (the
// mail processes then run as the "dovecot" user, so the folder, made under $TMPDIR or /tmp, must be
// reachable by it) and as an ordinary user (Dovecot runs rootless as that user).
//
// Messages are byte strings; lone LF line ends become CR LF. They are delivered into the
// user's Maildir/new/ with increasing timestamps in their file names, so POP3 numbers them in
// the order in which they were added (message 1 is the first one added). Failed log-ins are
// answered at once (no authentication delay), so tests of wrong passwords stay fast.
//
// Every wait is bounded. The destructor stops Dovecot with SIGTERM, waits for the master to
// exit (it takes its children with it) and removes the folder. Should the test program die,
// Dovecot gets SIGTERM as well (parent-death signal), so create the server on a thread that
// outlives it, normally the main thread.
//
// Plain C++ (no Qt, no GoogleTest): usable from both kinds of test programs.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class DovecotServer
{
  public:
    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    // Adds a user before start(). Names are plain words (no '/', ':' or white space).
    void add_user(const std::string &name, const std::string &password);

    // Adds a message for `user` (an added user). Before start() it is there from the first
    // session on; after start() it appears at the next log-in. Returns false for an unknown
    // user or when the file cannot be written.
    bool add_message(const std::string &user, const std::string &bytes);

    // How the server offers TLS (set before start()).
    enum Tls {
        TLS_OFF,      // plaintext only, no STLS (the default)
        TLS_IMPLICIT, // TLS from the first byte on the port
        TLS_STARTTLS, // plaintext greeting, STLS offered and required before log-in
    };
    // Offers TLS with the PEM files `cert_file` and `key_file`.
    void set_tls(Tls mode, const std::string &cert_file, const std::string &key_file);

    // Offers only the SASL mechanisms `mechanisms` (Dovecot's auth_mechanisms, e.g.
    // "scram-sha-256" or "cram-md5 apop"; set before start()). The passwords are stored as
    // {PLAIN}, which suits every mechanism; APOP's timestamp is in the greeting only when "apop"
    // is among them. Unset: Dovecot's default (PLAIN).
    void set_auth_mechanisms(const std::string &mechanisms);

    // Checks XOAUTH2 and OAUTHBEARER tokens with the OAuth2 provider's introspection endpoint
    // `url` (RFC 7662, client credentials in the URL), the user being the token's subject. Add
    // "xoauth2 oauthbearer" to the mechanisms. Before start().
    void set_token_introspection(const std::string &url);

    // Listens on `address` ("127.0.0.1", the default, or "::1") instead.
    void set_listen_address(const std::string &address);

    // Starts Dovecot and waits (at most about 10 s) until it accepts connections. Returns false
    // on failure; error() then says why. Calling it again while running does nothing.
    [[nodiscard]] bool start();

    // Stops Dovecot (SIGTERM, then waits at most 20 s for the master to exit). Idempotent.
    void stop();

    [[nodiscard]] bool running() const;

    // The TCP port on the listen address, valid after a successful start().
    [[nodiscard]] int port() const;

    // The TCP port of IMAP on the listen address (secured as set_tls says, as POP3 is), valid
    // after a successful start().
    [[nodiscard]] int imap_port() const;

    // The names of the files of the user's maildir messages (new/ and cur/), sorted: their
    // ":2," suffix carries the flags (S for \Seen, T for \Deleted).
    // `folder` names an IMAP folder other than INBOX ("Trash": the one marked \Trash, made at
    // the first log-in).
    [[nodiscard]] std::vector<std::string> message_files(const std::string &user,
                                                         const std::string &folder = "") const;

    // The messages left in the user's maildir (new/ and cur/), or -1 for an unknown user.
    [[nodiscard]] int message_count(const std::string &user) const;

    // The temporary folder (configuration, log, homes).
    [[nodiscard]] const std::string &directory() const;

    // Dovecot's log so far, for failure messages.
    [[nodiscard]] std::string log_text() const;

    // Why start() failed.
    [[nodiscard]] const std::string &error() const;

  private:
    struct User
    {
        std::string name;
        std::string password;
        int messages_added = 0;
    };

    bool prepare_directory();
    bool write_config();
    bool write_passwd();
    bool make_maildir(const User &user);
    bool launch();
    bool wait_until_ready();
    std::string maildir_of(const std::string &user) const;
    User *find_user(const std::string &name);
    const User *find_user(const std::string &name) const;

    std::vector<User> users_;
    std::string dir_;
    std::string error_;
    pid_t pid_ = -1;
    int port_ = 0;
    int imap_port_ = 0;
    Tls tls_ = TLS_OFF;
    std::string cert_file_;
    std::string key_file_;
    std::string listen_ = "127.0.0.1";
    std::string mechanisms_;
    std::string introspection_url_;
    uid_t mail_uid_ = 0;
    gid_t mail_gid_ = 0;
};

// Picks a TCP port on 127.0.0.1 that is free at this moment (0 on failure).
[[nodiscard]] int free_local_port();
