// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/imap_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "imap/imap_session.h"
#include "rules/rule_message.h"
#include "rules/rule_set.h"
#include "session/account_sign_in.h"
#include "settings/settings.h"

namespace {

constexpr size_t CHECK_BUFFER_SIZE = 16384;
// Serves both the UID listing and the fetch of From and Subject alone; whole header blocks get the
// larger limit below.
constexpr size_t FIELDS_LITERAL_MAX = 8192;
// A whole header block for the rules: as much as TOP's reply of a POP3 check holds.
constexpr size_t HEADER_LITERAL_MAX = 65536;

// The sequence number is good for this connection only and asks for the headers later; the UID is
// what goes into the seen record.
struct Listed
{
    long number;
    uint32_t uid;
};

// Filled by untagged_of_uids in the order the server answers, which imap_check then walks
// backwards to meet the newest first.
struct UidListing
{
    std::vector<Listed> messages;
    long total_size;
};

// The FETCH items of one answer: `name` value pairs inside its list.
const ImapItem *fetch_value(const ImapResponse *r, const char *name)
{
    // The items lie flat: a list's members follow it, and `end` is the index just past an item.
    // With a list ending at 5, names are at 1 and 3 and values at 2 and 4. Stepping to the value's
    // `end` passes over a nested list in one go.
    if (r->count < 1 || r->items[0].kind != IMAP_ITEM_LIST)
        return nullptr;
    for (int32_t i = 1; i + 1 < r->items[0].end; i = r->items[i + 1].end)
        if (imap_item_is(r, &r->items[i], name))
            return &r->items[i + 1];
    return nullptr;
}

// Every path returns 1, so an answer that cannot be used is skipped and the check goes on.
int untagged_of_uids(ImapClient *client, void *context)
{
    auto *listing = static_cast<UidListing *>(context);
    const ImapResponse *r = client->response;
    if (!imap_span_is(r, r->name, "FETCH"))
        return 1;
    const ImapItem *uid = fetch_value(r, "UID");
    const ImapItem *size = fetch_value(r, "RFC822.SIZE");
    // A missing UID becomes -1 and is dropped with zero and anything above 4294967295, which makes
    // the narrowing to uint32_t below exact.
    const long long value = uid != nullptr ? imap_item_number(r, uid) : -1;
    if (value <= 0 || value > (long long)UINT32_MAX)
        return 1;
    // Once SEEN_STATE_MAX_IDS messages are held, further answers add neither an id nor a size.
    if (listing->messages.size() >= size_t(SEEN_STATE_MAX_IDS))
        return 1;
    listing->messages.push_back({r->number, uint32_t(value)});
    const long long octets = size != nullptr ? imap_item_number(r, size) : -1;
    // A missing or unreadable size adds nothing to the total, but the message is still kept and
    // can count as new.
    if (octets > 0)
        listing->total_size += long(octets);
    return 1;
}

// The header blocks of the messages asked for, by sequence number.
struct HeaderWork
{
    std::vector<std::pair<long, std::string>> headers;
};

// The bytes are copied into strings, so judge_new can use them after the client has moved on to
// other responses.
int untagged_of_headers(ImapClient *client, void *context)
{
    auto *work = static_cast<HeaderWork *>(context);
    const ImapResponse *r = client->response;
    if (!imap_span_is(r, r->name, "FETCH") || r->count < 1 || r->items[0].kind != IMAP_ITEM_LIST)
        return 1;
    // The name of each pair is not looked at: the command asks for a single text item, and pairs
    // whose value is a number or a list are passed over.
    for (int32_t i = 1; i + 1 < r->items[0].end; i = r->items[i + 1].end) {
        const ImapItem *value = &r->items[i + 1];
        if (value->kind == IMAP_ITEM_LITERAL || value->kind == IMAP_ITEM_QUOTED)
            work->headers.emplace_back(r->number,
                                       std::string(r->base + value->start, value->length));
    }
    return 1;
}

void copy_field(char *out, const char *name, const std::string &text)
{
    if (!header_find_field(out, name, text.c_str(), int32_t(text.size()), 0))
        out[0] = '\0';
}

// Judges the newest new messages (`numbers`, newest first) by their header blocks, as a POP3
// check does: those the rules quiet or mark are not announced, the others fill `shown`.
void judge_new(ImapClient *client, const Account *account, const std::vector<long> &numbers,
               const RuleSet *rules, MailCheckResult *result)
{
    // Without rules nothing needs judging, so the smaller request for two fields is enough.
    const bool judged = rules != nullptr && !rules->empty();
    const size_t wanted =
        std::min(numbers.size(), size_t(judged ? MAIL_CHECK_JUDGED_MAX : MAIL_CHECK_SHOWN_MAX));
    // Counting starts with all new messages, and each one quieted below takes one off: 12 new with
    // 3 quieted leaves 9 announced. New messages that are not judged stay in the count.
    result->announced_count = long(numbers.size());
    if (wanted == 0)
        return;
    std::string set;
    // Joins the sequence numbers with commas, as in "9,7,4". The answers may come in another
    // order, so they are matched by number further down.
    for (size_t i = 0; i < wanted; i++)
        set += (set.empty() ? "" : ",") + std::to_string(numbers[i]);
    // Rules may look at any field; the shown ones need only From and Subject.
    const std::string command =
        "FETCH " + set +
        (judged ? " (BODY.PEEK[HEADER])" : " (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])");
    // The result is ignored on purpose: the new messages are already known, and those whose
    // headers did not arrive are still announced, with empty sender and subject.
    HeaderWork work;
    (void)imap_command(client, command.c_str(), nullptr,
                       judged ? HEADER_LITERAL_MAX : FIELDS_LITERAL_MAX, untagged_of_headers, &work,
                       NET_ERROR_COMMAND_REFUSED);
    // Stops when `shown` is full, which also keeps the index into it in range; messages after that
    // point are not judged.
    for (size_t i = 0; i < wanted && result->shown_count < MAIL_CHECK_SHOWN_MAX; i++) {
        const std::string *header = nullptr;
        for (const auto &[number, text] : work.headers)
            if (number == numbers[i])
                header = &text;
        // A message without a header block cannot be judged and so is announced.
        if (judged && header != nullptr) {
            RuleMessage message(header->c_str(), int32_t(header->size()), -1);
            const RuleVerdict verdict = rules->judge(&message, mail_check_state_name(account));
            // Either bit is enough. The `continue` leaves the place in `shown` free for the next
            // message.
            if (verdict.actions & (RULE_ACTION_QUIET | RULE_ACTION_MARK)) {
                result->quiet_count++;
                result->announced_count--;
                continue;
            }
        }
        CheckedMessage &shown = result->shown[result->shown_count++];
        shown.number = numbers[i];
        shown.from[0] = shown.subject[0] = '\0';
        if (header != nullptr) {
            copy_field(shown.from, "From", *header);
            copy_field(shown.subject, "Subject", *header);
        }
    }
}

} // namespace

// The dot keeps the two numbers apart: 1 and 23 give "1.23", while 12 and 3 give "12.3".
std::string imap_seen_id(uint32_t uidvalidity, uint32_t uid)
{
    return std::to_string(uidvalidity) + "." + std::to_string(uid);
}

bool imap_seen_same_numbering(const SeenState *seen, uint32_t uidvalidity)
{
    // The dot belongs to the prefix, so that numbering 17 does not match the id "170.5". A single
    // matching id settles it.
    const std::string prefix = std::to_string(uidvalidity) + ".";
    for (const std::string &id : seen->ids)
        if (id.compare(0, prefix.size(), prefix) == 0)
            return true;
    return seen->ids.empty();
}

int imap_check(const Account *account, const SeenState *seen, bool have_state, Pop3Link *link,
               MailCheckResult *result, SeenState *now, const RuleSet *rules)
{
    // No place is given for the server's certificate, unlike in the listing: a background check
    // asks no question, and a certificate that is not accepted simply fails it.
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
    // The order matters: a server that greets as already signed in gets no log-in, and the folder
    // is opened only once signed in.
    bool ok = (preauthenticated || imap_log_in(client, &credentials)) &&
              imap_examine(client, account->imap_folder, &state);
    // An empty folder has no message for "1:*" to name, so the command is left out and the listing
    // stays empty.
    if (ok && state.exists > 0)
        ok = imap_command(client, "FETCH 1:* (UID RFC822.SIZE)", nullptr, FIELDS_LITERAL_MAX,
                          untagged_of_uids, &listing, NET_ERROR_COMMAND_REFUSED) == IMAP_OK;
    // Up to here neither `result` nor `now` has been written, so a failed check leaves the
    // caller's values as they were.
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
    // With ids "9.1" and "9.2" on record and UIDs 1, 2 and 3 in a folder numbered 9, only UID 3 is
    // new. If the folder is numbered 10, or there is no usable record, this is a baseline and
    // `numbers` stays empty. An earlier record that is empty makes every listed message new.
    if (have_state && seen->mode == SEEN_BY_UIDL &&
        imap_seen_same_numbering(seen, state.uidvalidity)) {
        for (auto m = listing.messages.rbegin(); m != listing.messages.rend(); ++m)
            if (!seen_state_has(seen, imap_seen_id(state.uidvalidity, m->uid).c_str()))
                numbers.push_back(m->number);
    } else {
        result->baseline = true;
    }
    result->new_count = long(numbers.size());
    // Must come before the logout, since it fetches headers over the same connection.
    judge_new(client, account, numbers, rules, result);
    (void)imap_logout(client);
    imap_client_release(client);
    net_clear_error(link); // what failed after the listing changes nothing of the check
    return 1;
}
