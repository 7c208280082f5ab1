// SPDX-License-Identifier: GPL-3.0-or-later
// count_bench: runs the built varnok-list --count (or --new) against one mailbox and reports what
// it cost.
//
//     count_bench [--new] [--tls] PORT USER PASSWORD LINES
//
// Writes a settings file of one account (127.0.0.1:PORT, USER, PASSWORD in the file; with --tls
// TLS from the first byte, else none) into a folder of its own, runs varnok-list --count
// --settings FILE there as a user would (a home of its own, no session bus), and waits for it.
// With --new it first runs varnok-list --new --mark-seen untimed, which records every message
// as seen, and then times varnok-list --new: two sessions, the second with nothing new. The
// child's environment is made here; of the caller's it keeps only SSL_CERT_DIR (the system
// trust store's folder, which a benchmark of a test server points at a folder of its own) and
// never SSL_CERT_FILE. LINES is taken for the other clients' sake and not used. Prints, in the
// form of list_bench:
//     RESULT listed <n> with_from -1 wall_s <s> user_s <s> sys_s <s> peak_rss_kb <kb>
// listed: the count varnok-list printed, or with --new the messages it printed as new; wall,
// CPU and peak memory are the timed process's, start-up included, as mpop's are. Exit status 0
// when it counted, 1 otherwise.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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
    fprintf(stderr, "usage: count_bench [--new] [--tls] PORT USER PASSWORD LINES\n");
    return 2;
}

bool write_settings(const std::string &path, int port, const char *user, const char *password,
                    bool tls)
{
    Settings *settings = settings_create();
    Account *account = account_create();
    // account_create gives each text room for 199 characters.
    snprintf(account->description, 200, "%s", "Bench");
    snprintf(account->host, 200, "%s", "127.0.0.1");
    snprintf(account->user_name, 200, "%s", user);
    snprintf(account->password, 200, "%s", password);
    account->port = int16_t(uint16_t(port));
    account->security = tls ? SECURITY_TLS : SECURITY_NONE;
    bool ok = list_append(settings->accounts, account) != -1;
    if (!ok)
        account_destroy(account);
    const RecordContext context{PASSWORD_KEY};
    ok = ok && settings_save(path.c_str(), settings, &context) == 1;
    settings_destroy(settings);
    return ok;
}

struct Run
{
    int exit_code = -1;
    double wall = 0;
    rusage usage{};
};

// Runs varnok-list with `args` and the environment `env`, its stdout into `out_path`; false
// when it could not be started or did not end in time (then killed).
bool run_list(std::vector<std::string> args, std::vector<std::string> env,
              const std::string &out_path, Run *run)
{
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
        return false;
    }
    int status = 0;
    pid_t reaped = 0;
    for (int waited_ms = 0; reaped == 0 && waited_ms < RUN_LIMIT_S * 1000; waited_ms += 1) {
        reaped = wait4(pid, &status, WNOHANG, &run->usage);
        if (reaped == 0)
            usleep(1000);
    }
    run->wall = now_s() - start;
    if (reaped != pid) {
        kill(pid, SIGKILL);
        (void)wait4(pid, &status, 0, &run->usage);
        fprintf(stderr, "count_bench: varnok-list did not end within %d s\n", RUN_LIMIT_S);
        return false;
    }
    run->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// The count on the first line of a --count output, or the lines of a --new output.
long read_output(const std::string &path, bool lines)
{
    FILE *out = fopen(path.c_str(), "r");
    if (!out)
        return -1;
    long found = lines ? 0 : -1;
    if (lines) {
        for (int c = fgetc(out); c != EOF; c = fgetc(out))
            found += c == '\n';
    } else if (fscanf(out, "%ld", &found) != 1) {
        found = -1;
    }
    fclose(out);
    return found;
}

// Removes what a run left in `folder` (the output, the settings, the seen record and its lock
// under the state folder) and the folder; a bounded walk of at most a few levels.
void remove_tree(const std::string &folder, int depth)
{
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    for (int seen = 0; seen < 1000; seen++) {
        const dirent *entry = readdir(listing);
        if (entry == nullptr)
            break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        if (depth > 0 && entry->d_type == DT_DIR)
            remove_tree(path, depth - 1);
        else
            (void)unlink(path.c_str());
    }
    closedir(listing);
    (void)rmdir(folder.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    bool only_new = false;
    bool tls = false;
    int first = 1;
    for (; first < argc && strncmp(argv[first], "--", 2) == 0; first++) {
        if (strcmp(argv[first], "--new") == 0)
            only_new = true;
        else if (strcmp(argv[first], "--tls") == 0)
            tls = true;
        else
            return usage();
    }
    if (argc - first != 4)
        return usage();
    const int port = atoi(argv[first]);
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
    if (!write_settings(settings_path, port, argv[first + 1], argv[first + 2], tls)) {
        fprintf(stderr, "count_bench: the settings file could not be written\n");
        remove_tree(home, 0);
        return 1;
    }

    std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                    "XDG_STATE_HOME=" + home + "/state",
                                    "PATH=/usr/local/bin:/usr/bin:/bin",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus"};
    if (const char *trust_folder = getenv("SSL_CERT_DIR"))
        env.push_back(std::string("SSL_CERT_DIR=") + trust_folder);
    const std::string mode = only_new ? "--new" : "--count";
    Run run;
    bool ran = true;
    if (only_new) {
        // Exit status 0: it listed every message as new and recorded them as seen.
        ran = run_list({VARNOK_LIST_PROGRAM, "--new", "--mark-seen", "--settings", settings_path},
                       env, out_path, &run) &&
              run.exit_code == 0;
        if (!ran)
            fprintf(stderr,
                    "count_bench: the first run did not record the seen messages "
                    "(status %d)\n",
                    run.exit_code);
    }
    ran = ran &&
          run_list({VARNOK_LIST_PROGRAM, mode, "--settings", settings_path}, env, out_path, &run);
    const long counted = ran ? read_output(out_path, only_new) : -1;
    remove_tree(home, 3);
    if (!ran)
        return 1;
    printf("RESULT listed %ld with_from -1 wall_s %.6f user_s %.6f sys_s %.6f peak_rss_kb %ld\n",
           counted, run.wall, seconds(run.usage.ru_utime), seconds(run.usage.ru_stime),
           run.usage.ru_maxrss);
    if (run.exit_code != 0 && run.exit_code != 1) {
        fprintf(stderr, "count_bench: varnok-list ended with status %d\n", run.exit_code);
        return 1;
    }
    return counted >= 0 ? 0 : 1;
}
