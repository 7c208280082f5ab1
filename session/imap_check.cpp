// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/imap_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "imap/imap_session.h"
#include "session/account_sign_in.h"
#include "settings/settings.h"

namespace {

constexpr size_t CHECK_BUFFER_SIZE = 16384;
constexpr size_t FIELDS_LITERAL_MAX = 8192;

struct Listed
{
    long number;
    uint32_t uid;
};

struct UidListing
{
    std::vector<Listed> messages;
    long total_size;
};

// The FETCH items of one answer: `name` value pairs inside its list.
const ImapItem *fetch_value(const ImapResponse *r, const char *name)
{
    if (r->count < 1 || r->items[0].kind != IMAP_ITEM_LIST)
        return nullptr;
    for (int32_t i = 1; i + 1 < r->items[0].end; i = r->items[i + 1].end)
        if (imap_item_is(r, &r->items[i], name))
            return &r->items[i + 1];
    return nullptr;
}

int untagged_of_uids(ImapClient *client, void *context)
{
    auto *listing = static_cast<UidListing *>(context);
    const ImapResponse *r = client->response;
    if (!imap_span_is(r, r->name, "FETCH"))
        return 1;
    const ImapItem *uid = fetch_value(r, "UID");
    const ImapItem *size = fetch_value(r, "RFC822.SIZE");
    const long long value = uid != nullptr ? imap_item_number(r, uid) : -1;
    if (value <= 0 || value > (long long)UINT32_MAX)
        return 1;
    if (listing->messages.size() >= size_t(SEEN_STATE_MAX_IDS))
        return 1;
    listing->messages.push_back({r->number, uint32_t(value)});
    const long long octets = size != nullptr ? imap_item_number(r, size) : -1;
    if (octets > 0)
        listing->total_size += long(octets);
    return 1;
}

struct ShownWork
{
    MailCheckResult *result;
};

int untagged_of_fields(ImapClient *client, void *context)
{
    auto *work = static_cast<ShownWork *>(context);
    const ImapResponse *r = client->response;
    if (!imap_span_is(r, r->name, "FETCH") || r->count < 1 || r->items[0].kind != IMAP_ITEM_LIST)
        return 1;
    for (int32_t k = 0; k < work->result->shown_count; k++) {
        CheckedMessage &shown = work->result->shown[k];
        if (shown.number != r->number)
            continue;
        for (int32_t i = 1; i + 1 < r->items[0].end; i = r->items[i + 1].end) {
            const ImapItem *value = &r->items[i + 1];
            if (value->kind != IMAP_ITEM_LITERAL && value->kind != IMAP_ITEM_QUOTED)
                continue;
            const std::string text(r->base + value->start, value->length);
            if (!header_find_field(shown.from, "From", text.c_str(), int32_t(text.size()), 0))
                shown.from[0] = '\0';
            if (!header_find_field(shown.subject, "Subject", text.c_str(), int32_t(text.size()), 0))
                shown.subject[0] = '\0';
        }
    }
    return 1;
}

} // namespace

std::string imap_seen_id(uint32_t uidvalidity, uint32_t uid)
{
    return std::to_string(uidvalidity) + "." + std::to_string(uid);
}

bool imap_seen_same_numbering(const SeenState *seen, uint32_t uidvalidity)
{
    const std::string prefix = std::to_string(uidvalidity) + ".";
    for (const std::string &id : seen->ids)
        if (id.compare(0, prefix.size(), prefix) == 0)
            return true;
    return seen->ids.empty();
}

int imap_check(const Account *account, const SeenState *seen, bool have_state, Pop3Link *link,
               MailCheckResult *result, SeenState *now)
{
    Pop3ConnectOptions connect = {account->security, account->trusted_fingerprint, nullptr,
                                  nullptr};
    bool preauthenticated = false;
    ImapClient *client = imap_connect_secured(account->host, static_cast<uint16_t>(account->port),
                                              &connect, CHECK_BUFFER_SIZE, &preauthenticated, link);
    if (client == nullptr)
        return 0;
    const Pop3Credentials credentials = account_credentials(account);
    ImapFolderState state;
    UidListing listing{{}, 0};
    bool ok = (preauthenticated || imap_log_in(client, &credentials)) &&
              imap_examine(client, account->imap_folder, &state);
    if (ok && state.exists > 0)
        ok = imap_command(client, "FETCH 1:* (UID RFC822.SIZE)", nullptr, FIELDS_LITERAL_MAX,
                          untagged_of_uids, &listing, NET_ERROR_COMMAND_REFUSED) == IMAP_OK;
    if (!ok) {
        imap_client_release(client);
        return 0;
    }
    result->message_count = state.exists;
    result->total_size = listing.total_size;
    result->by_uidl = true;
    *now = SeenState{SEEN_BY_UIDL, 0, {}};
    for (const Listed &message : listing.messages)
        now->ids.push_back(imap_seen_id(state.uidvalidity, message.uid));
    seen_state_normalise(now);
    std::vector<long> numbers; // newest first
    if (have_state && seen->mode == SEEN_BY_UIDL &&
        imap_seen_same_numbering(seen, state.uidvalidity)) {
        for (auto m = listing.messages.rbegin(); m != listing.messages.rend(); ++m)
            if (!seen_state_has(seen, imap_seen_id(state.uidvalidity, m->uid).c_str()))
                numbers.push_back(m->number);
    } else {
        result->baseline = true;
    }
    result->new_count = long(numbers.size());
    std::string set;
    for (size_t i = 0; i < numbers.size() && i < size_t(MAIL_CHECK_SHOWN_MAX); i++) {
        CheckedMessage &shown = result->shown[result->shown_count++];
        shown.number = numbers[i];
        shown.from[0] = shown.subject[0] = '\0';
        set += (set.empty() ? "" : ",") + std::to_string(numbers[i]);
    }
    if (!set.empty()) {
        ShownWork work{result};
        const std::string command = "FETCH " + set + " (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])";
        (void)imap_command(client, command.c_str(), nullptr, FIELDS_LITERAL_MAX, untagged_of_fields,
                           &work, NET_ERROR_COMMAND_REFUSED);
    }
    (void)imap_logout(client);
    imap_client_release(client);
    net_clear_error(link); // what failed after the listing changes nothing of the check
    return 1;
}
