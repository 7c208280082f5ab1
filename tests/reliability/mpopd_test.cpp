// SPDX-License-Identifier: GPL-3.0-or-later
// Interoperability with a second real POP3 server, mpopd, which offers no TOP and ends a session
// when two commands arrive in one write. The listing must log in, take TOP's "-ERR" as the end
// of the listing, and leave the session usable: QUIT still gets "+OK". The server runs on a free
// port of 127.0.0.1 with a small maildir, and is stopped and reaped after each test.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/item_list.h"
#include "base/texts.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "session/error_text.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/reliability/hostile_hook.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long the server may take to listen, and to end once asked to.
constexpr auto START_LIMIT = 5s;
constexpr auto STOP_LIMIT = 2s;
constexpr int START_ATTEMPTS = 3; // a port found free can be taken before the server binds it

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

bool accepts_connections(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

class MpopdTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        texts_unscramble();
        char pattern[] = "/tmp/varnok-mpopd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        for (const char *sub : {"cur", "new", "tmp"})
            fs::create_directories(folder_ / "maildir" / sub);
        write_message("1.eml", "From: anna@example.org\r\nSubject: first\r\n"
                               "Date: Tue, 15 Nov 1994 08:12:31 GMT\r\n\r\nbody one\r\n");
        write_message("2.eml", "From: ben@example.org\r\nSubject: second\r\n\r\nbody two\r\n");
        for (int attempt = 0; attempt < START_ATTEMPTS && pid_ <= 0; attempt++)
            start_server();
        ASSERT_GT(pid_, 0) << "mpopd did not start listening";
    }

    void TearDown() override
    {
        stop_server();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void write_message(const char *name, const char *text)
    {
        std::ofstream(folder_ / "maildir" / "new" / name, std::ios::binary) << text;
    }

    // Starts mpopd on a free port and waits, within START_LIMIT, until it listens. On failure
    // pid_ stays -1 and nothing is left running.
    void start_server()
    {
        port_ = free_port();
        if (port_ <= 0)
            return;
        const std::string port = "--port=" + std::to_string(port_);
        const std::string maildir = "--maildir=" + (folder_ / "maildir").string();
        std::vector<std::string> args = {"mpopd", "--interface=127.0.0.1", port,
                                         "--auth=alice,echo secret", maildir};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "mpopd", nullptr, nullptr, argv.data(), environ) != 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return; // it ended (the port was taken): try another
            if (accepts_connections(port_)) {
                pid_ = pid;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    void stop_server()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + STOP_LIMIT;
        while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
    }

    fs::path folder_;
    pid_t pid_ = -1;
    int port_ = -1;
    std::vector<std::string> boxes_; // what the user was told at the end of each listing

    void note_box(const Account *account, int socket, const Pop3Link &link,
                  const ListingOutcome &outcome)
    {
        ErrorBoxText words;
        if (mailbox_listing_failure(account, socket, &link, &outcome, &words))
            boxes_.push_back(words.text);
    }
};

// No TOP: the listing logs in, ends at TOP's "-ERR" with an empty table, and the session
// survives (no two commands ever went out in one write).
TEST_F(MpopdTest, ListingEndsCleanlyWithoutTop)
{
    CancelHook hook; // only its hard limit: nothing here may hang
    hook.install();
    Settings *settings = settings_create();
    settings->lines_to_show = 5;
    Account *account = account_create();
    strcpy(account->host, "127.0.0.1");
    account->port = int16_t(port_);
    strcpy(account->user_name, "alice");
    strcpy(account->password, "secret");
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);

    const auto started = std::chrono::steady_clock::now();
    Pop3Link link{};
    link.attempts = 1;
    ListingOutcome outcome{};
    const int socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
    note_box(account, socket, link, outcome);
    ASSERT_NE(socket, -1) << "log-in to mpopd failed";
    EXPECT_EQ(list_count(table), 0) << "TOP is refused, so no message is listed";
    ASSERT_EQ(boxes_.size(), size_t(1)) << "the refused TOP is reported";
    EXPECT_NE(boxes_[0].find("The listing stopped after 0 of"), std::string::npos) << boxes_[0];
    EXPECT_NE(boxes_[0].find("The server refused a command."), std::string::npos) << boxes_[0];

    // The session is still in step: LIST answers, and QUIT is accepted.
    long size = -1;
    EXPECT_EQ(pop3_list(socket, 2, &size, &link), 1);
    EXPECT_GT(size, 0);
    EXPECT_EQ(pop3_quit(socket, &link), 1);
    net_close(socket);
    EXPECT_FALSE(hook.cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    list_destroy(table);
    account_destroy(account);
    settings_destroy(settings);
}

// A wrong password: the box says the log-in was refused, and no socket stays.
TEST_F(MpopdTest, RefusedPasswordGivesTheBox)
{
    CancelHook hook;
    hook.install();
    Settings *settings = settings_create();
    Account *account = account_create();
    strcpy(account->host, "127.0.0.1");
    account->port = int16_t(port_);
    strcpy(account->user_name, "alice");
    strcpy(account->password, "wrong");
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    Pop3Link link{};
    link.attempts = 1;
    ListingOutcome outcome{};
    const int socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
    note_box(account, socket, link, outcome);
    EXPECT_EQ(socket, -1);
    ASSERT_EQ(boxes_.size(), size_t(1));
    EXPECT_NE(boxes_[0].find("The server refused the log-in."), std::string::npos) << boxes_[0];
    EXPECT_FALSE(hook.cancelled);
    list_destroy(table);
    account_destroy(account);
    settings_destroy(settings);
}

} // namespace
