#include "app/cli/list_session.h"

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
#include "pop3/pop3_uidl.h"
#include "session/error_text.h"
#include "session/mail_check.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/seen_state.h"
#include "settings/settings.h"

namespace {

// The message table's growth, as the window's.
constexpr int32_t TABLE_CAPACITY = 10;
constexpr int32_t TABLE_STEP = 5;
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

ListedMessage listed_of(const MessageEntry *entry)
{
    ListedMessage m;
    m.number = entry->number;
    m.size = entry->size;
    m.date = entry_date(entry);
    m.from = entry->from ? display_address_text(entry->from, strlen(entry->from)) : "";
    m.subject = entry->subject ? display_header_text(entry->subject, strlen(entry->subject)) : "";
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

// Which of the table's messages are new against the account's seen-state, and the state of
// this listing to record when asked. False when UIDL failed (the connection is then unusable).
bool mark_new(int socket, const Account *account, long count, ItemList *table, Pop3Link *link,
              std::vector<bool> *is_new, SeenState *now)
{
    std::vector<Pop3Uid> uids;
    Pop3UidlResult listed = pop3_uidl(socket, count, link, &uids);
    if (listed == POP3_UIDL_FAILED)
        return false;
    std::string path = mail_check_state_path(account, "");
    SeenState seen;
    const int loaded = path.empty() ? SEEN_LOAD_MISSING : seen_state_load(path.c_str(), &seen);
    bool known = loaded == SEEN_LOAD_READ;
    // A damaged record is a new baseline, as in the background check: what waits now is not
    // new, rather than every old message at once.
    is_new->assign(size_t(list_count(table)), loaded != SEEN_LOAD_DAMAGED);
    if (loaded == SEEN_LOAD_DAMAGED)
        fprintf(stderr,
                "varnok-list: the record of seen messages %s is damaged: taken as a new "
                "baseline, nothing waiting now counts as new\n",
                path.c_str());
    if (listed == POP3_UIDL_OK) {
        now->mode = SEEN_BY_UIDL;
        for (const Pop3Uid &uid : uids)
            now->ids.push_back(uid.uid);
        seen_state_normalise(now);
        if (!known || seen.mode != SEEN_BY_UIDL)
            return true;
        for (int32_t i = 0; i < list_count(table); i++) {
            auto *entry = static_cast<const MessageEntry *>(list_get(table, i));
            for (const Pop3Uid &uid : uids) {
                if (uid.number == entry->number) {
                    (*is_new)[size_t(i)] = !seen_state_has(&seen, uid.uid);
                    break;
                }
            }
        }
        return true;
    }
    // No UIDL: what lies beyond the count seen last is new.
    now->mode = SEEN_BY_COUNT;
    now->count = count;
    if (known && seen.mode == SEEN_BY_COUNT) {
        for (int32_t i = 0; i < list_count(table); i++) {
            auto *entry = static_cast<const MessageEntry *>(list_get(table, i));
            (*is_new)[size_t(i)] = entry->number > seen.count;
        }
    }
    return true;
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

AccountListing ListSession::list(Account *account, const Settings *settings,
                                 const ListRequest &request)
{
    AccountListing out{
        display_raw_text(account->description, strlen(account->description)), false, "", 0, {}};
    // The seen record is locked from before the mailbox is listed until it is written, so that
    // runs at once take each message as new only once.
    int seen_lock = -1;
    if (request.only_new || request.mark_seen) {
        const std::string path = mail_check_state_path(account, "");
        int locked = path.empty() ? SEEN_LOCK_FAILED
                                  : seen_state_lock(path.c_str(), SEEN_LOCK_WAIT_MS, was_signalled,
                                                    nullptr, &seen_lock);
        if (locked != SEEN_LOCK_HELD) {
            out.error = interrupted() ? "interrupted"
                        : locked == SEEN_LOCK_BUSY
                            ? "another run kept the record of seen messages " + path + " busy"
                        : path.empty()
                            ? std::string("the record of seen messages has no folder")
                            : "the record of seen messages cannot be locked at " +
                                  seen_state_lock_path(path.c_str()) + ": " + strerror(errno);
            return out;
        }
    }
    ItemList *table = list_create(TABLE_CAPACITY, TABLE_STEP, entry_free_hook, nullptr, nullptr);
    Pop3Link link{};
    link.attempts = 1;
    link.connect_timeout_ms = settings->connect_timeout_seconds * 1000;
    link.server_timeout_ms = settings->server_timeout_seconds * 1000;

    // The listing stores a certificate the user trusts on the account it is given; the command
    // line never asks, so it lists through a copy.
    Account *working = account_clone(account);
    ListingOutcome outcome{};
    int socket = mailbox_open_and_list(working, table, settings, &link, &outcome);
    account_destroy(working);
    ErrorBoxText words;
    const std::string failure = mailbox_listing_failure(account, socket, &link, &outcome, &words)
                                    ? error_line(words)
                                    : std::string();
    bool listed = socket >= 0 && !interrupted() && failure.empty();
    std::vector<bool> is_new;
    SeenState now{SEEN_BY_UIDL, 0, {}};
    long count = 0, total = 0;
    if (listed && (request.only_new || request.mark_seen)) {
        listed = pop3_stat(socket, &count, &total, &link) &&
                 mark_new(socket, account, count, table, &link, &is_new, &now);
    }
    if (socket >= 0 && interrupted()) {
        // Interrupted: the server hears QUIT, but its answer is not waited for.
        stop();
        (void)pop3_send_command(socket, &link, "QUIT\r\n");
        net_close(socket);
    } else if (socket >= 0) {
        mailbox_close(socket, &link);
    }

    out.waiting = list_count(table);
    for (int32_t i = 0; i < list_count(table); i++) {
        if (request.only_new && !is_new.empty() && !is_new[size_t(i)])
            continue;
        out.messages.push_back(listed_of(static_cast<const MessageEntry *>(list_get(table, i))));
    }
    list_destroy(table);
    if (interrupted()) {
        out.error = "interrupted";
    } else if (!listed) {
        out.error = !failure.empty() ? failure : link_error_text(account, link);
    } else {
        out.ok = true;
        if (request.mark_seen) {
            std::string path = mail_check_state_path(account, "");
            if (path.empty() || !seen_state_save(path.c_str(), &now)) {
                out.ok = false;
                out.error = "the seen messages could not be recorded in " +
                            (path.empty() ? std::string("the state folder") : path);
            }
        }
    }
    seen_state_unlock(seen_lock);
    return out;
}
