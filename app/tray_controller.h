// SPDX-License-Identifier: GPL-3.0-or-later
// TrayController: the program's life in the background. It owns the tray icon and its menu
// (Check all now, Open, Quit), the periodic checks of the accounts (Account.check_minutes)
// on the MailChecker's threads, and the desktop notifications; it shows, hides and quits the
// main window it is given.
//
// Per account it keeps the last check's outcome: the message count, whether new mail came
// since the window was last shown, the time, or the failure. The icon shows the worst of them
// (error, new mail, nothing new) and the tooltip each account's line. A check that finds new
// mail sends one notification naming up to five messages; an account that goes from working
// to failing sends one; a failing check never opens a box. An account whose session is open
// in the window is not checked: the window's listing counts for it. Nor is an account whose
// password is not at hand: the keyring has not answered yet, could not give it, or none is
// saved (an empty password is never sent from the background).
// An account whose check fell due while its last one was still queued or running says in its
// tooltip line that its checks are late.
//
// The checks asked for together (a tick of the schedule, Check all now) form a round: the news
// of one account is told in its own notification, which replaces its earlier one; news of
// several accounts in one round in a single summary ("New mail in 3 accounts"). A round that
// does not end within ROUND_WAIT_MS tells what it has so far. An account's new-mail command
// runs after each check that finds new mail (see NewMailCommands); its failure stands in the
// tooltip until it runs well again. After a resume from sleep and when the network comes
// back, every account is checked once (see WakeWatcher).
//
// An IMAP account with background checks also has its folder watched (ImapWatchers: IDLE, or
// STATUS where the server offers none), so that a message is told as it arrives: the watch's
// news asks for the account's check at once, which tells it as a periodic check would. The
// watch stops while the window's session is on that account, when the account goes or is
// changed (it starts again on the new settings), and at the end; a resume or the network's
// return starts every watch anew.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/mail_checker.h"
#include "app/tray_text.h"

class DesktopNotifier;
class ImapWatchers;
class NewMailCommands;
class WakeWatcher;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class TFMain;
struct Account;

class TrayController : public QObject
{
    Q_OBJECT

  public:
    // How long one "minute" of check_minutes lasts: 60,000 ms, or the value of the
    // environment variable VARNOK_CHECK_MINUTE_MS (tests shorten it to a second or less).
    [[nodiscard]] static int MinuteLengthMs();

    // `window` must outlive the controller. `state_folder` "" for the standard folder.
    TrayController(TFMain *window, const std::string &state_folder = std::string());
    ~TrayController() override;

    // Shows the icon when a tray is there, starts the schedule (accounts with an interval are
    // checked at once, then every interval), and ties the window's close box, Options and
    // "Check All Accounts" to the tray.
    void Start();

    // The window is meant to start hidden in the tray: true when start_hidden is set and a
    // tray is there to bring it back from.
    [[nodiscard]] bool ShouldStartHidden() const;

    // Commands.
    void CheckAllNow();
    void ToggleWindow();
    void ShowWindow();
    void OpenAccount(const QString &key);
    void Quit();

    // After the Options dialog: writes or removes the autostart entry.
    void ApplyOptions();

    // State, for the tests and the tooltip.
    enum Look { LOOK_NORMAL, LOOK_NEW_MAIL, LOOK_ERROR };
    [[nodiscard]] Look CurrentLook() const;
    [[nodiscard]] QString ToolTipText() const;
    [[nodiscard]] QSystemTrayIcon *Icon() const
    {
        return TrayIcon;
    }
    [[nodiscard]] QMenu *Menu() const
    {
        return TrayMenu;
    }
    [[nodiscard]] DesktopNotifier *Notifier() const
    {
        return Notifications;
    }
    [[nodiscard]] NewMailCommands *Commands() const
    {
        return CommandRunner;
    }
    [[nodiscard]] ImapWatchers *Watches() const
    {
        return Watchers.get();
    }
    // The key the controller gives an account (its seen-state file name).
    [[nodiscard]] static QString KeyOf(const Account *account);
    // Checks finished (results handled) since the start.
    int ChecksDone = 0;
    // Rounds of checks asked for by a resume or the network's return.
    int WakeRounds = 0;
    // Mail programs started from a notification; why the last one could not be, or "".
    int MailProgramsStarted = 0;
    QString MailProgramFailure;
    // How long a round's news waits for the round's other checks.
    static constexpr int ROUND_WAIT_MS = 5000;

  signals:
    // After each check's result was handled (also a failed one).
    void CheckHandled(const QString &key);
    // After a new-mail command ended; `failure` "" when it ran well.
    void CommandEnded(const QString &key, const QString &failure);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct AccountState
    {
        QString description;
        long count = 0;
        long new_since_shown = 0;
        bool checked = false;
        bool failing = false;
        bool by_uidl = true;
        bool open_in_window = false;
        QString failure;
        QDateTime when;
        qint64 due_ms = 0;       // next check, on the monotonic clock; 0: at once
        bool late = false;       // a check fell due while the one before had not ended
        bool missed_due = false; // one fell due while the check now queued or running went on
        bool waits_for_password = false;
        PasswordWait password_wait = PASSWORD_WAIT_KEYRING; // why, while waits_for_password
        QString command_failure; // why its new-mail command last failed, "" when it ran well
        bool watch_news = false; // its watch told of mail while its check was queued or running
    };
    // One account's news, waiting for the end of its round.
    struct News
    {
        QString key;
        QString description;
        long count;
        QStringList lines; // its notification's body
        QString first_sender;
    };

    // What RequestCheck did.
    enum CheckStart {
        CHECK_QUEUED,          // the checker has it
        CHECK_ALREADY_PENDING, // the one before is still queued or running
        CHECK_ANSWERED,        // the window's session answered for it
        CHECK_NO_PASSWORD,     // not asked for: the password is not at hand
        CHECK_NO_ACCOUNT,      // no account at that index
    };

    void EndProgram();
    void Tick();
    CheckStart RequestCheck(int index);
    // Whether the password of `account` is at hand for a check; else *wait says why.
    [[nodiscard]] bool PasswordAtHand(const Account *account, PasswordWait *wait) const;
    // Records in *state whether the password of `account` is at hand, and returns it.
    bool NotePassword(const Account *account, AccountState *state);
    void NoteLate(AccountState *state);
    void OnChecked(const CheckReport &report);
    void TellNews();
    void OnCommandEnded(const QString &key, const QString &failure);
    void OpenMailProgram(const QString &key);
    void CheckAfterWake();
    // Starts the watches of the IMAP accounts that want one and stops the others.
    void SyncWatches();
    void OnWatchNews(const QString &key);
    // Adds "Mail deleted by rules..." to the menu, once: it opens the deletion log.
    void AddDeletionLogEntry();
    void Refresh();
    [[nodiscard]] int IndexOfKey(const QString &key) const;
    [[nodiscard]] bool SessionOpenOn(int index) const;

    TFMain *Window;
    std::string StateFolder;
    std::unique_ptr<MailChecker> Checker;
    std::unique_ptr<ImapWatchers> Watchers;
    QSystemTrayIcon *TrayIcon = nullptr;
    QMenu *TrayMenu = nullptr;
    DesktopNotifier *Notifications = nullptr;
    QTimer *Schedule = nullptr;
    NewMailCommands *CommandRunner = nullptr;
    WakeWatcher *Wake = nullptr;
    QSet<QString> RoundPending; // keys whose checks of the round have not ended
    QList<News> RoundNews;
    QTimer *RoundTimer = nullptr;
    QHash<QString, AccountState> States;
    bool Quitting = false;
    bool Closing = false; // the window was asked to close for good: its hiding ends the program
    int AppliedStartAtLogin = 0; // the switch as the autostart entry last followed it
};
