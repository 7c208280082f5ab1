// SPDX-License-Identifier: GPL-3.0-or-later
// One run of varnok-list against the servers: the listing of each account, what is new in it,
// and Ctrl+C.
//
// While a session is started, SIGINT and SIGTERM end the waiting socket call at once (through
// the socket layer's blocking hook); the account being listed then gets its QUIT, and nothing
// more is listed. A failure the window program shows in a message box (mailbox_listing_failure)
// becomes the listing's error text, on one line.
#pragma once

#include "app/cli/list_output.h"

struct Account;
struct Pop3Link;
struct SeenState;
struct Settings;

struct ListRequest
{
    bool only_new;           // keep only the messages the seen-state does not hold
    bool mark_seen;          // afterwards, record every waiting message as seen
    bool count_only;         // only how many are printed is needed (--count)
    bool waybar;             // the count and the senders and subjects of the tooltip (--waybar)
    bool hide_quiet = false; // leave out what a rule quiets or marks (--hide-quiet)
};

class ListSession
{
  public:
    ListSession() = default;
    ~ListSession();
    ListSession(const ListSession &) = delete;
    ListSession &operator=(const ListSession &) = delete;

    // Installs the signal handling and the hook. False when that failed.
    [[nodiscard]] bool start();
    // Puts the signals and the hook back as they were.
    void stop();

    // Logs in to `account`, lists its mailbox and logs out, asking the server only what the
    // request prints: the number alone comes from STAT (with --new from UIDL), the status bar
    // fetches only the headers its tooltip names, and --new only the new messages. Messages
    // not fetched are listed by number alone.
    [[nodiscard]] AccountListing list(Account *account, const Settings *settings,
                                      const ListRequest &request);

    // Whether a signal asked the run to end.
    [[nodiscard]] bool interrupted() const;

  private:
    AccountListing list_everything(Account *account, const Settings *settings,
                                   const ListRequest &request, Pop3Link *link);
    AccountListing list_lean(Account *account, const Settings *settings, const ListRequest &request,
                             Pop3Link *link);
    // An IMAP folder listed in one exchange, what is new in it told by UIDVALIDITY and UIDs.
    AccountListing list_imap_new(Account *account, const Settings *settings,
                                 const ListRequest &request, Pop3Link *link);
    // QUIT, unanswered (nothing was deleted), and the socket closed; -1 is ignored.
    void leave(int socket, Pop3Link *link);
    // The listing's end: its error, or the seen-state recorded when asked.
    void finish(const Account *account, const ListRequest &request, const Pop3Link &link,
                bool listed, const std::string &failure, const SeenState &now,
                AccountListing *out) const;

    bool started_ = false;
};
