// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/password_command.h"

#include "base/secure_memory.h"
#include "session/session_events.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wordexp.h>

// Runs a program directly, with no shell between, and takes the first line it prints as a secret.
// password_command_run splits the command into words, spawn starts the program with its output
// streams on two pipes, collect reads both pipes into bounded buffers, and reap fetches the exit
// status before the outcome is judged. The pipes are read before the status is waited for, since a
// program blocked on a full pipe would not exit. The child leads a process group numbered by its
// own pid, so kill(-pid) also reaches what it started in that group.
extern char **environ;

namespace {

// How often a running command looks whether the operation was cancelled.
constexpr int CANCEL_POLL_MS = 100;
constexpr size_t STDERR_KEPT = 160;

// The monotonic clock does not jump when the system time is set, so a deadline built from it keeps
// its distance.
long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

const char *wordexp_reason(int rc)
{
    switch (rc) {
    case WRDE_BADCHAR:
        return "it holds |, &, ;, <, >, (, ), { or } outside quotes (write sh -c '...' for "
               "a shell)";
    case WRDE_CMDSUB:
        return "it holds a command substitution (write sh -c '...' for a shell)";
    case WRDE_SYNTAX:
        return "its quotes do not close";
    case WRDE_NOSPACE:
        return "memory ran out";
    default:
        return "its words cannot be read";
    }
}

// One captured stream: what was read so far, bounded.
struct Capture
{
    int fd;
    char *area;
    size_t size; // room, terminator included
    // Bytes held without the terminator, so at most size - 1.
    size_t used;
    bool overflow;
};

// Reads what is there; false at the end of the stream (or an error).
bool drain(Capture *capture)
{
    char chunk[1024];
    const ssize_t n = read(capture->fd, chunk, sizeof chunk);
    // An interrupted read is not the end of the stream: true sends collect back to poll.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    size_t take = static_cast<size_t>(n);
    // One byte stays reserved for the terminator. With size 161, used 100 and n 100, take shrinks
    // to 60 and used ends at 160. Later reads then take 0 bytes, but they still empty the pipe, so
    // a talkative program is not blocked.
    if (capture->used + take + 1 > capture->size) {
        capture->overflow = true;
        take = capture->size - 1 - capture->used;
    }
    memcpy(capture->area + capture->used, chunk, take);
    capture->used += take;
    capture->area[capture->used] = '\0';
    // The chunk may hold the password, so this stack copy is overwritten as well.
    secure_wipe(chunk, sizeof chunk);
    return true;
}

// Cuts `text` at its first line break; true when one was there.
bool cut_first_line(char *text)
{
    // For "abc\r\nxyz" n is 4: the line feed and then the carriage return become terminators,
    // leaving "abc". Without a line feed n is the whole length and the result is false, which
    // tells the caller that the line may be incomplete.
    const size_t n = strcspn(text, "\n");
    const bool ended = text[n] == '\n';
    text[n] = '\0';
    if (n > 0 && text[n - 1] == '\r')
        text[n - 1] = '\0';
    return ended;
}

void make_printable(char *text)
{
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and being
    // blanked where char is signed.
    for (char *at = text; *at; at++)
        if (static_cast<unsigned char>(*at) < 0x20)
            *at = ' ';
}

struct Child
{
    pid_t pid = -1;
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
};

void close_fd(int *fd)
{
    // Setting -1 makes a second close of the same slot harmless; the failure path in
    // password_command_run relies on that.
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// 0 on success, or the errno of what failed.
int spawn(Child *child, char *const *argv)
{
    // Close-on-exec keeps the pipe ends out of other programs started meanwhile, where a stray
    // write end would hold the stream open. The copies that dup2 makes at 1 and 2 do not carry the
    // flag.
    if (pipe2(child->out, O_CLOEXEC) != 0 || pipe2(child->err, O_CLOEXEC) != 0)
        return errno;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child->out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, child->err[1], 2);
    // Its own group, so that the time limit ends what it started too; default signals, as
    // the job thread may block some.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawnp(&child->pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must give up its write ends, or the read ends would never report the end of the
    // stream.
    close_fd(&child->out[1]);
    close_fd(&child->err[1]);
    if (rc != 0)
        child->pid = -1;
    return rc;
}

enum Ending { ENDED, TIMED_OUT, CANCELLED };

// Reads both streams until they close, the time runs out or the operation is cancelled.
Ending collect(Capture *out, Capture *err, int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    bool out_open = true;
    bool err_open = true;
    while (out_open || err_open) {
        if (!job_running())
            return CANCELLED;
        const long long left = deadline - now_ms();
        if (left <= 0)
            return TIMED_OUT;
        // poll skips a negative descriptor and leaves its revents 0, so a stream that has closed
        // no longer wakes the loop.
        pollfd fds[2] = {{out_open ? out->fd : -1, POLLIN, 0},
                         {err_open ? err->fd : -1, POLLIN, 0}};
        const int wait = left < CANCEL_POLL_MS ? static_cast<int>(left) : CANCEL_POLL_MS;
        if (poll(fds, 2, wait) < 0 && errno != EINTR)
            return TIMED_OUT;
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            out_open = drain(out);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            err_open = drain(err);
    }
    return ENDED;
}

// Waits for the child's status, bounded: a child that closed its streams yet goes on is
// killed when the time is up.
int reap(pid_t pid, int timeout_ms, bool *timed_out)
{
    const long long deadline = now_ms() + timeout_ms;
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child runs, so the loop can check the deadline and the
        // cancellation between naps of 10 ms.
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return status;
        if (got < 0 && errno != EINTR)
            return -1;
        if (now_ms() >= deadline || !job_running()) {
            *timed_out = true;
            kill(-pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait comes to an end, and it leaves no
            // zombie behind.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return status;
        }
        usleep(10000);
    }
}

} // namespace

int password_command_run(const char *command, int timeout_ms, char *secret, size_t size,
                         char *reason, size_t reason_size, bool *cancelled)
{
    *cancelled = false;
    reason[0] = '\0';
    if (size > 0)
        secret[0] = '\0';
    wordexp_t words{};
    // WRDE_NOCMD makes wordexp refuse a command substitution instead of running it.
    const int parsed = wordexp(command, &words, WRDE_NOCMD);
    if (parsed != 0 || words.we_wordc == 0) {
        snprintf(reason, reason_size, "The password command cannot be run: %s.",
                 parsed != 0 ? wordexp_reason(parsed) : "it is empty");
        // Success and WRDE_NOSPACE can leave allocated words behind; the other errors allocate
        // none.
        if (parsed == 0 || parsed == WRDE_NOSPACE)
            wordfree(&words);
        return 0;
    }
    Child child;
    const int spawned = spawn(&child, words.we_wordv);
    if (spawned != 0) {
        snprintf(reason, reason_size, "The password command \"%s\" cannot be started: %s.",
                 words.we_wordv[0], strerror(spawned));
        wordfree(&words);
        // spawn may have failed between the two pipes or after both, so all four slots are closed;
        // unused ones hold -1.
        close_fd(&child.out[0]);
        close_fd(&child.err[0]);
        close_fd(&child.out[1]);
        close_fd(&child.err[1]);
        return 0;
    }
    char program[64];
    // The later messages need the name after the words are freed; it is cut to 63 bytes.
    snprintf(program, sizeof program, "%s", words.we_wordv[0]);
    wordfree(&words);

    char out_area[PASSWORD_COMMAND_OUTPUT_MAX + 1];
    char err_area[STDERR_KEPT + 1];
    out_area[0] = err_area[0] = '\0';
    Capture out{child.out[0], out_area, sizeof out_area, 0, false};
    Capture err{child.err[0], err_area, sizeof err_area, 0, false};
    const Ending ending = collect(&out, &err, timeout_ms);
    if (ending != ENDED)
        kill(-child.pid, SIGKILL);
    bool late = false;
    // After a timeout or cancellation the group has already been killed, so a limit of 0 takes
    // reap straight to collecting the child.
    const int status = reap(child.pid, ending == ENDED ? timeout_ms : 0, &late);
    close_fd(&child.out[0]);
    close_fd(&child.err[0]);

    const bool ended_line = cut_first_line(out_area);
    cut_first_line(err_area);
    make_printable(err_area);
    const size_t length = strlen(out_area);
    int ok = 0;
    // reap sets late for a cancellation as well as for a passed deadline, so job_running() is
    // asked again to tell them apart. The time in the other message is rounded up: 1500 ms reads
    // as 2 s.
    if (ending == CANCELLED || (late && !job_running())) {
        *cancelled = true;
        snprintf(reason, reason_size, "The password command was cancelled.");
    } else if (ending == TIMED_OUT || late)
        snprintf(reason, reason_size, "The password command \"%s\" did not end within %d s.",
                 program, (timeout_ms + 999) / 1000);
    else if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        char how[48];
        // A negative status means that waitpid failed, so the status macros must not be applied to
        // it.
        if (status >= 0 && WIFSIGNALED(status))
            snprintf(how, sizeof how, "was ended by signal %d", WTERMSIG(status));
        else
            snprintf(how, sizeof how, "ended with status %d",
                     status >= 0 ? WEXITSTATUS(status) : -1);
        snprintf(reason, reason_size, "The password command \"%s\" %s%s%s.", program, how,
                 err_area[0] ? ": " : "", err_area);
    } else if (length == 0)
        snprintf(reason, reason_size, "The password command \"%s\" printed no password.", program);
    else if (length + 1 > size || (out.overflow && !ended_line))
        snprintf(reason, reason_size,
                 "The password command \"%s\" printed a first line longer than %zu bytes.", program,
                 size - 1);
    else {
        // The copy includes the terminator. Output of 9000 bytes whose first line ends at byte 20
        // still gets here: overflow counts only when the kept part holds no line feed.
        memcpy(secret, out_area, length + 1);
        ok = 1;
    }
    secure_wipe(out_area, sizeof out_area);
    if (!ok && size > 0)
        secure_wipe(secret, size);
    return ok;
}
