// SPDX-License-Identifier: GPL-3.0-or-later
// One program per settings file, on a desktop of its own (Xvfb with openbox): a second start
// hands its request to the running program, whose window comes up and becomes active, and
// ends; two started together leave one running with one window; a program that died leaves
// nothing in the way; one that hangs is reported, not doubled.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/texts.h"
#include "settings/record_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr int WAIT_MS = 20000;
const char *const MAIN_CAPTION = "^Varnok E-mail Checker - ";

class InstanceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        texts_unscramble();
        char pattern[] = "/tmp/varnok-instance-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        home_ = folder_ + "/home";
        fs::create_directories(home_);
        fs::permissions(home_, fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_TRUE(desktop_.start(home_)) << desktop_.error();
        program_ = folder_ + "/varnok-checker";
        fs::copy_file(VARNOK_PROGRAM, program_);
        fs::copy_file(VARNOK_HELP, folder_ + "/" + text_of(TEXT_HELP_FILE_NAME));
        Settings *settings = settings_create();
        Account *account = account_create();
        snprintf(account->description, TEXT_CAPACITY, "%s", "Nowhere");
        snprintf(account->host, TEXT_CAPACITY, "%s", "127.0.0.1");
        ASSERT_GE(list_append(settings->accounts, account), 0);
        settings->show_about_at_start = 0;
        const RecordContext context{PASSWORD_KEY};
        const std::string path = folder_ + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
        ASSERT_EQ(settings_save(path.c_str(), settings, &context), SETTINGS_SAVED);
        settings_destroy(settings);
    }

    void TearDown() override
    {
        for (pid_t &pid : pids_)
            if (pid > 0) {
                kill(pid, SIGCONT);
                end_process(pid);
            }
        desktop_.stop();
        if (HasFailure())
            for (size_t i = 0; i < pids_.size(); i++) {
                std::ifstream log(log_of(i));
                std::cerr << "program " << i << " output:\n" << log.rdbuf() << "\n";
            }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::vector<std::string> env() const
    {
        return {"PATH=/usr/bin:/bin",
                "DISPLAY=" + desktop_.display(),
                "HOME=" + home_,
                "XDG_CONFIG_HOME=" + home_ + "/.config",
                "XDG_STATE_HOME=" + home_ + "/.local/state",
                "XDG_RUNTIME_DIR=" + home_,
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home_ + "/no-bus",
                "QT_QPA_PLATFORM=xcb"};
    }

    std::string log_of(size_t index) const
    {
        return folder_ + "/program-" + std::to_string(index) + ".log";
    }

    // Starts one more copy of the program; its index in pids_.
    size_t start()
    {
        pids_.push_back(spawn_program({program_}, env(), log_of(pids_.size())));
        EXPECT_GT(pids_.back(), 0);
        return pids_.size() - 1;
    }

    // Waits for program `index` to end; its exit status, or -1 when it still runs.
    int ended(size_t index, int max_ms)
    {
        const int status = wait_program(pids_[index], max_ms);
        if (status == -1)
            return -1;
        pids_[index] = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::vector<std::string> visible_main_windows()
    {
        std::istringstream out(
            run_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", MAIN_CAPTION}, env(),
                     WAIT_MS));
        std::vector<std::string> windows;
        for (std::string line; std::getline(out, line);)
            if (!line.empty())
                windows.push_back(line);
        return windows;
    }

    std::string wait_for_main_window()
    {
        const std::string out = run_tool(
            {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", MAIN_CAPTION},
            env(), WAIT_MS);
        return out.substr(0, out.find('\n'));
    }

    // Polls until `check` holds, for at most WAIT_MS.
    template <typename Check>
    bool wait_until(Check check)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (!check()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    std::string active_window()
    {
        const std::string out = run_tool({"/usr/bin/xdotool", "getactivewindow"}, env(), WAIT_MS);
        return out.substr(0, out.find('\n'));
    }

    XSession desktop_;
    std::string folder_, home_, program_;
    std::vector<pid_t> pids_;
};

// The window is minimised; a second start ends at once with status 0, and the first one's
// window is back on the screen and active.
TEST_F(InstanceTest, ASecondStartShowsTheFirstOnesWindowAndEnds)
{
    const size_t first = start();
    const std::string window = wait_for_main_window();
    ASSERT_FALSE(window.empty()) << "the main window did not come up";
    int status = -1;
    run_tool({"/usr/bin/xdotool", "windowminimize", "--sync", window}, env(), WAIT_MS, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(wait_until([&] { return visible_main_windows().empty(); }));

    const size_t second = start();
    EXPECT_EQ(ended(second, WAIT_MS), 0);
    EXPECT_TRUE(wait_until([&] { return visible_main_windows().size() == 1; }))
        << "the window was not shown again";
    EXPECT_TRUE(wait_until([&] { return active_window() == window; }))
        << "the window is not the active one";
    EXPECT_EQ(ended(first, 0), -1) << "the first program ended";
    EXPECT_EQ(visible_main_windows(), (std::vector<std::string>{window}));
}

// Two started at the same moment: one hands over and ends with status 0, the other runs with
// the only main window.
TEST_F(InstanceTest, TwoStartedTogetherLeaveOneRunning)
{
    const size_t a = start();
    const size_t b = start();
    int a_status = -1, b_status = -1;
    ASSERT_TRUE(wait_until([&] {
        if (a_status == -1)
            a_status = ended(a, 0);
        if (b_status == -1)
            b_status = ended(b, 0);
        return a_status != -1 || b_status != -1;
    })) << "neither start handed over";
    EXPECT_EQ(a_status == -1 ? b_status : a_status, 0);
    ASSERT_FALSE(wait_for_main_window().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a late second window
    EXPECT_EQ(visible_main_windows().size(), 1u);
    EXPECT_TRUE(a_status == -1 || b_status == -1) << "both ended";
}

// A program killed outright leaves its lock and socket behind: the next start takes them
// over and runs. One that is stopped (it holds the lock but never answers) is reported by
// the next start, which ends with status 1 and opens no window of its own.
TEST_F(InstanceTest, ADeadOneIsTakenOverAndAHungOneIsReported)
{
    const size_t killed = start();
    ASSERT_FALSE(wait_for_main_window().empty());
    ASSERT_EQ(kill(pids_[killed], SIGKILL), 0);
    ASSERT_NE(ended(killed, WAIT_MS), -1);
    ASSERT_TRUE(wait_until([&] { return visible_main_windows().empty(); }));

    const size_t next = start();
    ASSERT_FALSE(wait_for_main_window().empty()) << "the next start did not run";
    EXPECT_EQ(ended(next, 0), -1);

    ASSERT_EQ(kill(pids_[next], SIGSTOP), 0);
    const size_t blocked = start();
    EXPECT_EQ(ended(blocked, 2 * WAIT_MS), 1);
    std::ifstream log(log_of(blocked));
    std::stringstream said;
    said << log.rdbuf();
    EXPECT_NE(said.str().find("does not answer"), std::string::npos) << said.str();
    ASSERT_EQ(kill(pids_[next], SIGCONT), 0);
}

} // namespace
