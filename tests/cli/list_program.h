// varnok-list run as a child process with a home of the test's own: its exit status, standard
// output and standard error. Every wait is bounded.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramOutput
{
    int status = -1; // exit status, or -1 when it did not exit in time (it is then killed)
    std::string out;
    std::string err;
};

struct ProgramChild
{
    pid_t pid = -1;
    int out_fd = -1;
    int err_fd = -1;
};

// Starts `program` with `args` and an environment of HOME=`home`, XDG_CONFIG_HOME and
// XDG_STATE_HOME below it, Debian's default PATH and a session bus address that leads nowhere.
// pid -1 when it cannot be started.
[[nodiscard]] ProgramChild start_program(const std::string &program, const std::string &home,
                                         const std::vector<std::string> &args);

// Reads the child's output until it closes both pipes (at most `timeout_ms`), then reaps it.
[[nodiscard]] ProgramOutput finish_program(const ProgramChild &child, int timeout_ms);
