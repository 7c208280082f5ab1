// SPDX-License-Identifier: GPL-3.0-or-later
// Paths beside the program, the browser command's building and splitting, and the registry's
// browser key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "win/browser.h"
#include "win/exe_path.h"
#include "win/registry.h"

namespace {

// The paths are std::string because one case builds its folder name at run time.
struct PathCase
{
    const char *what;
    std::string exe;
    const char *name;
    std::string expected;
};

// Both kinds of slash and a drive's colon end the folder part of the name, so "D:Y.INI" gives
// "Y.INI" and "a/b\c/help.html" gives "help.html". The rest is put behind the executable's folder.
TEST(PathBesideExe, TakesOnlyTheFilePartOfTheName)
{
    // Longer than the 4096 bytes of PATH_MAX on Linux, so a fixed path buffer would show. The
    // folder need not exist, as only strings are compared.
    const std::string long_dir = "/opt/" + std::string(5000, 'd') + "/bin/";
    const std::vector<PathCase> cases = {
        {"plain name", "/opt/varnok/bin/varnok", "VarnokChecker.cfg",
         "/opt/varnok/bin/VarnokChecker.cfg"},
        {"Windows drive and directory", "/opt/varnok/bin/varnok", "D:\\X\\Y.INI",
         "/opt/varnok/bin/Y.INI"},
        {"drive without directory", "/opt/varnok/bin/varnok", "D:Y.INI", "/opt/varnok/bin/Y.INI"},
        {"POSIX directory", "/opt/varnok/bin/varnok", "/etc/other/x.cfg", "/opt/varnok/bin/x.cfg"},
        {"mixed separators", "/opt/varnok/bin/varnok", "a/b\\c/help.html",
         "/opt/varnok/bin/help.html"},
        {"no extension", "/opt/varnok/bin/varnok", "README", "/opt/varnok/bin/README"},
        {"two dots", "/opt/varnok/bin/varnok", "x.tar.gz", "/opt/varnok/bin/x.tar.gz"},
        {"executable with extension", "/opt/v/PROG.EXE", "X.HLP", "/opt/v/X.HLP"},
        {"executable at the root", "/varnok", "a.cfg", "/a.cfg"},
        {"directory of thousands of characters", long_dir + "varnok", "VarnokChecker.cfg",
         long_dir + "VarnokChecker.cfg"},
    };
    for (const PathCase &c : cases) {
        SetExePathOverride(c.exe.c_str());
        EXPECT_EQ(PathBesideExe(c.name), c.expected) << c.what << ": " << c.name;
    }
    // The override is shared by the whole process and would reach the tests that follow.
    SetExePathOverride(nullptr);
}

TEST(PathBesideExe, UsesTheRealExecutableAndSetsHelpPath)
{
    SetExePathOverride(nullptr);
    // On Linux this link leads to the running test program, which gives the expected folder
    // independently of PathBesideExe.
    std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    std::string expected = (exe.parent_path() / "VarnokChecker.html").string();
    EXPECT_EQ(PathBesideExe("C:\\HELP\\VarnokChecker.html"), expected);
    SetHelpPath("VarnokChecker.html");
    EXPECT_EQ(HelpPath(), expected);
}

struct CommandCase
{
    const char *what;
    const char *browser_template;
    const char *expected;
};

// A "-" or "%" forms a pair with the character after it. If that is "1" or "h", the address goes
// in and the command ends there, so a closing quote or " tail" is lost; other pairs vanish. In
// "a%2b-xc %1" the pairs "%2" and "-x" drop out, leaving "abc " and then the address.
TEST(BuildBrowserCommand, WalksTheTemplate)
{
    // The address has a "%41" of its own, which must come through untouched: the walk covers the
    // template, not what is inserted.
    const char *address = "http://127.0.0.1/a?b=1&c=%41";
    const std::vector<CommandCase> cases = {
        {"minus h ends the command", "C:\\WEB\\BROWSE.EXE -h \"%1\"",
         "C:\\WEB\\BROWSE.EXE http://127.0.0.1/a?b=1&c=%41"},
        {"quoted placeholder keeps its opening quote only", "\"C:\\WEB\\BROWSE.EXE\" \"%1\"",
         "\"C:\\WEB\\BROWSE.EXE\" \"http://127.0.0.1/a?b=1&c=%41"},
        {"switch without placeholder loses its minus and first letter",
         "\"C:\\WEB\\BROWSE.EXE\" -nohome", "\"C:\\WEB\\BROWSE.EXE\" ohome"},
        {"percent h", "browse %h tail", "browse http://127.0.0.1/a?b=1&c=%41"},
        {"minus 1", "browse -1", "browse http://127.0.0.1/a?b=1&c=%41"},
        {"other pairs are dropped", "a%2b-xc %1", "abc http://127.0.0.1/a?b=1&c=%41"},
        {"percent percent is dropped as a pair", "a%%1", "a1"},
        {"ends in percent", "browse %", "browse "},
        {"ends in minus", "browse -", "browse "},
        {"no placeholder", "browse", "browse"},
        {"empty template", "", ""},
    };
    for (const CommandCase &c : cases) {
        char out[BROWSER_COMMAND_SIZE];
        EXPECT_TRUE(BuildBrowserCommand(out, sizeof out, c.browser_template, address)) << c.what;
        EXPECT_STREQ(out, c.expected) << c.what << ": " << c.browser_template;
    }
}

TEST(BuildBrowserCommand, StaysInsideItsBuffer)
{
    // A long template and the address fill the buffer exactly, or overflow it by one.
    std::string templ(BROWSER_TEMPLATE_SIZE - 4, 'T');
    // The template is now BROWSER_TEMPLATE_SIZE - 1 characters long. Without its "%1",
    // BROWSER_TEMPLATE_SIZE - 3 of them reach the command.
    templ += " %1";
    // Fills what is left after those characters, less one byte for the closing NUL.
    std::string address(BROWSER_COMMAND_SIZE - 1 - (BROWSER_TEMPLATE_SIZE - 3), 'a');
    // The 16 bytes beyond the size passed on are guards: a write past the end would change a "#".
    std::vector<char> out(BROWSER_COMMAND_SIZE + 16, '#');
    EXPECT_TRUE(
        BuildBrowserCommand(out.data(), BROWSER_COMMAND_SIZE, templ.c_str(), address.c_str()));
    EXPECT_EQ(strlen(out.data()), BROWSER_COMMAND_SIZE - 1);

    // One character too many: the call must report failure, yet leave a terminated string that
    // fills the buffer.
    address += 'b';
    std::fill(out.begin(), out.end(), '#');
    EXPECT_FALSE(
        BuildBrowserCommand(out.data(), BROWSER_COMMAND_SIZE, templ.c_str(), address.c_str()));
    EXPECT_EQ(strlen(out.data()), BROWSER_COMMAND_SIZE - 1);
    EXPECT_EQ(out[BROWSER_COMMAND_SIZE], '#') << "wrote past the buffer";

    // Room for the NUL alone, so even a one-letter template fails.
    char tiny[1] = {'#'};
    EXPECT_FALSE(BuildBrowserCommand(tiny, sizeof tiny, "x", ""));
    EXPECT_EQ(tiny[0], '\0');
}

// The command field is a finished command line in SplitCommandLine's test, and a template in
// AnyAddressStaysOneArgument.
struct SplitCase
{
    const char *what;
    const char *command;
    std::vector<std::string> expected;
};

// Quotes group and are removed, but do not end an argument: a"b c"d e gives "ab cd" and "e". An
// empty pair of quotes still counts as an argument, while blanks alone give none. Backslashes are
// ordinary characters, even doubled or at the end.
TEST(SplitCommandLine, FollowsTheWindowsRules)
{
    const std::vector<SplitCase> cases = {
        {"blanks and tabs separate", "a b\t c  ", {"a", "b", "c"}},
        {"quotes group", "\"C:\\Program Files\\b.exe\" x", {"C:\\Program Files\\b.exe", "x"}},
        {"unclosed quote runs to the end",
         "\"/usr/bin/gio\" open \"http://x/a b; c",
         {"/usr/bin/gio", "open", "http://x/a b; c"}},
        {"stretches join", "a\"b c\"d e", {"ab cd", "e"}},
        {"empty quotes give an empty argument", "x \"\" y", {"x", "", "y"}},
        {"backslashes stay", "a\\\\b c\\", {"a\\\\b", "c\\"}},
        {"only blanks", " \t ", {}},
        {"empty", "", {}},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(SplitCommandLine(c.command), c.expected) << c.what << ": " << c.command;
}

TEST(BuildBrowserCommand, AnyAddressStaysOneArgument)
{
    // Holds the three characters that could split or close an argument: the quote must become %22,
    // the blank %20 and the tab %09.
    const char *address = "http://x.example/a\"b c\td?q=\"\"";
    const std::string encoded = "http://x.example/a%22b%20c%09d?q=%22%22";
    const std::vector<SplitCase> cases = {
        {"open quote before the placeholder",
         "\"/usr/bin/gio\" open \"%1",
         {"/usr/bin/gio", "open", encoded}},
        {"bare placeholder", "/usr/bin/gio open %1", {"/usr/bin/gio", "open", encoded}},
        {"minus h", "browse -h \"%1\"", {"browse", encoded}},
        {"quoted stretch before", "a\"b\" %1", {"ab", encoded}},
    };
    for (const SplitCase &c : cases) {
        char out[BROWSER_COMMAND_SIZE];
        ASSERT_TRUE(BuildBrowserCommand(out, sizeof out, c.command, address)) << c.what;
        // Splitting the built command must give the encoded address as one last argument, whether
        // the template left a quote open before it or not.
        EXPECT_EQ(SplitCommandLine(out), c.expected) << c.what << ": " << out;
    }
}

// A directory of executables of the test's own, for the registry's walk over PATH.
class RegistryPath : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array. The name has no "-"
        // or "%", which the template walk would drop from paths below it.
        char pattern[] = "/tmp/varnokwinXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const char *path = getenv("PATH");
        // Copied, because a later setenv or unsetenv may invalidate what getenv returned.
        saved_path = path != nullptr ? path : "";
        // With an override in force, the tests would not reach the search over PATH.
        SetBrowserTemplateOverride(false, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so a changed or unset PATH does not reach
        // other tests.
        setenv("PATH", saved_path.c_str(), 1);
        std::filesystem::remove_all(dir);
    }
    std::string make_file(const std::string &subdir, const char *name, mode_t mode)
    {
        std::filesystem::create_directories(dir + "/" + subdir);
        std::string path = dir + "/" + subdir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n";
        // Sets the exact mode; the stream creates the file without execute permission.
        chmod(path.c_str(), mode);
        return path;
    }
    std::string dir;
    std::string saved_path;
};

TEST_F(RegistryPath, FindsTheOpenerOnPath)
{
    make_file("first", "gio", 0644); // not executable: passed over
    make_file("with-dash", "gio", 0755);
    std::string found = make_file("second", "gio", 0755);
    make_file("third", "kioclient5", 0755);
    // The entries before "second" must give no result: "relative" is no absolute folder, "first"
    // holds a file that cannot be executed, "with-dash" has a "-" that the template walk would
    // drop, and "::" makes an empty entry. "third" comes too late.
    std::string path =
        "relative:" + dir + "/first:" + dir + "/with-dash::" + dir + "/second:" + dir + "/third";
    setenv("PATH", path.c_str(), 1);
    char out[BROWSER_TEMPLATE_SIZE];
    ASSERT_TRUE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out));
    // The quote before %1 stays open on purpose: the walk drops whatever follows the placeholder,
    // and splitting lets an unclosed quote run to the end.
    EXPECT_EQ(std::string(out), "\"" + found + "\" open \"%1");

    setenv("PATH", (dir + "/third").c_str(), 1);
    ASSERT_TRUE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out));
    EXPECT_EQ(std::string(out), "\"" + dir + "/third/kioclient5\" exec \"%1");
}

TEST_F(RegistryPath, FailsWithoutOpenerOrForOtherKeys)
{
    make_file("bin", "xdg-open", 0755); // its name cannot pass the template walk
    setenv("PATH", (dir + "/bin").c_str(), 1);
    // The marker is checked at the end: none of the failing calls may write to the buffer.
    char out[BROWSER_TEMPLATE_SIZE] = "untouched";
    EXPECT_FALSE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out));
    unsetenv("PATH");
    EXPECT_FALSE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out));

    // A value is now available, so the next two failures come from the key and the root alone.
    SetBrowserTemplateOverride(true, "browse %1");
    EXPECT_FALSE(
        ReadRegistryText(HKEY_CLASSES_ROOT, "https\\shell\\open\\command", out, sizeof out));
    EXPECT_FALSE(ReadRegistryText(HKEY_CLASSES_ROOT + 1, BROWSER_COMMAND_KEY, out, sizeof out));
    // True with a null template stands for a registry without the value.
    SetBrowserTemplateOverride(true, nullptr);
    EXPECT_FALSE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out));
    EXPECT_STREQ(out, "untouched");
    SetBrowserTemplateOverride(false, nullptr);
}

// With only xdg-open on PATH, the template names the program's own opener beside it, when it is
// there and its path can pass the walk.
TEST_F(RegistryPath, OnlyXdgOpenGoesThroughTheOwnOpener)
{
    make_file("bin", "xdg-open", 0755);
    setenv("PATH", (dir + "/bin").c_str(), 1);
    // The program itself is not created, and the "-" in its file name does no harm, since just its
    // folder goes into the opener's path.
    SetExePathOverride((dir + "/prog/varnok-checker").c_str());
    char out[BROWSER_TEMPLATE_SIZE];
    EXPECT_FALSE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out))
        << "no opener of our own beside the program";

    std::string own = make_file("prog", "varnokopen", 0755);
    ASSERT_TRUE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out));
    EXPECT_EQ(std::string(out), "\"" + own + "\" \"%1");
    char command[BROWSER_COMMAND_SIZE];
    // Follows the template through both later steps: the opener and the address must come out as
    // exactly two arguments.
    ASSERT_TRUE(BuildBrowserCommand(command, sizeof command, out, "https://a.example/?q=1"));
    EXPECT_EQ(SplitCommandLine(command), (std::vector<std::string>{own, "https://a.example/?q=1"}));

    make_file("my-prog", "varnokopen", 0755); // a "-" in its path would not pass the walk
    SetExePathOverride((dir + "/my-prog/varnok-checker").c_str());
    EXPECT_FALSE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out));

    unsetenv("PATH"); // no xdg-open
    // The opener in "prog" worked before; without xdg-open on PATH it must not be offered.
    SetExePathOverride((dir + "/prog/varnok-checker").c_str());
    EXPECT_FALSE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out));
    SetExePathOverride(nullptr);
}

TEST_F(RegistryPath, ValueMustFitItsRoom)
{
    // With its NUL this fills the buffer exactly. One character more must make the read fail
    // rather than give a shortened template.
    std::string fits(BROWSER_TEMPLATE_SIZE - 1, 'x');
    SetBrowserTemplateOverride(true, fits.c_str());
    char out[BROWSER_TEMPLATE_SIZE];
    EXPECT_TRUE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out));
    EXPECT_EQ(std::string(out), fits);
    std::string too_long(BROWSER_TEMPLATE_SIZE, 'x');
    SetBrowserTemplateOverride(true, too_long.c_str());
    EXPECT_FALSE(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, out, sizeof out));
    SetBrowserTemplateOverride(false, nullptr);
}

} // namespace
