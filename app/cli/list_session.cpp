// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/list_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "base/item_list.h"
#include "headers/display_text.h"
#include "net/blocking_hook.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_capa.h"
#include "pop3/pop3_uidl.h"
#include "session/error_text.h"
#include "session/imap_check.h"
#include "session/imap_mailbox.h"
#include "session/mail_check.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "session/message_rules.h"
#include "settings/seen_state.h"
#include "settings/settings.h"

namespace {

// The message table's growth, as the window's.
constexpr int32_t TABLE_CAPACITY = 10;
constexpr int32_t TABLE_STEP = 5;
// How many messages the status bar's tooltip names per account (format_waybar).
constexpr size_t WAYBAR_NAMED = 5;
// How long a run waits for the seen record another run holds: far longer than one listing
// takes. Ctrl+C ends the wait.
constexpr int SEEN_LOCK_WAIT_MS = 120000;

// A signal writes a byte here; the hook's wait sees it. Set up once per process.
int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t signalled = 0;
struct sigaction previous_int, previous_term;

void on_signal(int)
{
    int saved = errno;
    signalled = 1;
    char byte = 1;
    (void)!write(signal_pipe[1], &byte, 1);
    errno = saved;
}

int was_signalled(void *)
{
    return signalled;
}

// The hook's wait: the socket, the layer's cancel descriptor and the signal pipe.
void wait_or_signal(int fd, int events, int cancel_fd, void *)
{
    pollfd fds[3] = {{fd, 0, 0}, {cancel_fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    if (events & NET_WAIT_READ)
        fds[0].events |= POLLIN;
    if (events & NET_WAIT_WRITE)
        fds[0].events |= POLLOUT;
    if (poll(fds, 3, -1) < 0)
        return;
    if (fds[2].revents & POLLIN) {
        char bytes[16];
        while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
        }
        (void)net_cancel_blocking_call();
    }
}

// A text of several lines as one line: the first joint after the first line, then `joint`.
std::string one_line(const char *text, const char *first_joint, const char *joint)
{
    std::string line;
    bool first = true;
    for (const char *c = text; *c; c++) {
        if (*c != '\n') {
            line += *c;
            continue;
        }
        line += first ? first_joint : joint;
        first = false;
    }
    return line;
}

// What the window's error box says, as one line: the account, then what failed, then the
// detail in brackets.
std::string error_line(const ErrorBoxText &words)
{
    std::string line = one_line(words.text, ": ", " ");
    if (words.detail[0] != '\0')
        line += " (" + one_line(words.detail, "; ", "; ") + ")";
    return line;
}

std::string entry_date(const MessageEntry *entry)
{
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", int(entry->date.year),
             int(entry->date.month), int(entry->date.day), int(entry->date.hour),
             int(entry->date.minute), int(entry->date.second));
    return text;
}

// The value of the Date line the entry kept ("Name: value" CR LF lines), or "".
std::string kept_date(const MessageEntry *entry)
{
    static const char NAME[] = "Date: ";
    for (const char *line = entry->fields; line != nullptr && *line != '\0';) {
        const char *end = strstr(line, "\r\n");
        const size_t length = end != nullptr ? size_t(end - line) : strlen(line);
        if (length >= sizeof NAME - 1 && memcmp(line, NAME, sizeof NAME - 1) == 0)
            return std::string(line + sizeof NAME - 1, length - (sizeof NAME - 1));
        if (end == nullptr)
            break;
        line = end + 2;
    }
    return std::string();
}

ListedMessage listed_of(const MessageEntry *entry)
{
    ListedMessage m;
    const std::string date = kept_date(entry);
    if (!date.empty())
        (void)display_date_iso(date.c_str(), date.size(), &m.iso_date, &m.local_date);
    m.number = entry->number;
    m.size = entry->size;
    m.date = entry_date(entry);
    m.from = entry->from ? display_address_text(entry->from, strlen(entry->from)) : "";
    m.subject = entry->subject ? display_header_text(entry->subject, strlen(entry->subject)) : "";
    if (entry->rule != 0) {
        m.rule = entry->rule_name != nullptr
                     ? display_raw_text(entry->rule_name, strlen(entry->rule_name))
                     : "";
        m.marked = (entry->rule_actions & RULE_ACTION_MARK) != 0;
        m.quiet = (entry->rule_actions & (RULE_ACTION_QUIET | RULE_ACTION_MARK)) != 0;
    }
    return m;
}

// The error text of a failed step, when no box said it.
std::string link_error_text(const Account *account, const Pop3Link &link)
{
    std::string text = display_raw_text(account->description, strlen(account->description)) + " (" +
                       account->host + ":" + std::to_string(uint16_t(account->port)) + ")";
    if (link.error.detail[0] != '\0')
        text += std::string(": ") + link.error.detail;
    if (link.error.reply[0] != '\0')
        text += std::string(": the server said \"") + link.error.reply + "\"";
    return text + (link.error.detail[0] || link.error.reply[0] ? "" : ": the listing failed");
}

// The numbers of the messages new against the account's seen-state (every one of the
// mailbox's `count` when there is no record yet, none when it is damaged), in ascending order,
// and the state of this mailbox to record when asked. False when UIDL failed (the connection is
// then unusable).
bool new_messages(int socket, const Account *account, long count, Pop3Link *link,
                  std::vector<long> *fresh, SeenState *now)
{
    std::vector<Pop3Uid> uids;
    Pop3UidlResult listed = pop3_uidl(socket, count, link, &uids);
    if (listed == POP3_UIDL_FAILED)
        return false;
    std::string path = mail_check_state_path(account, "");
    SeenState seen;
    const int loaded = path.empty() ? SEEN_LOAD_MISSING : seen_state_load(path.c_str(), &seen);
    const bool known = loaded == SEEN_LOAD_READ;
    // A damaged record is a new baseline, as in the background check: what waits now is not
    // new, rather than every old message at once.
    const bool baseline = loaded == SEEN_LOAD_DAMAGED;
    if (baseline)
        fprintf(stderr,
                "varnok-list: the record of seen messages %s is damaged: taken as a new "
                "baseline, nothing waiting now counts as new\n",
                path.c_str());
    fresh->clear();
    if (listed == POP3_UIDL_OK) {
        now->mode = SEEN_BY_UIDL;
        for (const Pop3Uid &uid : uids)
            now->ids.push_back(uid.uid);
        seen_state_normalise(now);
        const bool by_uid = known && seen.mode == SEEN_BY_UIDL;
        // The listing's numbers ascend; a message it does not name counts as new.
        size_t next = 0;
        for (long n = 1; n <= count; n++) {
            while (next < uids.size() && uids[next].number < n)
                next++;
            const bool named = next < uids.size() && uids[next].number == n;
            if (!baseline && (!by_uid || !named || !seen_state_has(&seen, uids[next].uid)))
                fresh->push_back(n);
        }
        return true;
    }
    // No UIDL: what lies beyond the count seen last is new.
    now->mode = SEEN_BY_COUNT;
    now->count = count;
    const long first = baseline                              ? count + 1
                       : known && seen.mode == SEEN_BY_COUNT ? seen.count + 1
                                                             : 1;
    for (long n = first < 1 ? 1 : first; n <= count; n++)
        fresh->push_back(n);
    return true;
}

// The entries of an IMAP listing (`table`, of a folder numbered `uidvalidity`) new against the
// account's seen record, in ascending numbers, and the record of this folder to keep when
// asked. The rules are the background check's: ids are UIDVALIDITY and UID, a record of another
// numbering is a new baseline (told on standard error), as is a damaged one; with no record yet
// every message is new, as for POP3.
std::vector<long> imap_new_messages(const Account *account, const ItemList *table,
                                    uint32_t uidvalidity, SeenState *now)
{
    const std::string path = mail_check_state_path(account, "");
    SeenState seen;
    const int loaded = path.empty() ? SEEN_LOAD_MISSING : seen_state_load(path.c_str(), &seen);
    bool baseline = loaded == SEEN_LOAD_DAMAGED;
    if (baseline)
        fprintf(stderr,
                "varnok-list: the record of seen messages %s is damaged: taken as a new "
                "baseline, nothing waiting now counts as new\n",
                path.c_str());
    const bool known = loaded == SEEN_LOAD_READ;
    if (known && (seen.mode != SEEN_BY_UIDL || !imap_seen_same_numbering(&seen, uidvalidity))) {
        baseline = true;
        fprintf(stderr,
                "varnok-list: the folder was renumbered (UIDVALIDITY %u) since %s was recorded: "
                "taken as a new baseline, nothing waiting now counts as new\n",
                unsigned(uidvalidity), path.c_str());
    }
    *now = SeenState{SEEN_BY_UIDL, 0, {}};
    std::vector<long> fresh;
    for (int32_t i = 0; i < list_count(table); i++) {
        auto *entry = static_cast<const MessageEntry *>(list_get(table, i));
        char *end = nullptr;
        const unsigned long uid = strtoul(entry->uid, &end, 10);
        const bool named = end != entry->uid && *end == '\0' && uid > 0 && uid <= UINT32_MAX;
        const std::string id = named ? imap_seen_id(uidvalidity, uint32_t(uid)) : std::string();
        if (named)
            now->ids.push_back(id);
        if (!baseline && (!known || !named || !seen_state_has(&seen, id.c_str())))
            fresh.push_back(entry->number);
    }
    seen_state_normalise(now);
    std::sort(fresh.begin(), fresh.end());
    return fresh;
}

// Takes the lock of the account's seen record (see list()). "" when it is held, else why not.
std::string lock_seen_record(const Account *account, int *handle)
{
    const std::string path = mail_check_state_path(account, "");
    if (path.empty())
        return "the record of seen messages has no folder";
    switch (seen_state_lock(path.c_str(), SEEN_LOCK_WAIT_MS, was_signalled, nullptr, handle)) {
    case SEEN_LOCK_HELD:
        return "";
    case SEEN_LOCK_BUSY:
        return signalled ? "interrupted"
                         : "another run kept the record of seen messages " + path + " busy";
    default:
        return "the record of seen messages cannot be locked at " +
               seen_state_lock_path(path.c_str()) + ": " + strerror(errno);
    }
}

// The messages of `numbers` as printed: those the table holds (in ascending numbers) filled
// from their entries, the others by number alone.
std::vector<ListedMessage> printed_of(const std::vector<long> &numbers, const ItemList *table)
{
    std::vector<ListedMessage> out(numbers.size(), ListedMessage{});
    int32_t next = 0;
    for (size_t i = 0; i < numbers.size(); i++) {
        out[i].number = numbers[i];
        if (next >= list_count(table))
            continue;
        auto *entry = static_cast<const MessageEntry *>(list_get(table, next));
        if (entry->number == numbers[i]) {
            out[i] = listed_of(entry);
            next++;
        }
    }
    return out;
}

void drop_quiet(std::vector<ListedMessage> *messages)
{
    messages->erase(std::remove_if(messages->begin(), messages->end(),
                                   [](const ListedMessage &m) { return m.quiet; }),
                    messages->end());
}

} // namespace

ListSession::~ListSession()
{
    stop();
}

bool ListSession::start()
{
    if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action
    {
    };
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGINT, &action, &previous_int) != 0 ||
        sigaction(SIGTERM, &action, &previous_term) != 0)
        return false;
    BlockingHook hook{wait_or_signal, nullptr};
    (void)net_set_blocking_hook(&hook);
    started_ = true;
    return true;
}

void ListSession::stop()
{
    if (!started_)
        return;
    net_unhook_blocking_hook();
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    started_ = false;
}

bool ListSession::interrupted() const
{
    return signalled != 0;
}

// The request's listing: every message with its header, as the window lists them.
AccountListing ListSession::list_everything(Account *account, const Settings *settings,
                                            const ListRequest &request, Pop3Link *link)
{
    AccountListing out{
        display_raw_text(account->description, strlen(account->description)), false, "", 0, {}};
    ItemList *table = list_create(TABLE_CAPACITY, TABLE_STEP, entry_free_hook, nullptr, nullptr);
    // The listing stores a certificate the user trusts on the account it is given; the command
    // line never asks, so it lists through a copy.
    Account *working = account_clone(account);
    ListingOutcome outcome{};
    int socket = mailbox_open_and_list(working, table, settings, link, &outcome);
    account_destroy(working);
    ErrorBoxText words;
    const std::string failure = mailbox_listing_failure(account, socket, link, &outcome, &words)
                                    ? error_line(words)
                                    : std::string();
    bool listed = socket >= 0 && !interrupted() && failure.empty();
    SeenState now{SEEN_BY_UIDL, 0, {}};
    if (listed && request.mark_seen) {
        long count = 0, total = 0;
        std::vector<long> fresh;
        listed = pop3_stat(socket, &count, &total, link) &&
                 new_messages(socket, account, count, link, &fresh, &now);
    }
    leave(socket, link);
    out.waiting = list_count(table);
    for (int32_t i = 0; i < list_count(table); i++)
        out.messages.push_back(listed_of(static_cast<const MessageEntry *>(list_get(table, i))));
    if (request.hide_quiet)
        drop_quiet(&out.messages);
    list_destroy(table);
    finish(account, request, *link, listed, failure, now, &out);
    return out;
}

// The request's listing from the fewest commands: STAT after the log-in, UIDL when what is new
// or seen matters, then LIST and TOP only for the messages printed with their header.
AccountListing ListSession::list_lean(Account *account, const Settings *settings,
                                      const ListRequest &request, Pop3Link *link)
{
    AccountListing out{
        display_raw_text(account->description, strlen(account->description)), false, "", 0, {}};
    ItemList *table = list_create(TABLE_CAPACITY, TABLE_STEP, entry_free_hook, nullptr, nullptr);
    Account *working = account_clone(account);
    Pop3Capabilities capabilities{};
    long count = 0;
    ListingOutcome outcome{};
    const int socket =
        mailbox_open_and_log_in(working, settings, &capabilities, &count, link, &outcome);
    account_destroy(working);
    std::string failure;
    auto failed = [&]() {
        ErrorBoxText words;
        if (failure.empty() && mailbox_listing_failure(account, socket, link, &outcome, &words))
            failure = error_line(words);
        return interrupted() || !failure.empty() || !outcome.complete;
    };
    bool listed = !failed() && socket >= 0;
    std::vector<long> printed;
    SeenState now{SEEN_BY_UIDL, 0, {}};
    if (listed && (request.only_new || request.mark_seen))
        listed = new_messages(socket, account, count, link, &printed, &now);
    if (listed && !request.only_new) {
        printed.clear();
        for (long n = 1; n <= count; n++)
            printed.push_back(n);
    }
    // The headers to fetch: every printed message for a listing, the tooltip's for the status
    // bar, none for a count.
    // Leaving out what the rules quiet takes every printed message's header (and size).
    const size_t fetched = request.hide_quiet   ? printed.size()
                           : request.waybar     ? std::min(printed.size(), WAYBAR_NAMED)
                           : request.count_only ? 0
                                                : printed.size();
    RuleSet rules;
    rules_from_settings(&rules, settings);
    if (listed && fetched > 0) {
        const bool with_sizes = !request.waybar || request.hide_quiet;
        const MessagePick pick{0,
                               long(fetched),
                               printed.data(),
                               count,
                               with_sizes,
                               false,
                               with_sizes ? settings->lines_to_show : 0,
                               &rules};
        (void)mailbox_list_picked(socket, account, table, &pick, link, &outcome);
        listed = !failed();
    }
    leave(socket, link);
    out.waiting = count;
    // A listing that failed shows what it had fetched, as the full listing does.
    if (!listed)
        printed.clear();
    for (int32_t i = 0; !listed && i < list_count(table); i++)
        printed.push_back(static_cast<const MessageEntry *>(list_get(table, i))->number);
    out.messages = printed_of(printed, table);
    if (request.hide_quiet)
        drop_quiet(&out.messages);
    list_destroy(table);
    finish(account, request, *link, listed, failure, now, &out);
    return out;
}

AccountListing ListSession::list_imap_new(Account *account, const Settings *settings,
                                          const ListRequest &request, Pop3Link *link)
{
    AccountListing out{
        display_raw_text(account->description, strlen(account->description)), false, "", 0, {}};
    ItemList *table = list_create(TABLE_CAPACITY, TABLE_STEP, entry_free_hook, nullptr, nullptr);
    Account *working = account_clone(account);
    ListingOutcome outcome{};
    const int socket = mailbox_open_and_list(working, table, settings, link, &outcome);
    account_destroy(working);
    ErrorBoxText words;
    const std::string failure = mailbox_listing_failure(account, socket, link, &outcome, &words)
                                    ? error_line(words)
                                    : std::string();
    const bool listed = socket >= 0 && !interrupted() && failure.empty();
    const uint32_t uidvalidity = imap_mailbox_uidvalidity(socket);
    leave(socket, link);
    SeenState now{SEEN_BY_UIDL, 0, {}};
    std::vector<long> fresh;
    if (listed)
        fresh = imap_new_messages(account, table, uidvalidity, &now);
    out.waiting = list_count(table);
    for (int32_t i = 0; i < list_count(table); i++) {
        auto *entry = static_cast<const MessageEntry *>(list_get(table, i));
        if (!request.only_new || std::binary_search(fresh.begin(), fresh.end(), entry->number))
            out.messages.push_back(listed_of(entry));
    }
    if (request.hide_quiet)
        drop_quiet(&out.messages);
    list_destroy(table);
    finish(account, request, *link, listed, failure, now, &out);
    return out;
}

void ListSession::leave(int socket, Pop3Link *link)
{
    if (socket < 0)
        return;
    // Interrupted: the hook would cancel the send of QUIT at once.
    if (interrupted())
        stop();
    mailbox_leave(socket, link);
}

void ListSession::finish(const Account *account, const ListRequest &request, const Pop3Link &link,
                         bool listed, const std::string &failure, const SeenState &now,
                         AccountListing *out) const
{
    if (interrupted()) {
        out->error = "interrupted";
        return;
    }
    if (!listed) {
        out->error = !failure.empty() ? failure : link_error_text(account, link);
        return;
    }
    out->ok = true;
    if (!request.mark_seen)
        return;
    std::string path = mail_check_state_path(account, "");
    if (path.empty() || !seen_state_save(path.c_str(), &now)) {
        out->ok = false;
        out->error = "the seen messages could not be recorded in " +
                     (path.empty() ? std::string("the state folder") : path);
    }
}

AccountListing ListSession::list(Account *account, const Settings *settings,
                                 const ListRequest &request)
{
    Pop3Link link{};
    link.attempts = 1;
    link.connect_timeout_ms = settings->connect_timeout_seconds * 1000;
    link.server_timeout_ms = settings->server_timeout_seconds * 1000;
    // An IMAP folder is listed in one exchange, whatever the request prints.
    if (account->protocol == PROTOCOL_IMAP && !request.only_new && !request.mark_seen)
        return list_everything(account, settings, request, &link);
    // The seen record is locked from before the mailbox is listed until it is written, so that
    // runs at once take each message as new only once.
    int seen_lock = -1;
    if (request.only_new || request.mark_seen) {
        std::string failure = lock_seen_record(account, &seen_lock);
        if (!failure.empty()) {
            AccountListing out{display_raw_text(account->description, strlen(account->description)),
                               false,
                               failure,
                               0,
                               {}};
            return out;
        }
    }
    AccountListing out =
        account->protocol == PROTOCOL_IMAP ? list_imap_new(account, settings, request, &link)
        : request.only_new || request.count_only || request.waybar || request.hide_quiet
            ? list_lean(account, settings, request, &link)
            : list_everything(account, settings, request, &link);
    seen_state_unlock(seen_lock);
    return out;
}
