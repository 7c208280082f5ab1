// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/imap_folders.h"

#include <cstring>
#include <strings.h>

#include "imap/imap_session.h"
#include "session/account_sign_in.h"
#include "settings/settings.h"

namespace {

constexpr size_t LIST_BUFFER_SIZE = 16384;
// A LIST answer carries no literal but a folder name that needs one.
constexpr size_t NAME_LITERAL_MAX = 4096;
// The most folders kept: far more than anyone picks from.
constexpr size_t FOLDERS_MAX = 10000;

// `special` takes its spelling from this table. A use added here also needs its words in
// imap_folder_label, or the label shows the bare name.
const char *const SPECIAL_USES[] = {"\\All",       "\\Archive", "\\Drafts", "\\Flagged",
                                    "\\Important", "\\Junk",    "\\Sent",   "\\Trash"};

// Adds one folder for each usable LIST answer. Answers it cannot use return 1 as well, so one odd
// folder does not end the listing.
int untagged_of_list(ImapClient *client, void *context)
{
    auto *folders = static_cast<std::vector<ImapFolder> *>(context);
    const ImapResponse *r = client->response;
    if (!imap_span_is(r, r->name, "LIST") || r->count < 1 || r->items[0].kind != IMAP_ITEM_LIST)
        return 1;
    // "* LIST (flags) delimiter name"
    const int32_t flags_end = r->items[0].end;
    // `flags_end` is the index of the delimiter and the name comes right after it. With two flags
    // the list ends at 3, the delimiter is item 3 and the name item 4, so at least five items are
    // needed.
    if (flags_end + 1 >= r->count || folders->size() >= FOLDERS_MAX)
        return 1;
    ImapFolder folder{"", "", true};
    for (int32_t i = 1; i < flags_end; i++) {
        if (imap_item_is(r, &r->items[i], "\\Noselect") ||
            imap_item_is(r, &r->items[i], "\\NonExistent"))
            folder.selectable = false;
        // When a folder carries several special uses, the first flag the server sent wins.
        for (const char *use : SPECIAL_USES)
            if (folder.special.empty() && imap_item_is(r, &r->items[i], use))
                folder.special = use;
    }
    char name[TEXT_CAPACITY];
    // A folder whose name is empty or cannot be read is dropped, as it could not be opened by that
    // name.
    if (imap_item_text(r, &r->items[flags_end + 1], name, sizeof name) <= 0)
        return 1;
    folder.name = name;
    folders->push_back(folder);
    return 1;
}

} // namespace

int imap_list_folders(const Account *account, const Settings *settings, Pop3Link *link,
                      std::vector<ImapFolder> *out)
{
    // The settings are in seconds and the link takes milliseconds: 30 becomes 30000. They must be
    // set before connecting to apply to it.
    link->connect_timeout_ms = settings->connect_timeout_seconds * 1000;
    link->server_timeout_ms = settings->server_timeout_seconds * 1000;
    Pop3ConnectOptions connect = {account->security, account->trusted_fingerprint, nullptr,
                                  nullptr};
    bool preauthenticated = false;
    ImapClient *client = imap_connect_secured(account->host, static_cast<uint16_t>(account->port),
                                              &connect, LIST_BUFFER_SIZE, &preauthenticated, link);
    if (client == nullptr)
        return 0;
    const Pop3Credentials credentials = account_credentials(account);
    // Cleared only once connected: a failed connection leaves the old folders in place, while a
    // later failure may leave part of the new ones. Read `out` only when the result is 1.
    out->clear();
    // Each step runs only if the one before succeeded. The empty reference and "*" together match
    // names at every level of the hierarchy.
    const bool listed = (preauthenticated || imap_log_in(client, &credentials)) &&
                        imap_command(client, "LIST \"\" \"*\"", nullptr, NAME_LITERAL_MAX,
                                     untagged_of_list, out, NET_ERROR_COMMAND_REFUSED) == IMAP_OK;
    if (listed) {
        (void)imap_logout(client);
        net_clear_error(link); // the folders are known: a LOGOUT unanswered changes nothing
    }
    imap_client_release(client);
    return listed ? 1 : 0;
}

// For display only: commands to the server need `folder.name`, without the words added here.
std::string imap_folder_label(const ImapFolder &folder)
{
    static const struct
    {
        const char *use;
        const char *words;
    } WORDS[] = {{"\\All", "All mail"},    {"\\Archive", "Archive"},     {"\\Drafts", "Drafts"},
                 {"\\Flagged", "Flagged"}, {"\\Important", "Important"}, {"\\Junk", "Junk"},
                 {"\\Sent", "Sent"},       {"\\Trash", "Trash"}};
    // A folder without a special use has "" here, which matches no entry, and so falls through to
    // the bare name.
    for (const auto &w : WORDS)
        if (strcasecmp(folder.special.c_str(), w.use) == 0)
            return folder.name + " (" + w.words + ")";
    return folder.name;
}
