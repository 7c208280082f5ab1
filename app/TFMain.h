// SPDX-License-Identifier: GPL-3.0-or-later
// TFMain: the program's main window. It owns the program-wide state for as long as it lives
// (the settings, where they are kept, and the open session's controller, which holds the
// connection and the message table), and holds every command: connect, close, view, mark, remove,
// switch account, options, help and exit.
//
// Handlers carry the names of the form's events; the forwarding ones (BConnectClick, ...) run
// the menu command they stand for. The state is public so that tests can look at it.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <string>

#include "app/mailbox_controller.h"
#include "app/settings_store.h"
#include "settings/record_file.h"
#include "ui_TFMain.h"

struct Account;
class AccountPasswords;
struct ItemList;
struct MessageEntry;
struct NetError;
struct Settings;
class QLabel;
class MessageSortProxy;
class MessageTableModel;
class QModelIndex;

class TFMain : public QMainWindow
{
    Q_OBJECT

  public:
    explicit TFMain(QWidget *parent = nullptr);
    ~TFMain() override;

    // Program-wide state, made in FormCreate and released in FormDestroy.
    ::Settings *Settings = nullptr;
    std::string SettingsPath;
    RecordContext FileContext{};              // the password key, readable from FormCreate on
    SettingsFileState SettingsState;          // what the start-up read found
    MailboxController Mailbox;                // the open session's state, its one owner
    MessageTableModel *MessageRows = nullptr; // LVMsg's rows: one per entry of Mailbox.Table
    int32_t WinsockStatus = -1;               // 0 when the socket layer is usable
    AccountPasswords *Passwords = nullptr;    // the keyring, or the file, for the passwords

    // Part of the window's life.
    void FormCreate();
    void FormActivate();
    void FormDestroy();

    // The caption: "<title> - <description> (<host>)" while connected ("<title> - <host>" for
    // an account without a description), "<title> - (Disconnected)" otherwise.
    void UpdateTitle(const char *title);
    // Refills CBAcc with the accounts' descriptions and selects the current one; no
    // CBAccChange follows.
    void FillAccountCombo();
    // Gives `item` and every item below it the help context `context`.
    static void SetMenuHelpContext(QAction *item, int context);
    void SetConnectedState();
    void SetDisconnectedState();

    // Deletes the marked messages on the server and rebuilds the list.
    void DeleteMarkedMessages();

    // Commands.
    void Connect1Click();
    void CloseConnection1Click();
    void ViewEmail1Click();
    void MarkUnmarkforDelete1Click();
    void RemoveEmailClick();
    void Exit1Click();
    // The session is ending (log-out, SIGTERM): QUIT without asking, settings written.
    void EndSession();
    // EndSession for a signal or the desktop session's end: the keyring is not written then (a
    // round trip per account could outlast the time the system gives; see keep_keyring_as_is).
    void EndForSystem();
    void Options1Click();
    void Contents1Click();
    void HelponHelp1Click();
    void ProgramHomepage1Click();
    void Companyhomepage1Click();
    void About1Click();
    void CBAccChange();

    // Whether the session of account `index` is open in the window or being opened: its
    // listing counts for it, and no other connection may compete with it.
    [[nodiscard]] bool SessionOn(int index) const;
    // Whether a job runs now. A command that comes meanwhile (from the tray, a signal, the
    // session manager) is refused with a word in the status bar: one operation at a time.
    [[nodiscard]] bool RefuseWhileBusy();
    // Asked before a listing: whether a background check of `account` runs now (set by the
    // tray; empty without one). A listing waits for it, never logs in beside it.
    std::function<bool(const Account *)> BackgroundCheckRunning;

    // Forwarding handlers.
    void BConnectClick();
    void BCloseClick();
    void BViewClick();
    void BMarkClick();
    void BRemoveClick();
    void LVMsgDblClick();

    // LVMsg's key handling: Delete and Insert act; the key always goes on to the list.
    void LVMsgKeyDown(int key);
    // A click on a column header sorts the list by it; a second click reverses the order.
    void LVMsgColumnClick(int column);

    Ui::TFMain ui;

    // What became of the session (TFMain_session.cpp).
    // The state beside the help text: "40 messages, 2.1 MB, 3 marked, 2 deleted"; empty while
    // no mailbox is open.
    void UpdateStateText();
    // Whether the server has dropped the open session: looked at on the socket without waiting,
    // or shown by `failure` (may be null), the failure of a command. When dropped, says so and
    // offers to connect again: Yes lists anew and carries the marks over, and the command may go
    // on on the new session (false, unless the connection failed); No keeps the rows and marks
    // (`closing`: closes the window's side of the session) and gives true.
    bool SessionDropped(const NetError *failure, bool closing);
    void ReconnectKeepingMarks();
    // Whether the server has ended the open session (looked at without waiting), and the
    // window's side of closing one that it has: no QUIT, the list emptied. For closing paths
    // where no one can be asked (the desktop session ending).
    [[nodiscard]] bool SessionGone() const;
    void ForgetSession();
    // After a deletion: counts it and tells of refused DELE or a lost connection.
    void ReportDeletion(const NetError *error, int32_t deleted);
    // After a close: tells when QUIT was not confirmed although messages were deleted.
    void ReportClose(const NetError *error, bool quit_accepted);

  protected:
    // The one place where the window closes (Exit, the close box, Alt+F4): the close question
    // when messages are marked, QUIT, then the settings and the layout are written.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void CloseSession(bool ask_about_marks);
    void SaveState();
    // SaveState once per exit, however many of its ways come by.
    void SaveAtExit();
    void SetCommandsEnabled(bool connected);
    void ToggleMark(const QModelIndex &row); // a row of LVMsg, as it shows them
    void RebuildList();
    // An empty message table; VARNOK_MESSAGE_TABLE_LIMIT in the environment bounds it below
    // LIST_MAX_ITEMS.
    [[nodiscard]] static ItemList *CreateMessageTable();
    // Adds rows for the entries of Mailbox.Table that LVMsg does not show yet (a listing adds
    // them while it runs).
    void AppendNewRows();
    MessageSortProxy *SortedRows = nullptr; // MessageRows in the order LVMsg shows them
    void PostFormActivate();
    bool WriteSettings(); // the keyring's part, then the file
    // Takes what a save merged with another writer's changes as the settings held now.
    void AdoptMergedSettings(const ::Settings *merged);

    bool ExitSaved = false; // the exit's save has run (and told of its failure)
    // Connect waits for the background check of the current account to end, then lists.
    void ConnectOnceTheCheckEnded();
    bool WaitingForCheck = false;

    bool FirstActivation = true;
    bool ActivationRunning = false; // FormActivate's dialogs are open: no second run
    bool ActivationPosted = false;
    QLabel *StatusText = nullptr;
    QLabel *StateText = nullptr;
    void CreateStateText();
    [[nodiscard]] const Account *CurrentAccount() const;
};
