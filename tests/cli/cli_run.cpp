// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/cli/cli_run.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>

#include "settings/settings.h"

// Gives the command-line tests their messages, accounts, child-process handling and output
// parsing. finish gathers what a started program writes and turns its end into a ProgramRun, whose
// status stays -1 if the program was killed. The other helpers cut up or decode that output. A
// message's Message-ID comes from a hash of its subject, so equal subjects give equal ids.
std::string message(const std::string &from, const std::string &subject, const std::string &date)
{
    return "From: " + from + "\r\nTo: erin@example.org\r\nSubject: " + subject +
           "\r\nDate: " + date + "\r\nMessage-ID: <" +
           std::to_string(std::hash<std::string>{}(subject)) + "@example.org>\r\n\r\nHello.\r\n";
}

// Watches both pipes at once: if only one were read, a child that filled the other would block and
// never end.
ProgramRun finish(pid_t pid, int out_fd, int err_fd)
{
    ProgramRun run;
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_pipes = 2;
    for (int waited = 0; open_pipes > 0 && waited < RUN_TIMEOUT_MS;) {
        int n = poll(fds, 2, 100);
        if (n == 0) {
            // Only polls that saw nothing count towards the bound, 100 ms each.
            waited += 100;
            continue;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got <= 0) {
                close(fds[i].fd);
                // poll skips a negative descriptor, so the loop goes on with the other pipe alone.
                fds[i].fd = -1;
                open_pipes--;
            } else {
                (i == 0 ? run.out : run.err).append(chunk, size_t(got));
            }
        }
    }
    for (pollfd &p : fds) {
        if (p.fd >= 0)
            close(p.fd);
    }
    int status = 0;
    // A pipe still open here means that time ran out; without the kill, waitpid could block for
    // good.
    if (open_pipes > 0)
        kill(pid, SIGKILL);
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    // Text after the last separator counts only if there is some: "a\nb\n" gives two parts. Empty
    // parts in between are kept.
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string parse_json(const std::string &text, const std::string &folder)
{
    std::string input = folder + "/input.json";
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // Python reads it.
    std::ofstream(input, std::ios::binary) << text;
    std::string command = "/usr/bin/python3 -c 'import json,sys; "
                          "print(json.dumps(json.load(open(sys.argv[1])), sort_keys=True, "
                          "ensure_ascii=False))' " +
                          input;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string out;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, got);
    return pclose(pipe) == 0 ? out : "";
}

Account *make_account(const char *description, int port, const char *user, const char *password)
{
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "%s", description);
    snprintf(account->host, TEXT_CAPACITY, "%s", "127.0.0.1");
    // Keeps the low 16 bits, so port 40000 is stored as -25536.
    account->port = int16_t(port);
    snprintf(account->user_name, TEXT_CAPACITY, "%s", user);
    snprintf(account->password, TEXT_CAPACITY, "%s", password);
    return account;
}
