// SPDX-License-Identifier: GPL-3.0-or-later
// count_bench: runs the built varnok-list --count against one mailbox and reports what it cost.
//
//     count_bench PORT USER PASSWORD LINES
//
// Writes a settings file of one account (127.0.0.1:PORT, USER, PASSWORD in the file, no TLS)
// into a folder of its own, runs varnok-list --count --settings FILE there as a user would (a
// home of its own, no session bus), and waits for it. LINES is taken for the other clients'
// sake and not used: a count fetches no header. Prints, in the form of list_bench:
//     RESULT listed <n> with_from -1 wall_s <s> user_s <s> sys_s <s> peak_rss_kb <kb>
// listed: the number varnok-list printed; wall, CPU and peak memory are the whole process's,
// start-up included, as mpop's are. Exit status 0 when it counted, 1 otherwise.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "base/texts.h"
#include "settings/record_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

extern char **environ;

namespace {

// The longest varnok-list may take; far beyond any count, so only a hang reaches it.
constexpr int RUN_LIMIT_S = 300;

double seconds(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

double now_s()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int usage()
{
    fprintf(stderr, "usage: count_bench PORT USER PASSWORD LINES\n");
    return 2;
}

bool write_settings(const std::string &path, int port, const char *user, const char *password)
{
    Settings *settings = settings_create();
    Account *account = account_create();
    // account_create gives each text room for 199 characters.
    snprintf(account->description, 200, "%s", "Bench");
    snprintf(account->host, 200, "%s", "127.0.0.1");
    snprintf(account->user_name, 200, "%s", user);
    snprintf(account->password, 200, "%s", password);
    account->port = int16_t(uint16_t(port));
    bool ok = list_append(settings->accounts, account) != -1;
    if (!ok)
        account_destroy(account);
    const RecordContext context{PASSWORD_KEY};
    ok = ok && settings_save(path.c_str(), settings, &context) == 1;
    settings_destroy(settings);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return usage();
    const int port = atoi(argv[1]);
    if (port <= 0 || port > 65535)
        return usage();
    texts_unscramble();
    char folder_template[] = "/tmp/count-bench-XXXXXX";
    const char *folder = mkdtemp(folder_template);
    if (folder == nullptr) {
        fprintf(stderr, "count_bench: no temporary folder: %s\n", strerror(errno));
        return 1;
    }
    const std::string home = folder;
    const std::string settings_path = home + "/VarnokChecker.cfg";
    const std::string out_path = home + "/out.txt";
    if (!write_settings(settings_path, port, argv[2], argv[3])) {
        fprintf(stderr, "count_bench: the settings file could not be written\n");
        return 1;
    }

    std::vector<std::string> args = {VARNOK_LIST_PROGRAM, "--count", "--settings", settings_path};
    std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                    "XDG_STATE_HOME=" + home + "/state",
                                    "PATH=/usr/local/bin:/usr/bin:/bin",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus"};
    std::vector<char *> a, e;
    for (std::string &s : args)
        a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string &s : env)
        e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const double start = now_s();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fprintf(stderr, "count_bench: %s cannot be started: %s\n", a[0], strerror(spawned));
        return 1;
    }
    int status = 0;
    rusage usage{};
    pid_t reaped = 0;
    for (int waited_ms = 0; reaped == 0 && waited_ms < RUN_LIMIT_S * 1000; waited_ms += 1) {
        reaped = wait4(pid, &status, WNOHANG, &usage);
        if (reaped == 0)
            usleep(1000);
    }
    const double wall = now_s() - start;
    if (reaped != pid) {
        kill(pid, SIGKILL);
        (void)wait4(pid, &status, 0, &usage);
        fprintf(stderr, "count_bench: varnok-list did not end within %d s\n", RUN_LIMIT_S);
        return 1;
    }
    long counted = -1;
    if (FILE *out = fopen(out_path.c_str(), "r")) {
        if (fscanf(out, "%ld", &counted) != 1)
            counted = -1;
        fclose(out);
    }
    unlink(out_path.c_str());
    unlink(settings_path.c_str());
    (void)rmdir(home.c_str()); // varnok-list --count writes nothing there
    const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    printf("RESULT listed %ld with_from -1 wall_s %.6f user_s %.6f sys_s %.6f peak_rss_kb %ld\n",
           counted, wall, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
    if (exit_code != 0 && exit_code != 1) {
        fprintf(stderr, "count_bench: varnok-list ended with status %d\n", exit_code);
        return 1;
    }
    return counted >= 0 ? 0 : 1;
}
