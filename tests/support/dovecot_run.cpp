// SPDX-License-Identifier: GPL-3.0-or-later
// dovecot_run: runs a throw-away Dovecot POP3 server for demos and benchmarks.
//
//     dovecot_run [--no-stdin] [--tls] USER PASSWORD [MESSAGE_FOLDER]
//
// Starts Dovecot on 127.0.0.1 at a free port with one user, whose mailbox holds the regular
// files of MESSAGE_FOLDER (in file-name order: the first file is message 1; line ends become
// CR LF). With --tls both ports speak TLS from the first byte, with certificates made for the run
// (tests/support/test_certificates.h): "CA_FILE <path>" names the CA a client must trust. Prints
// "PORT <n>" (POP3) and then "IMAP_PORT <n>" on stdout once the server accepts
// connections, then runs until
// stdin reaches its end (unless --no-stdin) or a SIGTERM/SIGINT arrives, and stops Dovecot
// cleanly. Exit status 0 after a clean run, 1 when the server could not be started, 2 on
// wrong usage.
#include "tests/support/dovecot_server.h"
#include "tests/support/test_certificates.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int)
{
    char c = 1;
    ssize_t n = write(signal_pipe[1], &c, 1);
    (void)n;
}

bool read_whole_file(const std::string &path, std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool load_folder(DovecotServer &server, const std::string &user, const std::string &folder)
{
    DIR *d = opendir(folder.c_str());
    if (!d) {
        fprintf(stderr, "dovecot_run: cannot open %s: %s\n", folder.c_str(), strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string bytes;
        if (!read_whole_file(folder + "/" + name, bytes) || !server.add_message(user, bytes)) {
            fprintf(stderr, "dovecot_run: cannot deliver %s\n", name.c_str());
            return false;
        }
    }
    return true;
}

// Waits for stdin's end (when watched) or a signal.
void wait_for_end(bool watch_stdin)
{
    char buffer[256];
    for (;;) {
        pollfd fds[2] = {{signal_pipe[0], POLLIN, 0}, {watch_stdin ? 0 : -1, POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[0].revents & POLLIN))
            return;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0 && !(n < 0 && errno == EINTR))
                return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool watch_stdin = true;
    bool tls = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; first++) {
        if (strcmp(argv[first], "--no-stdin") == 0)
            watch_stdin = false;
        else if (strcmp(argv[first], "--tls") == 0)
            tls = true;
        else
            break;
    }
    int count = argc - first;
    if (count < 2 || count > 3) {
        fprintf(stderr, "usage: dovecot_run [--no-stdin] [--tls] USER PASSWORD [MESSAGE_FOLDER]\n");
        return 2;
    }
    if (pipe2(signal_pipe, O_CLOEXEC) != 0)
        return 1;
    struct sigaction sa
    {
    };
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string user = argv[first];
    DovecotServer server;
    TestCertificates certificates;
    if (tls) {
        if (!certificates.make()) {
            fprintf(stderr, "dovecot_run: %s\n", certificates.error().c_str());
            return 1;
        }
        server.set_tls(DovecotServer::TLS_IMPLICIT, certificates.good_file(),
                       certificates.key_file());
    }
    server.add_user(user, argv[first + 1]);
    if (count == 3 && !load_folder(server, user, argv[first + 2]))
        return 1;
    if (!server.start()) {
        fprintf(stderr, "dovecot_run: %s\n", server.error().c_str());
        return 1;
    }
    if (tls)
        printf("CA_FILE %s\n", certificates.ca_file().c_str());
    printf("PORT %d\n", server.port());
    printf("IMAP_PORT %d\n", server.imap_port());
    fflush(stdout);
    wait_for_end(watch_stdin);
    server.stop();
    return 0;
}
