// SPDX-License-Identifier: GPL-3.0-or-later
// varnok-list's exit statuses as scripts read them (its manual page): 0 listed, 1 nothing new,
// 2 any error, the usage errors included, with the reason on standard error and, for
// --count, nothing on standard output.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/texts.h"
#include "settings/record_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/cli/cli_run.h"
#include "tests/settings/temp_folder.h"
#include "tests/support/script_server.h"

namespace {

// A port on 127.0.0.1 where nothing listens: bound by the kernel's choice, then closed.
int closed_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

struct Row
{
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *out; // standard output exactly, or nullptr for "anything"
    const char *err; // a part of standard error
};

// One session with an empty mailbox: CAPA refused, USER and PASS taken, STAT 0, QUIT.
void script_empty_mailbox(ScriptServer *server)
{
    server->send("+OK ready\r\n")
        .expect_line()
        .send("-ERR no CAPA\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK 0 0\r\n")
        .expect_line()
        .send("+OK bye\r\n");
}

} // namespace

TEST(CliExitStatus, UsageAndErrorsExitTwoAndCountPrintsNothing)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    texts_unscramble();
    const std::string path = folder.path() + "/VarnokChecker.cfg";
    const int port = closed_port();
    ASSERT_GT(port, 0);
    // The empty mailbox answers twice: counted alone, then beside a failing account.
    ScriptServer server;
    script_empty_mailbox(&server);
    script_empty_mailbox(&server.next_connection());
    ASSERT_TRUE(server.start());
    Settings *settings = settings_create();
    list_append(settings->accounts, make_account("Empty", server.port(), "erin", "pw-erin-77"));
    list_append(settings->accounts, make_account("Closed", port, "erin", "pw-erin-77"));
    list_append(settings->accounts, make_account("Shut", port, "fred", "pw-fred-88"));
    const RecordContext context{PASSWORD_KEY};
    ASSERT_EQ(settings_save(path.c_str(), settings, &context), 1);
    settings_destroy(settings);

    const Row rows[] = {
        {"an unknown option", {"--bogus"}, 2, "", "Unknown option 'bogus'"},
        {"an unknown short option", {"-x"}, 2, "", "'x'"},
        {"an option without its value", {"--format"}, 2, "", "--format"},
        {"an unknown format", {"--format", "xml"}, 2, "", "unknown format"},
        {"--all beside an account name", {"--all", "Closed"}, 2, "", "--all"},
        {"an unknown option beside --count", {"--count", "--bogus"}, 2, "", "'bogus'"},
        {"an unknown account, counted", {"--count", "Nowhere"}, 2, "", "\"Nowhere\""},
        {"a server that cannot be reached, counted", {"--count", "Closed"}, 2, "", "127.0.0.1"},
        {"every account failing, counted", {"--count", "Closed", "Shut"}, 2, "", "127.0.0.1"},
        {"a server that cannot be reached, listed", {"Closed"}, 2, nullptr, "127.0.0.1"},
        {"an empty mailbox, counted", {"--count", "Empty"}, 1, "0\n", ""},
        {"an empty mailbox beside a failing account, counted",
         {"--count", "Empty", "Closed"},
         2,
         "",
         "127.0.0.1"},
        {"--help", {"--help"}, 0, nullptr, ""},
        {"--version", {"--version"}, 0, "varnok-list " VARNOK_VERSION "\n", ""},
    };
    for (const Row &row : rows) {
        std::vector<std::string> args = {"--settings", path};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const ProgramRun run = VarnokList(folder.path()).run(args);
        EXPECT_EQ(run.status, row.status) << row.name << "\n" << run.err;
        if (row.out != nullptr) {
            EXPECT_EQ(run.out, row.out) << row.name;
        }
        EXPECT_NE(run.err.find(row.err), std::string::npos)
            << row.name << "\nstandard error: " << run.err;
        if (row.status == 2) {
            EXPECT_EQ(run.err.rfind("varnok-list: ", 0), 0u) << row.name << "\n" << run.err;
        }
    }
}
