// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the browser: the arguments a template and an address give, no shell in between,
// the failures, and no zombie left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "win/browser.h"
#include "win/registry.h"

namespace {

using namespace std::chrono_literals;

// A temporary folder, the current directory while the test runs, with a recorder script that
// stands in for the browser: it writes its arguments, each ended by a NUL, to "argv".
class Launch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // No "-" or "%" in the folder's name: the template walk would drop them.
        char pattern[] = "/tmp/varnoklaunchXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        recorder = dir + "/recorder";
        std::ofstream(recorder) << "#!/bin/sh\n"
                                   "printf '%s\\0' \"$0\" \"$@\" > \"" +
                                       dir +
                                       "/argv.part\"\n"
                                       "mv \""
                                << dir << "/argv.part\" \"" << dir << "/argv\"\n";
        ASSERT_EQ(chmod(recorder.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        SetBrowserTemplateOverride(false, nullptr);
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }

    // The arguments the recorder got, once it has written them (waits at most 10 s).
    std::vector<std::string> recorded()
    {
        std::string path = dir + "/argv";
        for (int i = 0; i < 1000 && !std::filesystem::exists(path); i++)
            std::this_thread::sleep_for(10ms);
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> arguments;
        std::string text = all.str(), argument;
        for (char c : text) {
            if (c == '\0') {
                arguments.push_back(argument);
                argument.clear();
            } else {
                argument += c;
            }
        }
        std::filesystem::remove(path);
        return arguments;
    }

    std::string dir;
    std::string recorder;
    std::filesystem::path old_cwd;
};

// Children of this process that have ended but were not waited for.
int zombie_children()
{
    int zombies = 0;
    std::string parent = std::to_string(getpid());
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (name) state ppid ...: the name may hold blanks, so read after the last ')'.
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == parent && state == "Z")
            zombies++;
    }
    return zombies;
}

struct LaunchCase
{
    const char *what;
    const char *address;
    std::vector<std::string> arguments; // after the program itself
};

TEST_F(Launch, ArgumentsArriveAsSplitAndNothingElseRuns)
{
    std::string templ = "\"" + recorder + "\" one \"two words\" \"%1\"";
    SetBrowserTemplateOverride(true, templ.c_str());
    const std::vector<LaunchCase> cases = {
        {"plain address",
         "https://varnok.example/checker",
         {"one", "two words", "https://varnok.example/checker"}},
        // Blanks and quotes go in percent-encoded, so the address stays one argument.
        {"semicolon", "http://x/;touch PWNED", {"one", "two words", "http://x/;touch%20PWNED"}},
        {"command substitution", "$(touch PWNED)", {"one", "two words", "$(touch%20PWNED)"}},
        {"backquotes and pipes",
         "`touch PWNED`|touch PWNED&&touch PWNED",
         {"one", "two words", "`touch%20PWNED`|touch%20PWNED&&touch%20PWNED"}},
        {"a quote cannot close the stretch",
         "http://x/\"; touch PWNED; \"",
         {"one", "two words", "http://x/%22;%20touch%20PWNED;%20%22"}},
    };
    for (const LaunchCase &c : cases) {
        ASSERT_TRUE(LaunchBrowser(c.address)) << c.what;
        std::vector<std::string> expected = {recorder};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(recorded(), expected) << c.what << ": " << c.address;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/PWNED"));

    // The recorders have ended; each must have been waited for.
    int zombies = zombie_children();
    for (int i = 0; i < 500 && zombies > 0; i++) {
        std::this_thread::sleep_for(10ms);
        zombies = zombie_children();
    }
    EXPECT_EQ(zombies, 0);
}

TEST_F(Launch, TemplateWithoutPlaceholderStartsWithoutAddress)
{
    std::string templ = "\"" + recorder + "\" -nohome";
    SetBrowserTemplateOverride(true, templ.c_str());
    ASSERT_TRUE(LaunchBrowser("https://varnok.example"));
    EXPECT_EQ(recorded(), (std::vector<std::string>{recorder, "ohome"}));
}

TEST_F(Launch, FailsWhenNothingCanStart)
{
    SetBrowserTemplateOverride(true, nullptr);
    EXPECT_FALSE(LaunchBrowser("https://varnok.example")) << "no template";

    std::string missing = "\"" + dir + "/nothing\" \"%1";
    SetBrowserTemplateOverride(true, missing.c_str());
    EXPECT_FALSE(LaunchBrowser("https://varnok.example")) << "no such program";

    SetBrowserTemplateOverride(true, "  \"\" %1");
    EXPECT_FALSE(LaunchBrowser("https://varnok.example")) << "empty program name";

    std::string templ = "\"" + recorder + "\" \"%1";
    SetBrowserTemplateOverride(true, templ.c_str());
    std::string too_long = "https://varnok.example/" + std::string(BROWSER_COMMAND_SIZE, 'a');
    EXPECT_FALSE(LaunchBrowser(too_long.c_str())) << "a cut address would open another page";
    EXPECT_FALSE(std::filesystem::exists(dir + "/argv"));
}

} // namespace
