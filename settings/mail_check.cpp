/*
 * Checks one POP3 account for new mail by comparing the server's listing with the state saved by
 * the last check. mail_check loads that state, connects, asks for the message count and the unique
 * ids, and works out which message numbers are new: by id when the server lists them, else by
 * count. fetch_shown then reads sender and subject of the newest few, and the connection is closed
 * before the new state is saved. A failure up to the listing ends the check with the saved state
 * untouched.
 */
#include "settings/mail_check.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/alloc.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_uidl.h"
#include "pop3/text_helpers.h"
#include "settings/seen_state.h"
#include "settings/settings.h"

namespace {

// Room for one header block from TOP n 0; a longer one gives no sender or subject and ends
// the fetching (the connection is then out of step and only QUIT follows).
constexpr size_t HEADER_BUFFER_SIZE = 65536;

struct Session
{
    int socket;
    Pop3Link *link;
};

// The numbers of the new messages, in server order.
std::vector<long> new_numbers_by_uidl(const std::vector<Pop3Uid> &uids, const SeenState &seen)
{
    // seen_state_has does a binary search, so the ids in `seen` must be sorted, as seen_state_load
    // leaves them.
    std::vector<long> numbers;
    for (const Pop3Uid &uid : uids) {
        if (!seen_state_has(&seen, uid.uid))
            numbers.push_back(uid.number);
    }
    return numbers;
}

SeenState state_of_listing(const std::vector<Pop3Uid> &uids)
{
    // Normalising sorts the ids, drops duplicates and sets the count to what is left, which can be
    // below the server's message count.
    SeenState state{SEEN_BY_UIDL, 0, {}};
    state.ids.reserve(uids.size());
    for (const Pop3Uid &uid : uids)
        state.ids.emplace_back(uid.uid);
    seen_state_normalise(&state);
    return state;
}

void copy_field(char *out, const char *name, const char *text, int32_t length)
{
    if (!header_find_field(out, name, text, length, 0))
        out[0] = '\0';
}

// Fetches the header blocks of the newest MAIL_CHECK_SHOWN_MAX of `numbers`. False when the
// connection broke or fell out of step.
bool fetch_shown(const Session &session, const std::vector<long> &numbers, MailCheckResult *result)
{
    auto *buffer = static_cast<char *>(alloc_or_exit(HEADER_BUFFER_SIZE));
    bool in_step = true;
    // Runs from the back, where the newest messages are: for numbers 4, 7, 9 the first entry shown
    // is 9. `i` is one above the index, so the unsigned counter stops at 0 without wrapping.
    for (size_t i = numbers.size(); i > 0 && result->shown_count < MAIL_CHECK_SHOWN_MAX; i--) {
        CheckedMessage &shown = result->shown[result->shown_count];
        shown.number = numbers[i - 1];
        shown.from[0] = shown.subject[0] = '\0';
        if (!pop3_top(session.socket, shown.number, 0, session.link, buffer, HEADER_BUFFER_SIZE)) {
            in_step = false;
            break;
        }
        // The text may hold NUL bytes: it is measured to its terminator.
        auto length = int32_t(find_after(buffer, HEADER_BUFFER_SIZE - 1, "\r\n.\r\n", 5));
        copy_field(shown.from, "From", buffer, length);
        copy_field(shown.subject, "Subject", buffer, length);
        // Counted only once its headers are in, so an entry whose fetch failed stays outside
        // shown_count.
        result->shown_count++;
    }
    free(buffer);
    return in_step;
}

} // namespace

std::string mail_check_state_path(const Account *account, const std::string &folder)
{
    // An empty result means there is no place for the state; mail_check then neither loads nor
    // saves it.
    std::string base = folder.empty() ? seen_state_folder() : folder;
    if (base.empty())
        return base;
    return base + "/" + seen_state_file_name(account->host, account->port, account->user_name);
}

int mail_check(const Account *account, const MailCheckOptions *options, Pop3Link *link,
               MailCheckResult *result)
{
    *result = MailCheckResult{};
    // Set first, so that each early return below reports a failure.
    result->status = MAIL_CHECK_FAILED;
    const std::string path = mail_check_state_path(account, options->state_folder);
    SeenState seen;
    const bool have_state = !path.empty() && seen_state_load(path.c_str(), &seen) != 0;

    const Pop3ConnectOptions connect = {account->security, account->trusted_fingerprint, nullptr,
                                        nullptr};
    Session session{pop3_open(account->host, account->port, account->user_name, account->password,
                              &connect, link),
                    link};
    if (session.socket == -1)
        return result->status;
    if (!pop3_stat(session.socket, &result->message_count, &result->total_size, link) ||
        result->message_count < 0) {
        net_close(session.socket);
        return result->status;
    }

    std::vector<Pop3Uid> uids;
    // Starts as refused, so a mailbox with more messages than SEEN_STATE_MAX_IDS is not listed and
    // takes the count branch below.
    Pop3UidlResult listed = POP3_UIDL_REFUSED;
    if (result->message_count <= SEEN_STATE_MAX_IDS)
        listed = pop3_uidl(session.socket, result->message_count, link, &uids);
    // A refused listing only rules out ids; a failed one ends the check.
    if (listed == POP3_UIDL_FAILED) {
        net_close(session.socket);
        return result->status;
    }
    result->by_uidl = listed == POP3_UIDL_OK;

    SeenState now{SEEN_BY_COUNT, result->message_count, {}};
    std::vector<long> numbers;
    if (result->by_uidl) {
        now = state_of_listing(uids);
        // Ids can be compared only with saved ids. Without them this check is a baseline: it
        // reports nothing as new and gives the next one something to compare with.
        if (have_state && seen.mode == SEEN_BY_UIDL)
            numbers = new_numbers_by_uidl(uids, seen);
        else
            result->baseline = true;
    } else if (have_state && seen.mode == SEEN_BY_COUNT) {
        // With 5 messages seen and 8 there now, 6, 7 and 8 are new. A mailbox that shrank gives
        // none.
        for (long n = seen.count + 1; n <= result->message_count; n++)
            numbers.push_back(n);
    } else {
        result->baseline = true;
    }
    result->new_count = long(numbers.size());

    bool in_step = fetch_shown(session, numbers, result);
    if (in_step)
        (void)pop3_quit(session.socket, link); // its answer does not matter
    net_close(session.socket);
    // The check counts as done even when fetching headers broke off, since new_count comes from
    // the listing alone.
    result->status = MAIL_CHECK_OK;
    // Without update_seen the saved state stays, and the same messages are new again at the next
    // check.
    if (options->update_seen && !path.empty())
        result->state_saved = seen_state_save(path.c_str(), &now) != 0;
    return result->status;
}
