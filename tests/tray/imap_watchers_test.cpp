// SPDX-License-Identifier: GPL-3.0-or-later
// The tray's IMAP watches: the pauses between attempts grow and stay bounded, and a watch
// that keeps failing ends at once when asked, whatever pause it is in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/imap_watchers.h"
#include "settings/settings.h"

namespace {

TEST(ImapWatchers, PausesDoubleUpToTheirBound)
{
    const ImapWatchBackoff backoff{1000, 60000};
    const struct
    {
        int failures;
        int pause_ms;
    } cases[] = {{1, 1000}, {2, 2000}, {3, 4000}, {6, 32000}, {7, 60000}, {1000, 60000}};
    for (const auto &c : cases)
        EXPECT_EQ(ImapWatchers::PauseMs(backoff, c.failures), c.pause_ms) << c.failures;
}

// A port of this machine where nothing listens: bound, never listened on.
int closed_port(int *fd)
{
    *fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (*fd < 0 || bind(*fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(*fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

TEST(ImapWatchers, AFailingWatchEndsAtOnceInItsPause)
{
    int fd = -1;
    const int port = closed_port(&fd);
    ASSERT_GT(port, 0);
    Account *account = account_create();
    strcpy(account->host, "127.0.0.1");
    strcpy(account->user_name, "nobody");
    account->port = int16_t(port);
    account->protocol = PROTOCOL_IMAP;
    {
        // The connection is refused at once; the pause after it would last a minute.
        ImapWatchers watchers(1000, ImapWatchBackoff{60000, 60000});
        watchers.Watch("a", account, ImapWatchers::IdentityOf(account), 5, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(watchers.Keys(), std::vector<std::string>{"a"});
        const auto before = std::chrono::steady_clock::now();
        watchers.Unwatch("a");
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_TRUE(watchers.Keys().empty());
    }
    account_destroy(account);
    close(fd);
}

} // namespace
