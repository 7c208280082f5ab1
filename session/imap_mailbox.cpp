// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/imap_mailbox.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "imap/imap_client.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "session/imap_listing.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "session/session_events.h"
#include "settings/settings.h"

namespace {

// Keeps signed-in IMAP connections between mailbox operations and deletes marked messages over
// them by UID. Opening lists the folder and stores the client here under its socket number; later
// calls look it up by that number, and closing takes it out again and releases the client.
// Deleting reopens the folder for writing, compares UIDVALIDITY with the stored one, finds the
// Trash folder if the account wants it, then sends the UIDs in batches and drops from the table
// what the server took. The mutex guards the list of connections, not the network traffic on them.
struct OpenImap
{
    int socket;
    ImapClient *client;
    uint32_t uidvalidity;
    uint8_t delete_mode; // ImapDeleteMode
    // Copied from the account at listing time, as is the delete mode, so deleting acts on the
    // folder that was listed even if the account is edited meanwhile.
    char folder[TEXT_CAPACITY];
};

// The open IMAP connections; each is used by the one thread that runs its operations.
std::mutex Lock;
// An entry holds its client from the listing until imap_mailbox_close releases it.
std::vector<OpenImap> Open;

// Copies the entry out, so that the lock is held for the search alone and not while the caller
// talks to the server. The copied client pointer is good until the connection is closed.
bool find(int socket, OpenImap *out)
{
    const std::lock_guard<std::mutex> hold(Lock);
    for (const OpenImap &entry : Open)
        if (entry.socket == socket) {
            *out = entry;
            return true;
        }
    return false;
}

// Drops the entry without releasing its client; the caller must have taken a copy first or the
// client is lost.
void forget(int socket)
{
    const std::lock_guard<std::mutex> hold(Lock);
    for (size_t i = 0; i < Open.size(); i++)
        if (Open[i].socket == socket) {
            Open.erase(Open.begin() + long(i));
            return;
        }
}

// The replies before and around deleting carry no literal of any size.
constexpr size_t SMALL_LITERAL_MAX = 4096;
// The longest UID set of one command: the command line stays far below the client's bound.
constexpr size_t UID_SET_MAX = 700;

// Builds "verb "folder"" in `out`, with the folder quoted by imap_append_quoted, and `rest` after
// it when not null. Returns 0 with an error on the link when the verb or the folder does not fit,
// so a caller can chain it before imap_command.
int quoted_command(ImapClient *client, const char *verb, const char *folder, const char *rest,
                   char *out, size_t size)
{
    size_t length = size_t(snprintf(out, size, "%s ", verb));
    // snprintf returns the length it wanted, so a value of `size` or more means that the verb was
    // cut.
    if (length >= size || !imap_append_quoted(out, size, &length, folder)) {
        net_record_error(client->link, NET_ERROR_SEND, "the folder name cannot be sent");
        return 0;
    }
    if (rest != nullptr && length + strlen(rest) < size)
        strcat(out, rest);
    return 1;
}

struct TrashSearch
{
    std::string special; // the folder LIST marks \Trash
    bool named;          // a folder named "Trash" exists
};

// Called for the untagged responses of the LIST command; gathers into the TrashSearch and passes
// over what it cannot use.
int untagged_of_list(ImapClient *client, void *context)
{
    auto *search = static_cast<TrashSearch *>(context);
    const ImapResponse *r = client->response;
    if (!imap_span_is(r, r->name, "LIST") || r->count < 1 || r->items[0].kind != IMAP_ITEM_LIST)
        return 1;
    // "* LIST (flags) delimiter name"
    const int32_t flags_end = r->items[0].end;
    // `end` is the index just past the flag list. For (\HasNoChildren \Trash) "/" "Bin" the list
    // is item 0 with end 3, the delimiter item 3 and the name item 4, so five items are needed.
    if (flags_end + 1 >= r->count)
        return 1;
    bool trash = false;
    for (int32_t i = 1; i < flags_end; i++)
        if (imap_item_is(r, &r->items[i], "\\Trash"))
            trash = true;
    char name[TEXT_CAPACITY];
    if (imap_item_text(r, &r->items[flags_end + 1], name, sizeof name) <= 0)
        return 1;
    // The first folder marked \Trash wins; later ones do not replace it.
    if (trash && search->special.empty())
        search->special = name;
    // An exact match: "trash" or "INBOX.Trash" does not count, and such a folder is found by its
    // \Trash mark alone.
    if (strcmp(name, "Trash") == 0)
        search->named = true;
    return 1;
}

// The account's Trash folder into `out`; 0 when the server has none (recorded on the link).
int find_trash(ImapClient *client, std::string *out)
{
    // Both candidates are gathered over the whole LIST before choosing, since the marked folder
    // may be answered after the one merely named "Trash".
    TrashSearch search{"", false};
    if (imap_command(client, "LIST \"\" \"*\"", nullptr, SMALL_LITERAL_MAX, untagged_of_list,
                     &search, NET_ERROR_COMMAND_REFUSED) != IMAP_OK)
        return 0;
    if (!search.special.empty())
        *out = search.special;
    else if (search.named)
        *out = "Trash";
    else {
        net_record_error(client->link, NET_ERROR_COMMAND_REFUSED,
                         "the server has no Trash folder to move the messages to");
        return 0;
    }
    return 1;
}

// Picks the number out of a status response such as "* OK [UIDVALIDITY 7]". A value of zero or
// beyond 32 bits is ignored and leaves the caller's variable as it was.
int untagged_of_select(ImapClient *client, void *context)
{
    auto *uidvalidity = static_cast<uint32_t *>(context);
    const ImapResponse *r = client->response;
    if (r->status && imap_span_is(r, r->code, "UIDVALIDITY") && r->count > 0) {
        const long long value = imap_item_number(r, &r->items[0]);
        if (value > 0 && value <= (long long)UINT32_MAX)
            *uidvalidity = uint32_t(value);
    }
    return 1;
}

// Deletes the messages of one UID set; 1 when the server took every command.
int delete_set(ImapClient *client, const std::string &set, bool to_trash, const std::string &trash)
{
    const ImapCapabilities &offered = client->capabilities;
    char command[1024];
    // MOVE puts the messages in the Trash and removes them here in one command, so this way does
    // not need UIDPLUS.
    if (to_trash && offered.move) {
        const std::string verb = "UID MOVE " + set;
        return quoted_command(client, verb.c_str(), trash.c_str(), nullptr, command,
                              sizeof command) &&
               imap_command(client, command, nullptr, SMALL_LITERAL_MAX, nullptr, nullptr,
                            NET_ERROR_COMMAND_REFUSED) == IMAP_OK;
    }
    // Checked before the COPY below: otherwise the Trash would get copies of messages that then
    // cannot be removed from this folder.
    if (!offered.uidplus) {
        net_record_error(client->link, NET_ERROR_COMMAND_REFUSED,
                         "the server offers no UID EXPUNGE (UIDPLUS): deleting would also remove "
                         "what other programs marked as deleted");
        return 0;
    }
    // The copy must succeed before anything is flagged, or the expunge would destroy the sole copy
    // of a message.
    if (to_trash) {
        const std::string verb = "UID COPY " + set;
        if (!quoted_command(client, verb.c_str(), trash.c_str(), nullptr, command,
                            sizeof command) ||
            imap_command(client, command, nullptr, SMALL_LITERAL_MAX, nullptr, nullptr,
                         NET_ERROR_COMMAND_REFUSED) != IMAP_OK)
            return 0;
    }
    // SILENT spares the FETCH answers that would report the new flags. The expunge is sent after
    // the store was accepted, as it removes just those messages of the set that carry \Deleted.
    const std::string store = "UID STORE " + set + " +FLAGS.SILENT (\\Deleted)";
    const std::string expunge = "UID EXPUNGE " + set;
    return imap_command(client, store.c_str(), nullptr, SMALL_LITERAL_MAX, nullptr, nullptr,
                        NET_ERROR_COMMAND_REFUSED) == IMAP_OK &&
           imap_command(client, expunge.c_str(), nullptr, SMALL_LITERAL_MAX, nullptr, nullptr,
                        NET_ERROR_COMMAND_REFUSED) == IMAP_OK;
}

} // namespace

int imap_mailbox_open_and_list(Account *account, ItemList *table, const Settings *settings,
                               Pop3Link *link, ListingOutcome *outcome)
{
    ImapFolderState state;
    ImapClient *client =
        imap_open_and_list(account, account->imap_folder, table, settings, link, outcome, &state);
    if (client == nullptr)
        return -1;
    // From here the stored entry is what keeps the client reachable, and the caller must end it
    // with imap_mailbox_close.
    OpenImap entry{client->socket, client, state.uidvalidity, account->imap_delete, ""};
    memcpy(entry.folder, account->imap_folder, TEXT_CAPACITY);
    const std::lock_guard<std::mutex> hold(Lock);
    Open.push_back(entry);
    return client->socket;
}

bool imap_mailbox_owns(int socket)
{
    OpenImap entry;
    // -1 is what a failed opening returns, so it is turned away before the search.
    return socket != -1 && find(socket, &entry);
}

uint32_t imap_mailbox_uidvalidity(int socket)
{
    OpenImap entry;
    return socket != -1 && find(socket, &entry) ? entry.uidvalidity : 0;
}

int32_t imap_mailbox_delete_marked(int socket, ItemList *table, Pop3Link *link)
{
    OpenImap open;
    if (!find(socket, &open))
        return 0;
    ImapClient *client = open.client;
    // The link may differ from the one used for listing; errors recorded through the client must
    // land on the caller's.
    client->link = link;
    if (count_marked(table) == 0)
        return 0;
    // Room for a folder name in which every character is escaped to two, plus the verb, quotes and
    // terminator.
    char command[TEXT_CAPACITY * 2 + 16];
    // Stays 0 when SELECT tells no UIDVALIDITY, which does not match a nonzero one from the
    // listing, so nothing is deleted then.
    uint32_t uidvalidity = 0;
    if (!quoted_command(client, "SELECT", open.folder, nullptr, command, sizeof command) ||
        imap_command(client, command, nullptr, SMALL_LITERAL_MAX, untagged_of_select, &uidvalidity,
                     NET_ERROR_COMMAND_REFUSED) != IMAP_OK)
        return 0;
    if (uidvalidity != open.uidvalidity) {
        net_record_error(link, NET_ERROR_COMMAND_REFUSED,
                         "the folder was renumbered since it was listed (UIDVALIDITY changed): "
                         "list it again before deleting");
        return 0;
    }
    const bool to_trash = open.delete_mode == IMAP_DELETE_TO_TRASH;
    std::string trash;
    if (to_trash && !find_trash(client, &trash))
        return 0;
    int32_t deleted = 0;
    // The marked entries in runs whose UID sets fit one command each.
    for (int32_t i = 0; job_running() && i < list_count(table);) {
        std::string set;
        std::vector<int32_t> run;
        // The size is tested before an entry is added, so a set can pass UID_SET_MAX by one comma
        // and one UID: at 699 characters, a ten-digit UID makes it 710. The command buffer in
        // delete_set has room for that besides the folder name.
        for (int32_t j = i; j < list_count(table) && set.size() < UID_SET_MAX; j++) {
            const auto *entry = static_cast<const MessageEntry *>(list_get(table, j));
            // An entry without a UID cannot be named to the server and stays in the table.
            if (entry->mark != 1 || entry->uid[0] == '\0')
                continue;
            set += (set.empty() ? "" : ",") + std::string(entry->uid);
            run.push_back(j);
        }
        // An empty set never stops the scan above early, so an empty run means that no deletable
        // entry is left.
        if (run.empty())
            break;
        // The entries of this run stay in the table, still marked; those of earlier runs are
        // already gone and counted.
        if (!delete_set(client, set, to_trash, trash))
            break;
        // Backwards, because removing an entry shifts those after it: for the run 2, 5, 6,
        // removing 2 first would make 5 and 6 point one too far.
        for (auto k = run.rbegin(); k != run.rend(); ++k) {
            auto *entry = static_cast<MessageEntry *>(list_get(table, *k));
            entry->mark = 2;
            (void)list_remove(table, *k);
            entry_free_hook(entry);
            deleted++;
        }
        // Entries before the first of the run were passed over as not deletable, and the next
        // unseen ones have moved down, so the scan resumes there: after removing 2, 5 and 6 it
        // goes on at 2.
        i = run.front();
    }
    return deleted;
}

int imap_mailbox_close(int socket, Pop3Link *link, bool wait)
{
    OpenImap open;
    if (!find(socket, &open))
        return 0;
    // Forgotten before the client is released, so that no lookup returns a dead client, nor finds
    // this entry when the system gives the socket number to a new connection.
    forget(socket);
    ImapClient *client = open.client;
    client->link = link;
    int answered = 0;
    if (wait) {
        answered = imap_logout(client);
    } else {
        // Sent without reading the answer, so leaving does not wait for a slow server. The result
        // is ignored as the connection is closed next either way.
        static const char logout[] = "V0 LOGOUT\r\n";
        (void)net_send_all(socket, logout, sizeof logout - 1);
    }
    imap_client_release(client);
    return answered;
}
