// A desktop of its own for end-to-end window tests: an Xvfb server on a display number it
// picks itself (-displayfd, so parallel tests never collide) and the openbox window manager on
// it, which gives windows their frames, focus and the Alt+F4 binding.
//
// Also the small process helpers those tests need: starting a program with a given
// environment, running a tool with a bound, and reading its output. Plain C++ (no Qt, no
// GoogleTest). Every wait is bounded.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class XSession
{
  public:
    XSession() = default;
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // Starts Xvfb and openbox and waits until the window manager has taken the screen.
    // `home` is the HOME (and XDG folders) the window manager gets. False on failure (error()).
    [[nodiscard]] bool start(const std::string &home);
    // Stops the window manager and the server and reaps them.
    void stop();

    [[nodiscard]] const std::string &display() const
    {
        return display_;
    }
    [[nodiscard]] const std::string &error() const
    {
        return error_;
    }

  private:
    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_; // ":<n>"
    std::string error_;
};

// Starts `argv[0]` (an absolute path) with exactly the environment `env` ("NAME=value"), its
// standard output and error going to `log_path` (appended). Returns the child's pid, or -1.
pid_t spawn_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::string &log_path);

// Waits at most `max_ms` for `pid` to end. Returns its exit status as waitpid gives it, or -1
// when it is still running then (it is left running).
int wait_program(pid_t pid, int max_ms);

// Runs `argv` with `env` to its end, killed after `max_ms`; returns what it wrote to standard
// output. `status` (may be null) gets the exit code, -1 when it was killed or could not start.
std::string run_tool(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                     int max_ms, int *status = nullptr);
