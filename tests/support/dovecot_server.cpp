// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/dovecot_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Runs a private mail server for a test: it builds a folder tree, writes a configuration and a
// password list into it, forks the daemon and polls its two ports until both accept. The
// constructor makes the folder and the setters only store values, which write_config() reads
// inside start(), so they have to be called first. start() picks ports, writes, launches and
// waits, with a few attempts. pid_ is the record of a live child: launch() sets it, and
// wait_until_ready() or stop() puts it back to -1. users_ feeds both the password list and the
// maildirs.
const char DOVECOT_BINARY[] = "/usr/sbin/dovecot";
// Dovecot finds its own executable again through argv[0] (looked up on PATH when it has no
// "/"), and the master starts helpers by name: an ordinary user's PATH has no sbin folder, so
// both get the absolute path and a PATH that holds it.
const char DOVECOT_PATH[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// Timestamp of the first message file; later ones count up from it so that Dovecot, which
// orders new maildir files by the time in their names, numbers them in the order added.
const long FIRST_MESSAGE_TIME = 1700000000;
// The waiting loops count naps of POLL_STEP_MS instead of reading a clock: 10000 / 10 gives at
// most 1000 rounds, and time spent in the calls between naps comes on top.
const int READY_TIMEOUT_MS = 10000;
const int STOP_TIMEOUT_MS = 20000;
const int POLL_STEP_MS = 10;
// A port handed out by free_local_port can be taken by someone else before Dovecot binds it.
const int START_TRIES = 3;

void sleep_ms(int ms)
{
    // tv_nsec has to stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Creates or truncates the file. `mode` counts only when the file is new, and the umask is taken
// off it. On false a partly written file may remain.
bool write_file(const std::string &path, const std::string &bytes, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write() may take fewer bytes than offered, so the loop continues from `done`; an interrupted
    // call is simply repeated.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += size_t(n);
    }
    // close() can still report a failed write, so its result decides too.
    return close(fd) == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file; the logs read
// this way may not exist yet.
std::string read_file(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    fclose(f);
    return text;
}

std::string to_crlf(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (size_t i = 0; i < bytes.size(); i++) {
        // Looks back in the input, not in the output: "a\n\nb\r\n" becomes "a\r\n\r\nb\r\n". The
        // test for i == 0 keeps the index from going below the start.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            out += '\r';
        out += bytes[i];
    }
    return out;
}

// Callback for nftw(). It returns 0 even when remove() fails, because any other value would end
// the walk and leave the rest of the tree.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

// Names with a leading dot are skipped, which also drops "." and "..". A folder that cannot be
// opened counts as 0.
int count_files(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    int count = 0;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] != '.')
            count++;
    }
    closedir(d);
    return count;
}

// The name becomes a folder name and the first field of a passwd-file line: a '/' would change the
// path, and a ':' or line end would break the entry.
bool plain_word(const std::string &s)
{
    if (s.empty())
        return false;
    for (char c : s) {
        if (c == '/' || c == ':' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '%')
            return false;
    }
    return true;
}

bool can_connect(const std::string &address, int port)
{
    // The address only selects the family: "::1" means IPv6 loopback, anything else 127.0.0.1.
    bool six = address == "::1";
    int fd = socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok;
    if (six) {
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(uint16_t(port));
        addr.sin6_addr = in6addr_loopback;
        ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    close(fd);
    return ok;
}

} // namespace

// Binding to port 0 lets the kernel choose, and getsockname() tells which port it chose. The
// socket is closed again before returning, so that the server can bind the number itself.
int free_local_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// The two paths reach the configuration only when the mode is not TLS_OFF.
void DovecotServer::set_tls(Tls mode, const std::string &cert_file, const std::string &key_file)
{
    tls_ = mode;
    cert_file_ = cert_file;
    key_file_ = key_file;
}

void DovecotServer::set_auth_mechanisms(const std::string &mechanisms)
{
    mechanisms_ = mechanisms;
}

void DovecotServer::set_token_introspection(const std::string &url)
{
    introspection_url_ = url;
}

void DovecotServer::set_listen_address(const std::string &address)
{
    listen_ = address;
}

// A constructor cannot return the failure: when the folder cannot be made, dir_ stays empty and
// start() refuses to run, with the reason kept in error_.
DovecotServer::DovecotServer()
{
    prepare_directory();
}

DovecotServer::~DovecotServer()
{
    // Stopping comes first, so that Dovecot is not still writing into the tree while it is
    // removed.
    stop();
    // FTW_DEPTH visits the contents before their folder, since a folder must be empty to be
    // removed; FTW_PHYS keeps the walk from following symbolic links out of the tree.
    if (!dir_.empty())
        nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool DovecotServer::prepare_directory()
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnok-dovecot-XXXXXX";
    // mkdtemp() replaces the X characters in place, so it needs a writable, null-terminated copy
    // of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        error_ = "cannot create a temporary folder: " + std::string(strerror(errno));
        return false;
    }
    dir_ = name.data();
    // The mail processes run as another user when we are root: they must reach the homes.
    chmod(dir_.c_str(), 0755);
    mkdir((dir_ + "/run").c_str(), 0755);
    mkdir((dir_ + "/state").c_str(), 0755);
    mkdir((dir_ + "/home").c_str(), 0755);

    // Only root can hand files to another user; otherwise mail files belong to the caller and no
    // chown is needed.
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("dovecot");
        if (!pw) {
            error_ = "no 'dovecot' user on this system";
            return false;
        }
        mail_uid_ = pw->pw_uid;
        mail_gid_ = pw->pw_gid;
    } else {
        mail_uid_ = geteuid();
        mail_gid_ = getegid();
    }
    return true;
}

// The pointer leads into users_ and becomes invalid once add_user() appends, as the vector may
// move its elements.
DovecotServer::User *DovecotServer::find_user(const std::string &name)
{
    for (User &u : users_)
        if (u.name == name)
            return &u;
    return nullptr;
}

const DovecotServer::User *DovecotServer::find_user(const std::string &name) const
{
    for (const User &u : users_)
        if (u.name == name)
            return &u;
    return nullptr;
}

// Has to match the home= and mail_location settings in write_config(), or messages would land
// where Dovecot does not look.
std::string DovecotServer::maildir_of(const std::string &user) const
{
    return dir_ + "/home/" + user + "/Maildir";
}

// A rejected or already known name is ignored silently, and a known user keeps the first password.
// start() writes the password list itself, so it is rewritten here only while the server runs.
void DovecotServer::add_user(const std::string &name, const std::string &password)
{
    if (!plain_word(name) || find_user(name))
        return;
    users_.push_back(User{name, password, 0});
    make_maildir(users_.back());
    if (running())
        write_passwd();
}

bool DovecotServer::make_maildir(const User &user)
{
    std::string home = dir_ + "/home/" + user.name;
    std::string maildir = home + "/Maildir";
    // The empty entry comes first because the maildir itself must exist before its subfolders.
    // Folders that already exist are accepted.
    const char *parts[] = {"", "/new", "/cur", "/tmp"};
    if (mkdir(home.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    for (const char *part : parts) {
        std::string p = maildir + part;
        if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (geteuid() == 0) {
        // A maildir that Dovecot cannot write looks empty instead of failing: hand it over.
        bool ok = chown(home.c_str(), mail_uid_, mail_gid_) == 0;
        // `ok` stands last so that chown() runs for the remaining parts even after one has failed.
        for (const char *part : parts)
            ok = chown((maildir + part).c_str(), mail_uid_, mail_gid_) == 0 && ok;
        return ok;
    }
    return true;
}

// Follows the maildir delivery order: the file is completed in tmp/ and then renamed into new/, so
// Dovecot never sees half a message.
bool DovecotServer::add_message(const std::string &user, const std::string &bytes)
{
    User *u = find_user(user);
    if (!u || dir_.empty())
        return false;
    // Counts from 1, so the first file is named 1700000001.M000001P<pid>.varnok. The number is
    // used up even if a later step fails, so a retry gets a fresh name.
    int index = ++u->messages_added;
    long stamp = FIRST_MESSAGE_TIME + index;
    char name[96];
    snprintf(name, sizeof name, "%ld.M%06dP%d.varnok", stamp, index, int(getpid()));
    std::string maildir = maildir_of(user);
    std::string tmp_path = maildir + "/tmp/" + name;
    std::string new_path = maildir + "/new/" + name;
    if (!write_file(tmp_path, to_crlf(bytes), 0600))
        return false;
    // Dovecot takes the received date of a maildir message from the file's modification time, so
    // it is set to the time in the name.
    struct timeval times[2] = {{stamp, 0}, {stamp, 0}};
    utimes(tmp_path.c_str(), times);
    // Ownership changes before the rename: a 0600 file of root's in new/ would be unreadable to
    // the mail process.
    if (geteuid() == 0 && chown(tmp_path.c_str(), mail_uid_, mail_gid_) != 0)
        return false;
    return rename(tmp_path.c_str(), new_path.c_str()) == 0;
}

// Writes the whole list anew, one line per user such as "alice:{PLAIN}secret". Mode 0644 lets a
// Dovecot process under another user read it.
bool DovecotServer::write_passwd()
{
    std::string text;
    for (const User &u : users_)
        text += u.name + ":{PLAIN}" + u.password + "\n";
    return write_file(dir_ + "/passwd", text, 0644);
}

// Needs port_ and imap_port_ to be chosen already, so start() calls it again for each attempt.
bool DovecotServer::write_config()
{
    std::string c;
    c += "base_dir = " + dir_ + "/run\n";
    c += "state_dir = " + dir_ + "/state\n";
    c += "log_path = " + dir_ + "/dovecot.log\n";
    c += "listen = " + listen_ + "\n";
    c += "protocols = pop3 imap\n";
    if (tls_ == TLS_OFF) {
        c += "ssl = no\n";
    } else {
        c += std::string("ssl = ") + (tls_ == TLS_STARTTLS ? "required" : "yes") + "\n";
        // The "<" tells Dovecot to read the value from the named file rather than take the path as
        // the value.
        c += "ssl_cert = <" + cert_file_ + "\nssl_key = <" + key_file_ + "\n";
        c += "ssl_min_protocol = TLSv1.2\n";
    }
    c += "disable_plaintext_auth = no\n";
    c += "auth_failure_delay = 0\n";
    if (!mechanisms_.empty())
        c += "auth_mechanisms = " + mechanisms_ + "\n";
    c += "mail_location = maildir:~/Maildir\n";
    if (!introspection_url_.empty()) {
        // Tokens are checked by RFC 7662 introspection; the user is the token's subject.
        const std::string conf = dir_ + "/oauth2.conf.ext";
        if (!write_file(conf,
                        "introspection_mode = post\nintrospection_url = " + introspection_url_ +
                            "\nactive_attribute = active\nactive_value = true\n"
                            "username_attribute = sub\n",
                        0644))
            return false;
        // This passdb stands before the passwd-file one and is limited to the two token
        // mechanisms, so password log-ins pass it by.
        c += "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " + conf +
             "\n}\n";
    }
    c += "namespace inbox {\n  inbox = yes\n  mailbox Trash {\n    special_use = \\Trash\n"
         "    auto = create\n  }\n}\n";
    c += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + dir_ +
         "/passwd\n}\n";
    // Users share one uid and gid; %u is replaced by the log-in name, which gives the home that
    // make_maildir() created.
    c += "userdb {\n  driver = static\n  args = uid=" + std::to_string(mail_uid_) +
         " gid=" + std::to_string(mail_gid_) + " home=" + dir_ + "/home/%u\n}\n";
    const std::string port = std::to_string(port_);
    const bool implicit = tls_ == TLS_IMPLICIT;
    // Port 0 turns a listener off. With port_ 4000 and implicit TLS, pop3 gets 0 and pop3s gets
    // 4000 with ssl = yes; otherwise pop3 gets 4000 and pop3s 0. IMAP below follows the same
    // pattern.
    c += "service pop3-login {\n  inet_listener pop3 {\n    port = " + (implicit ? "0" : port) +
         "\n  }\n  inet_listener pop3s {\n    port = " + (implicit ? port : "0") +
         (implicit ? "\n    ssl = yes" : "") + "\n  }\n";
    bool root = geteuid() == 0;
    // chroot() needs root's privileges, so the setting is emptied for an ordinary user; the other
    // two services below need the same.
    if (!root)
        c += "  chroot =\n";
    c += "}\n";
    const std::string imap_port = std::to_string(imap_port_);
    c +=
        "service imap-login {\n  inet_listener imap {\n    port = " + (implicit ? "0" : imap_port) +
        "\n  }\n  inet_listener imaps {\n    port = " + (implicit ? imap_port : "0") +
        (implicit ? "\n    ssl = yes" : "") + "\n  }\n";
    if (!root)
        c += "  chroot =\n";
    c += "}\n";
    // Mode 0 disables the socket through which Dovecot slows down repeated failed log-ins from one
    // address, a delay separate from auth_failure_delay.
    c += "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n";
    if (!root)
        c += "  chroot =\n";
    c += "}\n";
    if (root) {
        // Dovecot refuses uid 0 outright; the mail processes run as "dovecot".
        c += "first_valid_uid = 0\n";
    } else {
        // Rootless: every Dovecot process runs as the calling user.
        const passwd *pw = getpwuid(geteuid());
        const group *gr = getgrgid(getegid());
        if (!pw || !gr) {
            error_ = "cannot name the running user or group";
            return false;
        }
        c += "default_login_user = " + std::string(pw->pw_name) + "\n";
        c += "default_internal_user = " + std::string(pw->pw_name) + "\n";
        c += "default_internal_group = " + std::string(gr->gr_name) + "\n";
        // Dovecot refuses mail users below these bounds, so they are set to the caller's own ids,
        // which are also mail_uid_ and mail_gid_.
        c += "first_valid_uid = " + std::to_string(geteuid()) + "\n";
        c += "first_valid_gid = " + std::to_string(getegid()) + "\n";
    }
    return write_file(dir_ + "/dovecot.conf", c, 0644);
}

// The environment for Dovecot: ours with PATH replaced. The strings point into `environ` and
// DOVECOT_PATH, so the result is only valid until the environment changes.
static std::vector<char *> dovecot_environment()
{
    std::vector<char *> env;
    // The "=" is part of the comparison, so variables whose names merely begin with PATH are kept.
    for (char **e = environ; *e != nullptr; e++)
        if (strncmp(*e, "PATH=", 5) != 0)
            env.push_back(*e);
    env.push_back(const_cast<char *>(DOVECOT_PATH));
    env.push_back(nullptr);
    return env;
}

bool DovecotServer::launch()
{
    std::string conf = dir_ + "/dovecot.conf";
    // The environment and arguments are built before fork(), because allocating memory in the
    // child is not async-signal-safe.
    std::vector<char *> env = dovecot_environment();
    // -F keeps the master in the foreground, so the forked pid is the master's own and waitpid()
    // sees it exit.
    char *args[] = {const_cast<char *>(DOVECOT_BINARY), const_cast<char *>("-F"),
                    const_cast<char *>("-c"), conf.data(), nullptr};
    std::string err_path = dir_ + "/stderr.log";
    // Both descriptors close on exec, but the copies made by dup2() do not inherit that flag, so
    // 0, 1 and 2 stay open in Dovecot.
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (null_fd < 0 || err_fd < 0) {
        if (null_fd >= 0)
            close(null_fd);
        if (err_fd >= 0)
            close(err_fd);
        error_ = "cannot open /dev/null or the error log";
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl() took effect, no signal would come; a changed parent
        // pid reveals that case.
        if (getppid() != parent)
            _exit(127);
        dup2(null_fd, 0);
        dup2(err_fd, 1);
        dup2(err_fd, 2);
        execve(DOVECOT_BINARY, args, env.data());
        // _exit() skips the exit handlers and stdio buffers copied from the test program. The
        // parent notices the exit in wait_until_ready().
        _exit(127);
    }
    close(null_fd);
    close(err_fd);
    if (pid < 0) {
        error_ = "fork failed: " + std::string(strerror(errno));
        return false;
    }
    pid_ = pid;
    return true;
}

// On false, pid_ is -1 if the child exited by itself and still set after a timeout; the stop() in
// start() deals with both.
bool DovecotServer::wait_until_ready()
{
    for (int waited = 0; waited < READY_TIMEOUT_MS; waited += POLL_STEP_MS) {
        int status = 0;
        // Checked before the ports, so that a child already dead is not taken for ready because
        // another process answers there.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "dovecot exited at start: " + read_file(dir_ + "/stderr.log") + log_text();
            return false;
        }
        if (can_connect(listen_, port_) && can_connect(listen_, imap_port_))
            return true;
        sleep_ms(POLL_STEP_MS);
    }
    error_ = "dovecot did not accept connections in time: " + log_text();
    return false;
}

bool DovecotServer::start()
{
    if (running())
        return true;
    if (dir_.empty())
        return false;
    if (!write_passwd()) {
        error_ = "cannot write the passwd-file";
        return false;
    }
    for (int attempt = 0; attempt < START_TRIES; attempt++) {
        port_ = free_local_port();
        imap_port_ = free_local_port();
        // The first port is free again when the second is drawn, so both draws can give the same
        // number; up to ten redraws separate them.
        for (int pick = 0; pick < 10 && imap_port_ == port_; pick++)
            imap_port_ = free_local_port();
        if (port_ == 0 || imap_port_ == 0) {
            error_ = "no free port";
            return false;
        }
        // Failing to write the configuration or to fork ends start() at once; only a server that
        // does not become ready gets another attempt with new ports.
        if (!write_config() || !launch())
            return false;
        if (wait_until_ready())
            return true;
        stop();
    }
    return false;
}

void DovecotServer::stop()
{
    // The guard matters for kill(): pid -1 would signal every process the caller may signal, and 0
    // the caller's own process group.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    for (int waited = 0; waited < STOP_TIMEOUT_MS; waited += POLL_STEP_MS) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so it counts as stopped.
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            pid_ = -1;
            return;
        }
        sleep_ms(POLL_STEP_MS);
    }
    // Never SIGKILL: that would leave the master's children behind.
    fprintf(stderr, "DovecotServer: master %d did not exit after SIGTERM\n", int(pid_));
    pid_ = -1;
}

// Tells whether a child is on record, without probing it: one that exits by itself after start()
// still counts until stop() is called.
bool DovecotServer::running() const
{
    return pid_ > 0;
}

int DovecotServer::port() const
{
    return port_;
}

int DovecotServer::imap_port() const
{
    return imap_port_;
}

std::vector<std::string> DovecotServer::message_files(const std::string &user,
                                                      const std::string &folder) const
{
    std::vector<std::string> names;
    if (!find_user(user))
        return names;
    for (const char *part : {"/new", "/cur"}) {
        // INBOX is the maildir itself; other folders are subfolders with a leading dot, so "Trash"
        // gives Maildir/.Trash/new and Maildir/.Trash/cur.
        const std::string dir = maildir_of(user) + (folder.empty() ? "" : "/." + folder);
        DIR *d = opendir((dir + part).c_str());
        // A missing folder adds no names, as with Trash before the first log-in.
        if (!d)
            continue;
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir() promises no order. Names from add_message() begin with stamps of equal length, so
    // sorting restores the order of adding.
    std::sort(names.begin(), names.end());
    return names;
}

int DovecotServer::message_count(const std::string &user) const
{
    if (!find_user(user))
        return -1;
    std::string maildir = maildir_of(user);
    return count_files(maildir + "/new") + count_files(maildir + "/cur");
}

const std::string &DovecotServer::directory() const
{
    return dir_;
}

std::string DovecotServer::log_text() const
{
    return read_file(dir_ + "/dovecot.log");
}

const std::string &DovecotServer::error() const
{
    return error_;
}
