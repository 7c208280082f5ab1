// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/mail_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/alloc.h"
#include "headers/display_text.h"
#include "headers/visible_text.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_capa.h"
#include "pop3/pop3_login.h"
#include "pop3/pop3_pipeline.h"
#include "pop3/pop3_uidl.h"
#include "rules/rule_message.h"
#include "rules/rule_set.h"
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

// A new message a rule marked for deleting during background checks.
struct DoomedMessage
{
    long number;
    std::string from, subject, rule; // decoded
};

// Whether the rules quiet the message of this header block (a marked message is quiet too);
// one a rule deletes in the background goes into `doomed` as well.
bool quieted(const RuleSet *rules, const Account *account, long number, const Pop3PipeReply &reply,
             std::vector<DoomedMessage> *doomed)
{
    if (rules == nullptr || rules->empty() || !reply.ok || reply.text == nullptr)
        return false;
    RuleMessage message(reply.text, int32_t(reply.text_length), -1); // TOP tells no size
    const RuleVerdict verdict = rules->judge(&message, mail_check_state_name(account));
    if ((verdict.actions & RULE_ACTION_MARK) && !(verdict.actions & RULE_ACTION_PROTECT) &&
        verdict.delete_in_background && doomed != nullptr) {
        char from[HEADER_VALUE_CAPACITY], subject[HEADER_VALUE_CAPACITY];
        copy_field(from, "From", reply.text, int32_t(reply.text_length));
        copy_field(subject, "Subject", reply.text, int32_t(reply.text_length));
        doomed->push_back({number, display_address_text(from, strlen(from)),
                           display_header_text(subject, strlen(subject)),
                           rules->entries()[size_t(verdict.rule)].rule.name});
    }
    return (verdict.actions & (RULE_ACTION_QUIET | RULE_ACTION_MARK)) != 0;
}

// `text` for one field of a log line: visible text, tabs as blanks.
std::string log_field(const std::string &text)
{
    std::string out = visible_text(text);
    for (char &c : out) {
        if (c == '\t')
            c = ' ';
    }
    return out;
}

// Appends one line per deleted message to the deletion log; false when it cannot be written.
bool log_deletions(const std::string &path, const std::string &account,
                   const std::vector<DoomedMessage> &deleted, const std::vector<long> &sizes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char when[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &utc);
    std::string lines;
    for (size_t i = 0; i < deleted.size(); i++)
        lines += std::string(when) + "\t" + log_field(account) + "\t" + log_field(deleted[i].from) +
                 "\t" + log_field(deleted[i].subject) + "\t" + std::to_string(sizes[i]) + "\t" +
                 log_field(deleted[i].rule) + "\n";
    const bool written = write(fd, lines.data(), lines.size()) == ssize_t(lines.size());
    return close(fd) == 0 && written;
}

// Fetches the header blocks of the newest of `numbers` with TOP n 0, all sent at once when
// `window` allows (the server offers PIPELINING), else one by one: MAIL_CHECK_SHOWN_MAX of
// them, or with rules MAIL_CHECK_JUDGED_MAX, until MAIL_CHECK_SHOWN_MAX are shown. A header
// block longer than the room keeps what fits. A refused TOP (the message went meanwhile) leaves
// its sender and subject empty. Sets the announced and quiet counts. False when the connection
// broke.
bool fetch_shown(const Session &session, const std::vector<long> &numbers, int window,
                 const Account *account, const RuleSet *rules, std::vector<DoomedMessage> *doomed,
                 MailCheckResult *result)
{
    const bool judged = rules != nullptr && !rules->empty();
    const int limit = judged ? MAIL_CHECK_JUDGED_MAX : MAIL_CHECK_SHOWN_MAX;
    const int wanted = int(std::min(numbers.size(), size_t(limit)));
    result->announced_count = long(numbers.size());
    if (wanted == 0)
        return true;
    Pop3Pipeline *pipeline =
        pop3_pipeline_create(session.socket, session.link, window, HEADER_TEXT_LIMIT);
    bool in_step = true;
    int queued = 0;
    int answered = 0;
    while (in_step && answered < wanted && result->shown_count < MAIL_CHECK_SHOWN_MAX) {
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
        const long number = numbers[numbers.size() - 1 - answered];
        answered++;
        if (quieted(rules, account, number, reply, doomed)) {
            result->quiet_count++;
            result->announced_count--;
            continue;
        }
        CheckedMessage &shown = result->shown[result->shown_count];
        shown.number = number;
        shown.from[0] = shown.subject[0] = '\0';
        if (reply.ok && reply.text != nullptr) {
            copy_field(shown.from, "From", reply.text, int32_t(reply.text_length));
            copy_field(shown.subject, "Subject", reply.text, int32_t(reply.text_length));
        }
        result->shown_count++;
    }
    // Commands sent but not yet answered are read off, so that QUIT is answered in turn.
    while (in_step && answered < queued) {
        Pop3PipeReply reply;
        if (!pop3_pipeline_next(pipeline, &reply))
            in_step = false;
        answered++;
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

std::string mail_check_deletion_log(const std::string &folder)
{
    const std::string base = folder.empty() ? seen_state_folder() : folder;
    return base.empty() ? base : base + "/deleted-by-rules.log";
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
        if (!imap_check(account, &seen, have_state, link, result, &now, options->rules))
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
    std::vector<DoomedMessage> doomed;
    if (fetch_shown(session, numbers, window, account, options->rules,
                    options->delete_marked ? &doomed : nullptr, result)) {
        // The size for the log from LIST, then DELE; a message that went meanwhile is passed.
        std::vector<DoomedMessage> deleted;
        std::vector<long> sizes;
        for (const DoomedMessage &message : doomed) {
            long size = 0;
            if (!pop3_list(session.socket, message.number, &size, link) ||
                !pop3_dele(session.socket, message.number, link))
                continue;
            deleted.push_back(message);
            sizes.push_back(size);
        }
        // Deletions take effect with QUIT's "+OK" only; otherwise its answer does not matter.
        if (pop3_quit(session.socket, link) && !deleted.empty()) {
            result->deleted_count = long(deleted.size());
            (void)log_deletions(mail_check_deletion_log(options->state_folder),
                                account->description, deleted, sizes);
        }
    }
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
