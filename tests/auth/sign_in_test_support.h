// SPDX-License-Identifier: GPL-3.0-or-later
// What the sign-in tests share: an account on 127.0.0.1, and the commands the client reported
// as shown (the progress texts), which pin what a log-in sent without its secrets.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "net/pop3_link.h"
#include "settings/settings.h"

namespace sign_in_test {

using Lines = std::vector<std::string>;

// The commands reported on this thread since the last fresh_link(), without CR LF.
inline Lines &shown_commands()
{
    thread_local Lines lines;
    return lines;
}

inline int note_command(Pop3Link *link)
{
    if (link->stage == STAGE_SENDING && link->text) {
        std::string text = link->text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        shown_commands().push_back(text);
    }
    return 0;
}

inline Pop3Link fresh_link()
{
    shown_commands().clear();
    Pop3Link link{};
    link.attempts = 1;
    link.on_progress = note_command;
    link.connect_timeout_ms = 20000;
    link.server_timeout_ms = 20000;
    return link;
}

// The shown commands from the first after the last CAPA up to STAT, which the listing sends
// right after the log-in: the log-in as the server saw it (STLS and CAPA come before).
inline Lines log_in_commands()
{
    const Lines &all = shown_commands();
    size_t from = 0;
    for (size_t i = 0; i < all.size(); i++)
        if (all[i] == "CAPA")
            from = i + 1;
    Lines out;
    for (size_t i = from; i < all.size() && all[i] != "STAT"; i++)
        out.push_back(all[i]);
    return out;
}

inline Account *local_account(int port, const char *user, const char *password, int security,
                              int method)
{
    Account *account = account_create();
    strcpy(account->host, "127.0.0.1");
    account->port = static_cast<int16_t>(port);
    strcpy(account->user_name, user);
    strcpy(account->password, password);
    account->security = static_cast<uint8_t>(security);
    account->auth_method = static_cast<uint8_t>(method);
    return account;
}

} // namespace sign_in_test
