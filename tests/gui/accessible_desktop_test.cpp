// SPDX-License-Identifier: GPL-3.0-or-later
// The real program as assistive technology and other languages meet it, on a desktop of its own
// (Xvfb, openbox, a session bus with the accessibility bus on it): its accessibility tree read
// over AT-SPI as a screen reader reads it, keys sent with xdotool, and its texts under a German
// locale.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/support/session_bus.h"
#include "tests/support/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr int WAIT_MS = 30000;
const char *const APPLICATION = "Varnok Email Checker";

// One object of the accessibility tree (see atspi_tree.py).
struct Accessible
{
    std::string window, role, name;
    bool focusable = false, showing = false, labelled = false;
    std::string parent_role;
};

std::vector<Accessible> parse_tree(const std::string &text)
{
    std::vector<Accessible> tree;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            fields.push_back(cell);
        if (fields.size() < 7)
            continue;
        tree.push_back({fields[0], fields[1], fields[2], fields[3] == "1", fields[4] == "1",
                        fields[5] == "1", fields[6]});
    }
    return tree;
}

const Accessible *find(const std::vector<Accessible> &tree, const std::string &window,
                       const std::string &role, const std::string &name)
{
    for (const Accessible &object : tree)
        if (object.window == window && object.role == role && object.name == name)
            return &object;
    return nullptr;
}

class AccessibleDesktopTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/varnok-a11y-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        home_ = folder_ + "/home";
        fs::create_directories(home_);
        fs::permissions(home_, fs::perms::owner_all);
        ASSERT_TRUE(desktop_.start(home_)) << desktop_.error();
        std::string error;
        const std::vector<std::string> bus_env = base_env();
        bus_ = session_bus_start(folder_, folder_ + "/bus", &bus_env, folder_ + "/bus.log", WAIT_MS,
                                 &bus_address_, &error);
        ASSERT_GT(bus_, 0) << error;
        // The accessibility bus, and its registry, as a desktop session starts them.
        launcher_ = spawn_program({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                                  env(), folder_ + "/launcher.log");
        ASSERT_GT(launcher_, 0);
        ASSERT_TRUE(
            session_bus_wait_for_name(bus_address_, "org.a11y.Bus", launcher_, WAIT_MS, &error))
            << error;
        // A copy with the files that come with the program, so that its settings file (none
        // yet: the first start opens Options) lies beside it.
        program_ = folder_ + "/varnok-checker";
        fs::copy_file(VARNOK_PROGRAM, program_);
        fs::copy_file(VARNOK_HELP, folder_ + "/VarnokChecker.html");
        fs::copy(VARNOK_TRANSLATIONS, folder_ + "/translations", fs::copy_options::recursive);
    }

    void TearDown() override
    {
        end_process(pid_);
        end_process(launcher_);
        end_process(bus_);
        desktop_.stop();
        if (HasFailure()) {
            std::ifstream log(folder_ + "/program.log");
            std::cerr << "program output:\n" << log.rdbuf() << "\n";
            std::cerr.clear(); // an empty log sets the stream's fail bit
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::vector<std::string> base_env() const
    {
        return {"PATH=/usr/bin:/bin",
                "DISPLAY=" + desktop_.display(),
                "HOME=" + home_,
                "XDG_CONFIG_HOME=" + home_ + "/.config",
                "XDG_CACHE_HOME=" + home_ + "/.cache",
                "XDG_STATE_HOME=" + home_ + "/.local/state",
                "XDG_RUNTIME_DIR=" + home_};
    }

    std::vector<std::string> env() const
    {
        std::vector<std::string> all = base_env();
        all.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
        all.push_back("QT_QPA_PLATFORM=xcb");
        all.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        if (!lang_.empty())
            all.push_back("LANG=" + lang_);
        return all;
    }

    void start_program(const std::string &first_window)
    {
        pid_ = spawn_program({program_}, env(), folder_ + "/program.log");
        ASSERT_GT(pid_, 0);
        window_ = wait_for_window("^" + first_window + "$");
        ASSERT_FALSE(window_.empty()) << first_window << " did not come up";
    }

    std::string wait_for_window(const std::string &pattern)
    {
        const std::string out =
            run_tool({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", pattern},
                     env(), WAIT_MS);
        return out.substr(0, out.find('\n'));
    }

    // Activates the window whose caption matches `pattern` and sends it the keys. Every visible
    // window of that caption is tried: a dialog's first native window may stand beside it.
    void keys_to(const std::string &pattern, const std::vector<std::string> &names)
    {
        ASSERT_FALSE(wait_for_window(pattern).empty()) << pattern << " is not there";
        const std::string ids = run_tool(
            {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", pattern}, env(), WAIT_MS);
        std::istringstream lines(ids);
        std::string id;
        int status = -1;
        for (int attempt = 0; attempt < 3 && status != 0; attempt++) {
            lines.clear();
            lines.seekg(0);
            while (status != 0 && std::getline(lines, id))
                run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", id}, env(), 5000,
                         &status);
        }
        ASSERT_EQ(status, 0) << pattern << " could not be activated";
        std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "80"};
        argv.insert(argv.end(), names.begin(), names.end());
        run_tool(argv, env(), WAIT_MS, &status);
        ASSERT_EQ(status, 0);
    }

    // The tree once `window` is in it.
    std::vector<Accessible> tree(const std::string &window)
    {
        int status = -1;
        const std::string out =
            run_tool({"/usr/bin/python3", VARNOK_ATSPI_TREE, APPLICATION, window}, env(),
                     WAIT_MS + 10000, &status);
        EXPECT_EQ(status, 0) << "the accessibility tree was not read";
        return parse_tree(out);
    }

    // Polls the tree until `want` holds (bounded), and returns the last tree read.
    template <typename Want>
    std::vector<Accessible> tree_when(const std::string &window, Want want)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        std::vector<Accessible> now = tree(window);
        while (!want(now) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            now = tree(window);
        }
        return now;
    }

    XSession desktop_;
    std::string folder_, home_, program_, bus_address_, window_, lang_;
    pid_t bus_ = -1, launcher_ = -1, pid_ = -1;
};

// Every control a user can reach with Tab has a name a screen reader speaks, in the main
// window, the Options dialog that the first start opens (both pages) and the account editor
// its Add button (Alt+A) opens; the fields are tied to their labels; Alt+H opens Help.
TEST_F(AccessibleDesktopTest, EveryFocusableControlHasANameAndLabelsAreTied)
{
    start_program("Options");
    keys_to("^Options$", {"alt+a"});
    const std::vector<Accessible> objects = tree("Add Account");
    ASSERT_FALSE(objects.empty());
    int focusable = 0;
    for (const Accessible &object : objects) {
        // A combo box's closed popup list is the box's own part, not a control of its own.
        if (!object.focusable || (object.role == "list" && object.parent_role == "combo box"))
            continue;
        focusable++;
        EXPECT_FALSE(object.name.empty())
            << "a " << object.role << " in \"" << object.window << "\" (in a " << object.parent_role
            << ") has no accessible name";
    }
    EXPECT_GT(focusable, 20) << "the tree holds too few controls to be the program's";
    const std::string main_window = "Varnok E-mail Checker - (Disconnected)";
    for (const char *button : {"Connect", "Close Connection", "View Email",
                               "Mark/Unmark for Delete", "Remove Marked Messages"})
        EXPECT_NE(find(objects, main_window, "push button", button), nullptr) << button;
    EXPECT_NE(find(objects, main_window, "combo box", "Account"), nullptr);
    for (const auto &[role, name] : {std::pair{"text", "Lines of message to display"},
                                     std::pair{"spin button", "Server time-out (seconds)"}}) {
        const Accessible *field = find(objects, "Options", role, name);
        ASSERT_NE(field, nullptr) << name;
        EXPECT_TRUE(field->labelled) << name << " is not tied to its label";
    }
    // Every field of the account editor is tied to its label (a closed combo box is named by
    // its choice, and its label through that tie).
    int fields = 0;
    for (const Accessible &object : objects) {
        if (object.window != "Add Account" || !object.focusable ||
            (object.role != "text" && object.role != "password text" &&
             object.role != "spin button" && object.role != "combo box"))
            continue;
        fields++;
        EXPECT_TRUE(object.labelled)
            << object.role << " \"" << object.name << "\" is not tied to its label";
    }
    EXPECT_GE(fields, 8) << "the account editor's fields were not all found";
    keys_to("^Add Account$", {"Escape"});

    // Escape closes Options, and then the About box that the first start shows after it; Alt+H
    // then opens the main window's Help menu.
    keys_to("^Options$", {"Escape"});
    keys_to("^About Varnok E-mail Checker$", {"Escape"});
    keys_to("^Varnok E-mail Checker - ", {"alt+h"});
    const auto help_open = [](const std::vector<Accessible> &now) {
        const Accessible *index = nullptr;
        for (const Accessible &object : now)
            if (object.role == "menu item" && object.name == "Index" && object.showing)
                index = &object;
        return index != nullptr;
    };
    EXPECT_TRUE(help_open(tree_when(main_window, help_open))) << "Alt+H did not open Help";
}

// Under a German locale the windows speak German: the main window's menus, the Options dialog
// and the account editor its Add button (Alt+H, "Hinzufügen") opens; the English is gone.
TEST_F(AccessibleDesktopTest, GermanLocaleShowsGermanTexts)
{
    lang_ = "de_DE.UTF-8";
    start_program("Optionen");
    keys_to("^Optionen$", {"alt+h"});
    // xdotool matches captions byte by byte: the ASCII part of "Konto hinzufügen".
    ASSERT_FALSE(wait_for_window("^Konto hinzuf").empty())
        << "Alt+H in Optionen did not open the German account editor";
    const std::vector<Accessible> objects = tree("Konto hinzufügen");
    const std::string main_window = "Varnok E-mail Checker - (Disconnected)";
    EXPECT_NE(find(objects, main_window, "menu item", "Datei"), nullptr);
    EXPECT_NE(find(objects, main_window, "menu item", "Hilfe"), nullptr);
    EXPECT_NE(find(objects, main_window, "push button", "Verbinden"), nullptr);
    EXPECT_EQ(find(objects, main_window, "menu item", "File"), nullptr);
    EXPECT_NE(find(objects, "Optionen", "page tab", "Konten"), nullptr);
    EXPECT_NE(find(objects, "Optionen", "check box", "Versteckt im Infobereich starten"), nullptr);
    EXPECT_NE(find(objects, "Konto hinzufügen", "label", "Kontobeschreibung:"), nullptr);
    EXPECT_NE(find(objects, "Konto hinzufügen", "push button", "Abbrechen"), nullptr);

    // Closing both, the first start's About box follows, in German too.
    keys_to("^Konto hinzuf", {"Escape"});
    keys_to("^Optionen$", {"Escape"});
    ASSERT_FALSE(wait_for_window("ber Varnok E-mail Checker$").empty());
    const std::vector<Accessible> about = tree("Über Varnok E-mail Checker");
    EXPECT_NE(find(about, "Über Varnok E-mail Checker", "push button", "OK"), nullptr);
    EXPECT_NE(find(about, "Über Varnok E-mail Checker", "label",
                   "Sehen Sie, was in Ihren POP3-Postfächern wartet, lesen Sie die ersten Zeilen "
                   "jeder Nachricht und löschen Sie die unerwünschten, ohne sie herunterzuladen."),
              nullptr);
}

} // namespace
