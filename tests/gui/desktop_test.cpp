// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a desktop of its own (Xvfb with openbox), driven with xdotool as a user
// would: what only a window manager shows (the frame's close, Alt+F4, the focus after a dialog)
// and what only a whole process shows (SIGTERM, the end of the program with help open).
//
// Each test copies the program and its help file into a fresh folder, so that its settings file
// lies beside that copy, and points the account at a scripted server that records the session
// to its end.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/item_list.h"
#include "base/texts.h"
#include "settings/record_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/script_server.h"
#include "tests/support/test_certificates.h"
#include "tests/support/x_session.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

constexpr int WAIT_MS = 15000;
const char *const MAIN_CAPTION = "^Varnok E-mail Checker - ";
// The main window's caption once the fixture's account ("Scripted" on 127.0.0.1) is listed.
const char *const LISTED_CAPTION = "^Varnok E-mail Checker - Scripted \\(127\\.0\\.0\\.1\\)$";

Lines after_listing(const Lines &lines, int count)
{
    const size_t skip = 4 + 2 * size_t(count); // CAPA, USER, PASS, STAT, LIST and TOP
    return lines.size() <= skip ? Lines() : Lines(lines.begin() + long(skip), lines.end());
}

class DesktopTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        texts_unscramble();
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/varnok-desktop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        home_ = folder_ + "/home";
        fs::create_directories(home_);
        ASSERT_TRUE(desktop_.start(home_)) << desktop_.error();
        program_ = folder_ + "/varnok-checker";
        fs::copy_file(VARNOK_PROGRAM, program_);
        fs::copy_file(VARNOK_HELP, folder_ + "/" + text_of(TEXT_HELP_FILE_NAME));
        settings_path_ = folder_ + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
    }

    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            (void)wait_program(pid_, 3000);
        }
        desktop_.stop();
        if (HasFailure()) {
            std::ifstream log(folder_ + "/program.log");
            std::cerr << "program output:\n" << log.rdbuf() << "\n";
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void write_settings(int port, int security = SECURITY_NONE,
                        int server_timeout_seconds = DEFAULT_SERVER_TIMEOUT_SECONDS,
                        const char *trusted_fingerprint = "")
    {
        Settings *settings = settings_create();
        Account *account = account_create();
        snprintf(account->description, TEXT_CAPACITY, "%s", "Scripted");
        snprintf(account->host, TEXT_CAPACITY, "%s", "127.0.0.1");
        snprintf(account->user_name, TEXT_CAPACITY, "%s", "dee");
        snprintf(account->password, TEXT_CAPACITY, "%s", "secret");
        account->port = int16_t(port);
        account->security = int16_t(security);
        snprintf(account->trusted_fingerprint, FINGERPRINT_TEXT_SIZE, "%s", trusted_fingerprint);
        ASSERT_GE(list_append(settings->accounts, account), 0);
        settings->show_about_at_start = 0;
        settings->lines_to_show = 1;
        settings->server_timeout_seconds = server_timeout_seconds;
        texts_unscramble();
        const RecordContext context{PASSWORD_KEY};
        ASSERT_EQ(settings_save(settings_path_.c_str(), settings, &context), SETTINGS_SAVED);
        settings_destroy(settings);
    }

    std::vector<std::string> env() const
    {
        return {"PATH=/usr/bin:/bin", "DISPLAY=" + desktop_.display(), "HOME=" + home_,
                "XDG_CONFIG_HOME=" + home_ + "/.config",
                "XDG_STATE_HOME=" + home_ + "/.local/state", "XDG_RUNTIME_DIR=" + home_,
                // No session bus: the keyring is not there, and nothing starts one.
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home_ + "/no-bus", "QT_QPA_PLATFORM=xcb",
                "VARNOK_MESSAGE_TABLE_LIMIT=" + std::to_string(table_limit_)};
    }

    // Starts the program and waits until its main window is up and active.
    void start_program()
    {
        pid_ = spawn_program({program_}, env(), folder_ + "/program.log");
        ASSERT_GT(pid_, 0);
        main_window_ = wait_for_window(MAIN_CAPTION);
        ASSERT_FALSE(main_window_.empty()) << "the main window did not come up";
        ASSERT_TRUE(activate(main_window_));
    }

    // The id of the first visible window whose caption matches `pattern`, or "".
    std::string wait_for_window(const std::string &pattern)
    {
        const std::string out =
            run_tool({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", pattern},
                     env(), WAIT_MS);
        return out.substr(0, out.find('\n'));
    }

    // Asks the window manager to activate `window` and waits until it is; a request that a
    // window's own late activation overtook is made again (three tries).
    bool activate(const std::string &window)
    {
        for (int attempt = 0; attempt < 3; attempt++) {
            int status = -1;
            run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", window}, env(), 3000,
                     &status);
            if (status == 0)
                return true;
        }
        return false;
    }

    // Whether a window whose caption matches `pattern` is visible now (no waiting).
    bool window_visible(const std::string &pattern)
    {
        const std::string out = run_tool(
            {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", pattern}, env(), WAIT_MS);
        return !out.empty();
    }

    // Waits until no visible window's caption matches `pattern`.
    bool wait_gone(const std::string &pattern)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (window_visible(pattern)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Sends `names` to `window` once it is active.
    void keys_to(const std::string &window, const std::vector<std::string> &names)
    {
        ASSERT_TRUE(activate(window));
        ASSERT_TRUE(wait_active(window));
        keys(names);
    }

    // Waits until `window` is the active window.
    bool wait_active(const std::string &window)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string active = run_tool({"/usr/bin/xdotool", "getactivewindow"}, env(), WAIT_MS);
            if (active.substr(0, active.find('\n')) == window)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Keys to the focused window, as typed.
    void keys(const std::vector<std::string> &names)
    {
        std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "50"};
        argv.insert(argv.end(), names.begin(), names.end());
        int status = -1;
        run_tool(argv, env(), WAIT_MS, &status);
        EXPECT_EQ(status, 0);
    }

    // Waits until the server has recorded at least `count` lines.
    static bool wait_for_lines(const ScriptServer &server, size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (server.lines().size() < count) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Waits for the program to end; true when it exited with status 0.
    bool program_ended_cleanly()
    {
        const int status = wait_program(pid_, WAIT_MS);
        if (status == -1)
            return false;
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    XSession desktop_;
    std::string folder_, home_, program_, settings_path_, main_window_;
    pid_t pid_ = -1;
    int table_limit_ = LIST_MAX_ITEMS; // the most messages the program's table takes
};

// F2 lists; the progress window has closed and the keys go to the list: Down moves to the
// second row, Delete marks it and asks, "y" answers Yes and DELE 2 goes out. Alt+F4 then closes
// the window as Exit does: QUIT, the settings written, the program ended.
TEST_F(DesktopTest, ListingThenKeysThenAltF4)
{
    ScriptServer server;
    script_listed_mailbox(server, 3, WAIT_MS);
    server.expect_line(WAIT_MS).send("+OK\r\n");     // DELE 2
    server.expect_line(WAIT_MS).send("+OK bye\r\n"); // QUIT
    server.silent(WAIT_MS);
    ASSERT_TRUE(server.start());
    write_settings(server.port());
    start_program();
    keys({"F2"});
    ASSERT_TRUE(wait_for_lines(server, 10)) << "the listing did not run";
    ASSERT_FALSE(wait_for_window(MAIN_CAPTION).empty());
    keys({"Down", "Delete"});
    const std::string question = wait_for_window("^Varnok E-mail Checker$");
    ASSERT_FALSE(question.empty()) << "no delete question";
    keys({"y"});
    ASSERT_TRUE(wait_for_lines(server, 11));
    ASSERT_TRUE(fs::remove(settings_path_));
    ASSERT_TRUE(activate(main_window_));
    keys({"alt+F4"});
    EXPECT_TRUE(program_ended_cleanly());
    ASSERT_TRUE(server.wait_finished(WAIT_MS));
    EXPECT_EQ(after_listing(server.lines(), 3), (Lines{"DELE 2\r\n", "QUIT\r\n"}));
    EXPECT_TRUE(fs::exists(settings_path_)) << "the settings were not written";
}

// SIGTERM with a mailbox open: the session gets its QUIT, the settings are written, the
// program ends normally.
TEST_F(DesktopTest, SigtermQuitsTheSessionAndWritesTheSettings)
{
    ScriptServer server;
    script_listed_mailbox(server, 2, WAIT_MS);
    server.expect_line(WAIT_MS).send("+OK bye\r\n").silent(WAIT_MS);
    ASSERT_TRUE(server.start());
    write_settings(server.port());
    start_program();
    keys({"F2"});
    ASSERT_TRUE(wait_for_lines(server, 8)) << "the listing did not run";
    ASSERT_FALSE(wait_for_window(MAIN_CAPTION).empty());
    ASSERT_TRUE(fs::remove(settings_path_));
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_TRUE(program_ended_cleanly());
    ASSERT_TRUE(server.wait_finished(WAIT_MS));
    EXPECT_EQ(after_listing(server.lines(), 2), (Lines{"QUIT\r\n"}));
    EXPECT_TRUE(fs::exists(settings_path_)) << "the settings were not written";
}

// SIGTERM while a listing waits for the server: the job is stopped without a question, the
// session still gets its QUIT, and the program ends normally.
TEST_F(DesktopTest, SigtermDuringAListingStopsTheJobAndQuits)
{
    ScriptServer server;
    server.send("+OK ready\r\n")
        .expect_line()
        .send("+OK\r\nUSER\r\nTOP\r\n.\r\n") // CAPA: no pipelining
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK logged in\r\n")
        .expect_line()
        .send("+OK 3 300\r\n")
        .expect_line()        // LIST 1, never answered
        .expect_line(WAIT_MS) // QUIT
        .send("+OK bye\r\n")
        .silent(WAIT_MS);
    ASSERT_TRUE(server.start());
    write_settings(server.port());
    start_program();
    keys({"F2"});
    ASSERT_TRUE(wait_for_lines(server, 5)) << "the listing did not start";
    ASSERT_FALSE(wait_for_window("^Connecting to mail server$").empty()) << "no progress window";
    ASSERT_TRUE(fs::remove(settings_path_));
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_TRUE(program_ended_cleanly());
    ASSERT_TRUE(server.wait_finished(WAIT_MS));
    EXPECT_EQ(server.lines().back(), "QUIT\r\n");
    EXPECT_EQ(server.lines().size(), size_t(6));
    EXPECT_TRUE(fs::exists(settings_path_)) << "the settings were not written";
}

const char *const BOX_CAPTION = "^Varnok E-mail Checker$";
const char *const PROGRESS_CAPTION = "^Connecting to mail server$";

// A box that a listing raises, answered as a user would: it is on top, no progress window
// appears over it (also after the window's show delay), it takes the key, and afterwards the
// program takes input: Alt+F4 ends it normally.
struct BoxCase
{
    const char *name;
    enum Fault { LOG_IN_REFUSED, CONNECTION_REFUSED, SILENT } fault;
    int reply_delay_ms; // how long the server waits before refusing the password
    const char *key;
};

class JobBoxTest : public DesktopTest, public ::testing::WithParamInterface<BoxCase>
{
};

TEST_P(JobBoxTest, TheBoxIsOnTopAndAnswerable)
{
    const BoxCase &c = GetParam();
    ScriptServer server;
    int port = 1; // nothing listens there
    if (c.fault == BoxCase::SILENT) {
        server.send("+OK ready\r\n").expect_line().silent(WAIT_MS); // CAPA never answered
        ASSERT_TRUE(server.start());
        port = server.port();
    } else if (c.fault == BoxCase::LOG_IN_REFUSED) {
        server.send("+OK ready\r\n")
            .expect_line()
            .send("+OK\r\nUSER\r\nTOP\r\n.\r\n") // CAPA: no pipelining
            .expect_line()
            .send("+OK\r\n")
            .expect_line()
            .pause(c.reply_delay_ms)
            .send("-ERR [AUTH] wrong password\r\n")
            .silent(WAIT_MS);
        ASSERT_TRUE(server.start());
        port = server.port();
    }
    write_settings(port, SECURITY_NONE,
                   c.fault == BoxCase::SILENT ? SERVER_TIMEOUT_MIN_SECONDS
                                              : DEFAULT_SERVER_TIMEOUT_SECONDS);
    start_program();
    keys({"F2"});
    const std::string box = wait_for_window(BOX_CAPTION);
    ASSERT_FALSE(box.empty()) << "no error box";
    // Past the progress window's show delay: it must not come up over the box.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_FALSE(window_visible(PROGRESS_CAPTION)) << "the progress window covers the box";
    ASSERT_TRUE(wait_active(box)) << "the box does not have the focus";
    keys({c.key});
    ASSERT_TRUE(wait_gone(BOX_CAPTION)) << "the box did not take " << c.key;
    EXPECT_FALSE(window_visible(PROGRESS_CAPTION));
    ASSERT_TRUE(fs::remove(settings_path_));
    keys_to(main_window_, {"alt+F4"});
    EXPECT_TRUE(program_ended_cleanly()) << "the program did not end";
    EXPECT_TRUE(fs::exists(settings_path_)) << "the settings were not written";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, JobBoxTest,
    ::testing::Values(BoxCase{"LogInRefusedAtOnceReturn", BoxCase::LOG_IN_REFUSED, 0, "Return"},
                      BoxCase{"LogInRefusedAtOnceEscape", BoxCase::LOG_IN_REFUSED, 0, "Escape"},
                      BoxCase{"LogInRefusedAtOnceCloseBox", BoxCase::LOG_IN_REFUSED, 0, "alt+F4"},
                      BoxCase{"LogInRefusedLateReturn", BoxCase::LOG_IN_REFUSED, 900, "Return"},
                      BoxCase{"LogInRefusedLateEscape", BoxCase::LOG_IN_REFUSED, 900, "Escape"},
                      BoxCase{"LogInRefusedLateCloseBox", BoxCase::LOG_IN_REFUSED, 900, "alt+F4"},
                      BoxCase{"ConnectionRefusedReturn", BoxCase::CONNECTION_REFUSED, 0, "Return"},
                      BoxCase{"ConnectionRefusedCloseBox", BoxCase::CONNECTION_REFUSED, 0,
                              "alt+F4"},
                      BoxCase{"TimedOutReturn", BoxCase::SILENT, 0, "Return"},
                      BoxCase{"TimedOutEscape", BoxCase::SILENT, 0, "Escape"}),
    [](const ::testing::TestParamInfo<BoxCase> &info) { return std::string(info.param.name); });

// A mailbox of more messages than the table takes (bounded to 2 here): the newest are listed
// and a box says the list is full, raised at once or after the progress window came up, and
// answered with each key. The listed mailbox then stays open: Alt+F4 ends it with QUIT.
struct TableFullCase
{
    const char *name;
    int reply_delay_ms; // how long the server waits before the last TOP reply
    const char *key;
};

class TableFullTest : public DesktopTest, public ::testing::WithParamInterface<TableFullCase>
{
};

TEST_P(TableFullTest, TheBoxIsAnsweredAndTheListStaysOpen)
{
    const TableFullCase &c = GetParam();
    table_limit_ = 2;
    ScriptServer server;
    server.send("+OK ready\r\n")
        .expect_line()
        .send("-ERR no CAPA here\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK logged in\r\n")
        .expect_line()
        .send("+OK 3 300\r\n");
    for (int n = 2; n <= 3; n++) {
        server.expect_line(WAIT_MS).send("+OK " + std::to_string(n) + " 100\r\n");
        server.expect_line(WAIT_MS);
        if (n == 3)
            server.pause(c.reply_delay_ms);
        server.send("+OK\r\nFrom: dee@example.org\r\nSubject: Note " + std::to_string(n) +
                    "\r\n\r\nHello.\r\n.\r\n");
    }
    server.expect_line(WAIT_MS).send("+OK bye\r\n").silent(WAIT_MS); // QUIT
    ASSERT_TRUE(server.start());
    write_settings(server.port());
    start_program();
    keys({"F2"});
    if (c.reply_delay_ms > 0) {
        ASSERT_FALSE(wait_for_window(PROGRESS_CAPTION).empty()) << "no progress window";
    }
    const std::string box = wait_for_window(BOX_CAPTION);
    ASSERT_FALSE(box.empty()) << "no box for the full list";
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // past the show delay
    EXPECT_FALSE(window_visible(PROGRESS_CAPTION)) << "the progress window covers the box";
    ASSERT_TRUE(wait_active(box)) << "the box does not have the focus";
    keys({c.key});
    ASSERT_TRUE(wait_gone(BOX_CAPTION)) << "the box did not take " << c.key;
    EXPECT_FALSE(window_visible(PROGRESS_CAPTION));
    EXPECT_FALSE(wait_for_window(LISTED_CAPTION).empty()) << "the listed mailbox did not stay";
    ASSERT_TRUE(fs::remove(settings_path_));
    keys_to(main_window_, {"alt+F4"});
    EXPECT_TRUE(program_ended_cleanly()) << "the program did not end";
    ASSERT_TRUE(server.wait_finished(WAIT_MS));
    EXPECT_EQ(after_listing(server.lines(), 2), (Lines{"QUIT\r\n"}));
    EXPECT_TRUE(fs::exists(settings_path_)) << "the settings were not written";
}

INSTANTIATE_TEST_SUITE_P(Full, TableFullTest,
                         ::testing::Values(TableFullCase{"AtOnceReturn", 0, "Return"},
                                           TableFullCase{"AtOnceEscape", 0, "Escape"},
                                           TableFullCase{"AtOnceCloseBox", 0, "alt+F4"},
                                           TableFullCase{"LateReturn", 1500, "Return"},
                                           TableFullCase{"LateEscape", 1500, "Escape"},
                                           TableFullCase{"LateCloseBox", 1500, "alt+F4"}),
                         [](const ::testing::TestParamInfo<TableFullCase> &info) {
                             return std::string(info.param.name);
                         });

// SIGTERM while a box that a listing raised is open: the program ends normally and writes its
// settings, as at any other moment.
TEST_F(DesktopTest, SigtermWithAnErrorBoxOpenEndsTheProgram)
{
    write_settings(1); // nothing listens there
    start_program();
    keys({"F2"});
    ASSERT_FALSE(wait_for_window(BOX_CAPTION).empty()) << "no error box";
    ASSERT_TRUE(fs::remove(settings_path_));
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_TRUE(program_ended_cleanly()) << "the program did not end";
    EXPECT_TRUE(fs::exists(settings_path_)) << "the settings were not written";
}

// A certificate that no one vouches for, or not the one the user trusted: the question is on
// top and answerable. Declined (Escape, Return on its default Cancel, the close box), nothing
// else is said; asked again and trusted, the mailbox is listed; Alt+F4 then ends the program
// normally.
struct CertificateCase
{
    const char *name;
    bool trusted_another; // the account trusts another certificate: this one has changed
    const char *decline_key;
};

class CertificateTest : public DesktopTest, public ::testing::WithParamInterface<CertificateCase>
{
};

TEST_P(CertificateTest, TheQuestionIsAnsweredDeclinedThenTrusted)
{
    const CertificateCase &c = GetParam();
    const std::string caption =
        c.trusted_another ? "^Certificate Changed$" : "^Certificate Not Trusted$";
    TestCertificates certificates;
    ASSERT_TRUE(certificates.make()) << certificates.error();
    DovecotServer dovecot;
    dovecot.add_user("dee", "secret");
    ASSERT_TRUE(dovecot.add_message("dee", "From: Ann <ann@example.test>\nSubject: hi\n\nx\n"));
    dovecot.set_tls(DovecotServer::TLS_IMPLICIT, certificates.unknown_ca_file(),
                    certificates.key_file());
    ASSERT_TRUE(dovecot.start()) << dovecot.error();
    const std::string another(64, 'a');
    write_settings(dovecot.port(), SECURITY_TLS, DEFAULT_SERVER_TIMEOUT_SECONDS,
                   c.trusted_another ? another.c_str() : "");
    start_program();

    keys({"F2"});
    std::string question = wait_for_window(caption);
    ASSERT_FALSE(question.empty()) << "no certificate question";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_FALSE(window_visible(PROGRESS_CAPTION)) << "the progress window covers the question";
    ASSERT_TRUE(wait_active(question));
    keys({c.decline_key});
    ASSERT_TRUE(wait_gone(caption)) << "the question did not take " << c.decline_key;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(window_visible(BOX_CAPTION)) << "declining was followed by a box";
    EXPECT_FALSE(window_visible(PROGRESS_CAPTION));

    keys_to(main_window_, {"F2"});
    question = wait_for_window(caption);
    ASSERT_FALSE(question.empty()) << "no certificate question the second time";
    ASSERT_TRUE(wait_active(question));
    keys({"alt+t"});
    ASSERT_TRUE(wait_gone(caption)) << "Trust was not taken";
    ASSERT_FALSE(wait_for_window(LISTED_CAPTION).empty())
        << "the mailbox was not listed after Trust";
    keys_to(main_window_, {"alt+F4"});
    EXPECT_TRUE(program_ended_cleanly()) << "the program did not end";
}

INSTANTIATE_TEST_SUITE_P(Certificates, CertificateTest,
                         ::testing::Values(CertificateCase{"NotTrustedEscape", false, "Escape"},
                                           CertificateCase{"NotTrustedCloseBox", false, "alt+F4"},
                                           CertificateCase{"ChangedReturn", true, "Return"},
                                           CertificateCase{"ChangedEscape", true, "Escape"}),
                         [](const ::testing::TestParamInfo<CertificateCase> &info) {
                             return std::string(info.param.name);
                         });

// The server drops the session after the listing; Remove finds it gone and asks "Connect
// again?". The question is on top and answerable. Yes (Return) lists anew and Remove goes on
// there ("No messages marked"); No (Escape) keeps the rows, and the close asks once more, as
// the session is still gone. Either way the program takes input again and Alt+F4 ends it.
class ConnectAgainTest : public DesktopTest, public ::testing::WithParamInterface<const char *>
{
  protected:
    // Answers the box that comes up next with `key`.
    void answer_box(const char *key)
    {
        const std::string box = wait_for_window(BOX_CAPTION);
        ASSERT_FALSE(box.empty()) << "no box to answer with " << key;
        ASSERT_TRUE(wait_active(box));
        EXPECT_FALSE(window_visible(PROGRESS_CAPTION)) << "the progress window covers the box";
        keys({key});
        // Another box with the same caption may follow at once: this one must go.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (visible_ids(BOX_CAPTION).find(box + "\n") != std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the box did not take " << key;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The ids of the visible windows whose caption matches `pattern`, a line each.
    std::string visible_ids(const std::string &pattern)
    {
        return run_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", pattern}, env(),
                        WAIT_MS);
    }
};

TEST_P(ConnectAgainTest, TheQuestionIsOnTopAndAnswerable)
{
    const bool again = std::string(GetParam()) == "Return";
    ScriptServer server;
    script_listed_mailbox(server, 2, WAIT_MS).hang_up();
    if (again) {
        server.next_connection();
        script_listed_mailbox(server, 2, WAIT_MS);
        server.expect_line(WAIT_MS).send("+OK bye\r\n").silent(WAIT_MS); // QUIT
    }
    ASSERT_TRUE(server.start());
    write_settings(server.port());
    start_program();
    keys({"F2"});
    ASSERT_TRUE(wait_for_lines(server, 8)) << "the listing did not run";
    ASSERT_FALSE(wait_for_window(LISTED_CAPTION).empty());
    keys_to(main_window_, {"F8"});
    answer_box(GetParam()); // Connect again?
    if (again) {
        ASSERT_TRUE(wait_for_lines(server, 16)) << "Yes did not list anew";
        answer_box("Return"); // no messages marked
    }
    keys_to(main_window_, {"alt+F4"});
    if (!again)
        answer_box("Escape"); // the session is still gone: Connect again? No
    EXPECT_TRUE(program_ended_cleanly()) << "the program did not end";
    if (again) {
        ASSERT_TRUE(server.wait_finished(WAIT_MS));
        EXPECT_EQ(server.lines().back(), "QUIT\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ConnectAgainTest, ::testing::Values("Escape", "Return"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

// The help window open, the main window closed with Alt+F4: the program ends.
TEST_F(DesktopTest, ClosingTheMainWindowWithHelpOpenEndsTheProgram)
{
    write_settings(1);
    start_program();
    keys({"F1"});
    const std::string help = wait_for_window("Help$");
    ASSERT_FALSE(help.empty()) << "no help window";
    ASSERT_TRUE(wait_active(help)); // the help window has taken the focus
    // The help window's own activation may come late (a slow build) and take the focus back:
    // the main window must stay active for a moment before Alt+F4 is meant for it.
    bool steady = false;
    for (int attempt = 0; attempt < 5 && !steady; attempt++) {
        ASSERT_TRUE(activate(main_window_));
        steady = true;
        for (int look = 0; look < 4 && steady; look++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string active = run_tool({"/usr/bin/xdotool", "getactivewindow"}, env(), WAIT_MS);
            steady = active.substr(0, active.find('\n')) == main_window_;
        }
    }
    ASSERT_TRUE(steady) << "the main window does not keep the focus";
    ASSERT_TRUE(fs::remove(settings_path_));
    keys({"alt+F4"});
    EXPECT_TRUE(program_ended_cleanly()) << "the program kept running";
    EXPECT_TRUE(fs::exists(settings_path_));
}

} // namespace
