// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/mail_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/alloc.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_capa.h"
#include "pop3/pop3_login.h"
#include "pop3/pop3_pipeline.h"
#include "pop3/pop3_uidl.h"
#include "session/account_sign_in.h"
#include "session/imap_check.h"
#include "settings/seen_state.h"
#include "settings/settings.h"

namespace {

// What is kept of one header block from TOP n 0; the rest of a longer one is dropped.
constexpr size_t HEADER_TEXT_LIMIT = 65535;

struct Session
{
    int socket;
    Pop3Link *link;
};

void close_session(const Session &session)
{
    pop3_pipeline_forget(session.socket);
    net_close(session.socket);
}

// The numbers of the new messages, in server order.
std::vector<long> new_numbers_by_uidl(const std::vector<Pop3Uid> &uids, const SeenState &seen)
{
    std::vector<long> numbers;
    for (const Pop3Uid &uid : uids) {
        if (!seen_state_has(&seen, uid.uid))
            numbers.push_back(uid.number);
    }
    return numbers;
}

// The unique id of message `number` in a UIDL listing (its numbers ascend).
std::string uid_of(const std::vector<Pop3Uid> &uids, long number)
{
    auto found = std::lower_bound(uids.begin(), uids.end(), number,
                                  [](const Pop3Uid &uid, long n) { return uid.number < n; });
    return found != uids.end() && found->number == number ? found->uid : std::string();
}

SeenState state_of_listing(const std::vector<Pop3Uid> &uids)
{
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

// Fetches the header blocks of the newest MAIL_CHECK_SHOWN_MAX of `numbers` with TOP n 0,
// all sent at once when `window` allows (the server offers PIPELINING), else one by one. A
// header block longer than the room keeps what fits. A refused TOP (the message went
// meanwhile) leaves its sender and subject empty. False when the connection broke.
bool fetch_shown(const Session &session, const std::vector<long> &numbers, int window,
                 MailCheckResult *result)
{
    const int wanted = int(std::min(numbers.size(), size_t(MAIL_CHECK_SHOWN_MAX)));
    if (wanted == 0)
        return true;
    Pop3Pipeline *pipeline =
        pop3_pipeline_create(session.socket, session.link, window, HEADER_TEXT_LIMIT);
    bool in_step = true;
    int queued = 0;
    while (in_step && result->shown_count < wanted) {
        while (queued < wanted && pop3_pipeline_has_room(pipeline)) {
            // Newest first: the last numbers of the list.
            char line[POP3_COMMAND_AREA_SIZE];
            snprintf(line, sizeof line, "TOP %ld 0\r\n", numbers[numbers.size() - 1 - queued]);
            if (!pop3_pipeline_queue(pipeline, line, POP3_REPLY_TEXT, POP3_PIPELINE_STATUS_KEPT)) {
                in_step = false;
                break;
            }
            queued++;
        }
        Pop3PipeReply reply;
        if (!in_step || !pop3_pipeline_next(pipeline, &reply)) {
            in_step = false;
            break;
        }
        CheckedMessage &shown = result->shown[result->shown_count];
        shown.number = numbers[numbers.size() - 1 - result->shown_count];
        shown.from[0] = shown.subject[0] = '\0';
        if (reply.ok && reply.text != nullptr) {
            copy_field(shown.from, "From", reply.text, int32_t(reply.text_length));
            copy_field(shown.subject, "Subject", reply.text, int32_t(reply.text_length));
        }
        result->shown_count++;
    }
    pop3_pipeline_free(pipeline);
    return in_step;
}

} // namespace

std::string mail_check_state_name(const Account *account)
{
    // The record keeps the port in 16 signed bits: 40000 is stored as -25536.
    return seen_state_file_name(account->host, static_cast<uint16_t>(account->port),
                                account->user_name);
}

std::string mail_check_state_path(const Account *account, const std::string &folder)
{
    std::string base = folder.empty() ? seen_state_folder() : folder;
    if (base.empty())
        return base;
    return base + "/" + mail_check_state_name(account);
}

namespace {

// The check itself, with the state's lock held when there is a state path.
void check_locked(const Account *account, const MailCheckOptions *options, const std::string &path,
                  Pop3Link *link, MailCheckResult *result)
{
    SeenState seen;
    const int loaded = path.empty() ? SEEN_LOAD_MISSING : seen_state_load(path.c_str(), &seen);
    const bool have_state = loaded == SEEN_LOAD_READ;
    result->state_damaged = loaded == SEEN_LOAD_DAMAGED;
    if (account->protocol == PROTOCOL_IMAP) {
        SeenState now;
        if (!imap_check(account, &seen, have_state, link, result, &now))
            return;
        result->status = MAIL_CHECK_OK;
        if (options->update_seen && !path.empty())
            result->state_saved = seen_state_save(path.c_str(), &now) != 0;
        return;
    }

    // A certificate that fails verification cannot be shown from here: the check fails, and
    // the window's own listing is where the user can trust it.
    Pop3ConnectOptions connect = {account->security, account->trusted_fingerprint, nullptr,
                                  nullptr};
    Pop3Capabilities offered{};
    auto *sign_in = static_cast<AccountSignIn *>(alloc_or_exit(sizeof(AccountSignIn)));
    if (!account_sign_in_begin(account, sign_in, link)) {
        free(sign_in);
        return;
    }
    Session session{pop3_connect_probed(account->host, static_cast<uint16_t>(account->port),
                                        &connect, &offered, link),
                    link};
    const int signed_in =
        session.socket != -1 && pop3_sign_in(session.socket, &sign_in->credentials, &offered, link);
    account_sign_in_end(sign_in);
    free(sign_in);
    if (session.socket == -1)
        return;
    if (!signed_in ||
        !pop3_stat(session.socket, &result->message_count, &result->total_size, link) ||
        result->message_count < 0) {
        close_session(session);
        return;
    }

    std::vector<Pop3Uid> uids;
    Pop3UidlResult listed = POP3_UIDL_REFUSED;
    // A server whose capabilities leave UIDL out is not asked for it.
    const bool ask_uidl = !offered.answered || offered.uidl;
    if (ask_uidl && result->message_count <= SEEN_STATE_MAX_IDS)
        listed = pop3_uidl(session.socket, result->message_count, link, &uids);
    if (listed == POP3_UIDL_FAILED) {
        close_session(session);
        return;
    }
    result->by_uidl = listed == POP3_UIDL_OK;

    SeenState now{SEEN_BY_COUNT, result->message_count, {}};
    std::vector<long> numbers;
    if (result->by_uidl) {
        now = state_of_listing(uids);
        if (have_state && seen.mode == SEEN_BY_UIDL)
            numbers = new_numbers_by_uidl(uids, seen);
        else
            result->baseline = true;
    } else if (have_state && seen.mode == SEEN_BY_COUNT) {
        for (long n = seen.count + 1; n <= result->message_count; n++)
            numbers.push_back(n);
    } else {
        result->baseline = true;
    }
    result->new_count = long(numbers.size());
    for (long number : numbers) {
        if (!result->new_ids.empty())
            result->new_ids += ' ';
        result->new_ids += result->by_uidl ? uid_of(uids, number) : std::to_string(number);
    }

    const int window = account->pipelining && offered.pipelining ? MAIL_CHECK_SHOWN_MAX : 1;
    if (fetch_shown(session, numbers, window, result))
        (void)pop3_quit(session.socket, link); // its answer does not matter
    close_session(session);
    result->status = MAIL_CHECK_OK;
    if (options->update_seen && !path.empty())
        result->state_saved = seen_state_save(path.c_str(), &now) != 0;
}

} // namespace

int mail_check(const Account *account, const MailCheckOptions *options, Pop3Link *link,
               MailCheckResult *result)
{
    *result = MailCheckResult{};
    result->status = MAIL_CHECK_FAILED;
    const std::string path = mail_check_state_path(account, options->state_folder);
    int lock = -1;
    if (!path.empty()) {
        int locked = seen_state_lock(path.c_str(), options->lock_wait_ms, options->lock_stop,
                                     options->lock_stop_context, &lock);
        if (locked != SEEN_LOCK_HELD) {
            net_record_error(link, NET_ERROR_TIMED_OUT,
                             locked == SEEN_LOCK_BUSY
                                 ? "another check kept the record of seen messages busy"
                                 : "the record of seen messages cannot be locked");
            return result->status;
        }
    }
    check_locked(account, options, path, link, result);
    seen_state_unlock(lock);
    return result->status;
}
