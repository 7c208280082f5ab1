// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tray_controller.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdlib>

#include "app/TFMain.h"
#include "app/account_passwords.h"
#include "app/autostart.h"
#include "app/command_words.h"
#include "app/desktop_notifier.h"
#include "app/imap_watchers.h"
#include "app/new_mail_command.h"
#include "app/tray_text.h"
#include "app/wake_watcher.h"
#include "base/item_list.h"
#include "jobs/job_control.h"
#include "jobs/progress_window.h"
#include "session/account_oauth.h"
#include "session/message_rules.h"
#include "settings/settings.h"
#include "win/browser.h"
#include "win/foreign_text.h"
#include "win/text_convert.h"

namespace {

constexpr int MINUTE_MS = 60000;
// The schedule looks at the accounts this often (at most), so a due check starts within it.
constexpr int TICK_MS = 1000;

qint64 monotonic_ms()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

QIcon look_icon(TrayController::Look look)
{
    switch (look) {
    case TrayController::LOOK_NEW_MAIL:
        return QIcon(QStringLiteral(":/tray/new.svg"));
    case TrayController::LOOK_ERROR:
        return QIcon(QStringLiteral(":/tray/error.svg"));
    default:
        return QIcon(QStringLiteral(":/tray/normal.svg"));
    }
}

} // namespace

int TrayController::MinuteLengthMs()
{
    const char *text = getenv("VARNOK_CHECK_MINUTE_MS");
    if (text == nullptr)
        return MINUTE_MS;
    long value = strtol(text, nullptr, 10);
    return value >= 10 && value <= MINUTE_MS ? int(value) : MINUTE_MS;
}

QString TrayController::KeyOf(const Account *account)
{
    return QString::fromStdString(mail_check_state_name(account));
}

TrayController::TrayController(TFMain *window, const std::string &state_folder)
    : Window(window), StateFolder(state_folder)
{
    // The icons live in a static library, whose resource object no one would link otherwise.
    Q_INIT_RESOURCE(tray);
    Checker = std::make_unique<MailChecker>(StateFolder);
    connect(Checker.get(), &MailChecker::Checked, this, &TrayController::OnChecked,
            Qt::QueuedConnection);
    // Without IDLE, STATUS asks once a check "minute".
    Watchers = std::make_unique<ImapWatchers>(MinuteLengthMs());
    connect(Watchers.get(), &ImapWatchers::NewMail, this, &TrayController::OnWatchNews);

    TrayIcon = new QSystemTrayIcon(look_icon(LOOK_NORMAL), this);
    TrayMenu = new QMenu(Window);
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    QAction *check = TrayMenu->addAction(tr("Check all now"));
    check->setObjectName(QStringLiteral("TrayCheckAll"));
    QAction *open = TrayMenu->addAction(tr("Open"));
    open->setObjectName(QStringLiteral("TrayOpen"));
    TrayMenu->addSeparator();
    QAction *quit = TrayMenu->addAction(tr("Quit"));
    quit->setObjectName(QStringLiteral("TrayQuit"));
    connect(check, &QAction::triggered, this, &TrayController::CheckAllNow);
    connect(open, &QAction::triggered, this, &TrayController::ShowWindow);
    connect(quit, &QAction::triggered, this, &TrayController::Quit);
    if (QFileInfo::exists(QString::fromStdString(mail_check_deletion_log(StateFolder))))
        AddDeletionLogEntry();
    TrayIcon->setContextMenu(TrayMenu);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    ToggleWindow();
            });

    Notifications = new DesktopNotifier(TrayIcon, this);
    connect(Notifications, &DesktopNotifier::OpenRequested, this, &TrayController::OpenAccount,
            Qt::QueuedConnection);
    connect(Notifications, &DesktopNotifier::MailProgramRequested, this,
            &TrayController::OpenMailProgram, Qt::QueuedConnection);

    CommandRunner = new NewMailCommands(NewMailCommands::DefaultTimeLimitMs(), this);
    connect(CommandRunner, &NewMailCommands::Finished, this, &TrayController::OnCommandEnded);

    RoundTimer = new QTimer(this);
    RoundTimer->setSingleShot(true);
    RoundTimer->setInterval(ROUND_WAIT_MS);
    connect(RoundTimer, &QTimer::timeout, this, &TrayController::TellNews);

    Wake = new WakeWatcher(WakeWatcher::DefaultSettleMs(), this);
    connect(Wake, &WakeWatcher::CheckWanted, this, &TrayController::CheckAfterWake);

    Schedule = new QTimer(this);
    Schedule->setInterval(std::min(TICK_MS, std::max(10, MinuteLengthMs() / 4)));
    connect(Schedule, &QTimer::timeout, this, &TrayController::Tick);
}

TrayController::~TrayController()
{
    Window->BackgroundCheckRunning = nullptr;
    Watchers->StopAll();
    Checker->Stop();
}

bool TrayController::ShouldStartHidden() const
{
    return Window->Settings != nullptr && Window->Settings->start_hidden != 0 &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayController::Start()
{
    // The program ends when the window closes for good (see eventFilter), not when its last
    // visible window goes: with the window hidden in the tray, a box closing must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    Window->installEventFilter(this);
    // Asked as the window is about to open a session on the account: its watch ends first.
    Window->BackgroundCheckRunning = [this](const Account *account) {
        const std::string key = KeyOf(account).toStdString();
        Watchers->Unwatch(key);
        return Checker->Pending(key);
    };
    connect(Window->ui.CheckAllAccounts1, &QAction::triggered, this, &TrayController::CheckAllNow);
    // Connected after the window's own handler, so it runs once the dialog has closed.
    connect(Window->ui.Options1, &QAction::triggered, this, &TrayController::ApplyOptions);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        Watchers->StopAll();
        Checker->Stop();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->show();
    // The settings may still be loading (the window loads them from the event loop): the
    // autostart entry follows the switch when it changes, and after every Options dialog.
    AppliedStartAtLogin = Window->Settings != nullptr ? Window->Settings->start_at_login : 0;
    Refresh();
    (void)Wake->WatchSleep();   // without a system bus: no checks after a resume
    (void)Wake->WatchNetwork(); // without a backend: none when the network returns
    Schedule->start();
    Tick();
}

void TrayController::CheckAfterWake()
{
    if (Quitting)
        return;
    WakeRounds++;
    // The watches' connections may be dead without their knowing it.
    Watchers->StopAll();
    SyncWatches();
    CheckAllNow();
}

void TrayController::SyncWatches()
{
    if (Quitting || Window->Settings == nullptr) {
        Watchers->StopAll();
        return;
    }
    std::vector<std::string> wanted;
    ItemList *accounts = Window->Settings->accounts;
    for (int32_t i = 0; i < list_count(accounts); i++) {
        const auto *account = static_cast<const Account *>(list_get(accounts, i));
        if (account->protocol != PROTOCOL_IMAP || account->check_minutes <= 0 || SessionOpenOn(i))
            continue;
        PasswordWait wait = PASSWORD_WAIT_KEYRING;
        if (!PasswordAtHand(account, &wait))
            continue;
        const std::string key = KeyOf(account).toStdString();
        wanted.push_back(key);
        Watchers->Watch(key, account, ImapWatchers::IdentityOf(account),
                        Window->Settings->connect_timeout_seconds,
                        Window->Settings->server_timeout_seconds);
    }
    for (const std::string &key : Watchers->Keys())
        if (std::find(wanted.begin(), wanted.end(), key) == wanted.end())
            Watchers->Unwatch(key);
}

void TrayController::OnWatchNews(const QString &key)
{
    const int index = IndexOfKey(key);
    if (Quitting || index < 0)
        return;
    if (RequestCheck(index) == CHECK_ALREADY_PENDING)
        States[key].watch_news = true; // the check running may have started before the mail
}

bool TrayController::SessionOpenOn(int index) const
{
    return Window->SessionOn(index);
}

int TrayController::IndexOfKey(const QString &key) const
{
    ItemList *accounts = Window->Settings->accounts;
    for (int32_t i = 0; i < list_count(accounts); i++) {
        if (KeyOf(static_cast<const Account *>(list_get(accounts, i))) == key)
            return i;
    }
    return -1;
}

void TrayController::Tick()
{
    if (Quitting || Window->Settings == nullptr)
        return;
    if (Window->Settings->start_at_login != AppliedStartAtLogin)
        ApplyOptions();
    const qint64 now = monotonic_ms();
    ItemList *accounts = Window->Settings->accounts;
    for (int32_t i = 0; i < list_count(accounts); i++) {
        const auto *account = static_cast<const Account *>(list_get(accounts, i));
        if (account->check_minutes <= 0)
            continue;
        AccountState &state = States[KeyOf(account)];
        if (state.due_ms > now)
            continue;
        const CheckStart start = RequestCheck(i);
        if (start == CHECK_NO_PASSWORD || start == CHECK_NO_ACCOUNT)
            continue; // still due: checked at the first tick that has its password
        if (start == CHECK_ALREADY_PENDING)
            NoteLate(&state);
        state.due_ms = now + qint64(account->check_minutes) * MinuteLengthMs();
    }
    SyncWatches();
}

void TrayController::NoteLate(AccountState *state)
{
    state->missed_due = true;
    if (state->late)
        return;
    state->late = true;
    Refresh();
}

void TrayController::CheckAllNow()
{
    if (Quitting || Window->Settings == nullptr)
        return;
    for (int32_t i = 0; i < list_count(Window->Settings->accounts); i++)
        (void)RequestCheck(i); // one still running answers for this command too
}

bool TrayController::PasswordAtHand(const Account *account, PasswordWait *wait) const
{
    if (account->password_command[0] != '\0' || account_uses_oauth(account))
        return true; // it runs at the check itself
    const bool in_keyring = account->password_in_keyring != 0;
    const bool answered =
        Window->Passwords != nullptr && Window->Passwords->keyring_answered(account);
    if (account->password[0] != '\0' && (!in_keyring || answered))
        return true;
    if (!in_keyring)
        *wait = PASSWORD_WAIT_NOT_SAVED;
    else
        *wait = answered ? PASSWORD_WAIT_REFUSED : PASSWORD_WAIT_KEYRING;
    return false;
}

bool TrayController::NotePassword(const Account *account, AccountState *state)
{
    PasswordWait wait = PASSWORD_WAIT_KEYRING;
    const bool at_hand = PasswordAtHand(account, &wait);
    // Asked for a check, so the window's session on it has ended: its line no longer holds.
    const bool window_line_ends = !at_hand && state->open_in_window;
    if (!window_line_ends && state->waits_for_password == !at_hand && state->password_wait == wait)
        return at_hand;
    state->waits_for_password = !at_hand;
    state->password_wait = wait;
    state->open_in_window = state->open_in_window && at_hand;
    Refresh();
    return at_hand;
}

TrayController::CheckStart TrayController::RequestCheck(int index)
{
    const auto *account = static_cast<const Account *>(list_get(Window->Settings->accounts, index));
    if (account == nullptr)
        return CHECK_NO_ACCOUNT;
    const QString key = KeyOf(account);
    AccountState &state = States[key];
    state.description = TextFromBytes(account->description);
    if (SessionOpenOn(index)) {
        // The window's listing is the answer; a second connection would only compete with it.
        state.open_in_window = true;
        state.checked = true;
        state.failing = false;
        state.count = list_count(Window->Mailbox.Table);
        state.when = QDateTime::currentDateTime();
        Refresh();
        emit CheckHandled(key);
        return CHECK_ANSWERED;
    }
    if (!NotePassword(account, &state))
        return CHECK_NO_PASSWORD;
    auto rules = std::make_shared<RuleSet>();
    rules_from_settings(rules.get(), Window->Settings);
    if (!Checker->Request(key.toStdString(), account, Window->Settings->connect_timeout_seconds,
                          Window->Settings->server_timeout_seconds, std::move(rules)))
        return CHECK_ALREADY_PENDING;
    state.missed_due = false;
    RoundPending.insert(key);
    return CHECK_QUEUED;
}

void TrayController::AddDeletionLogEntry()
{
    if (TrayMenu->findChild<QAction *>(QStringLiteral("TrayDeletionLog")) != nullptr)
        return;
    auto *log = new QAction(tr("Mail deleted by rules..."), TrayMenu);
    log->setObjectName(QStringLiteral("TrayDeletionLog"));
    TrayMenu->insertAction(TrayMenu->actions().value(2), log); // before the separator
    connect(log, &QAction::triggered, this, [this] {
        const QString path = QString::fromStdString(mail_check_deletion_log(StateFolder));
        (void)QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    });
}

void TrayController::OnChecked(const CheckReport &report)
{
    if (Quitting || report.cancelled)
        return;
    const QString key = QString::fromStdString(report.key);
    RoundPending.remove(key);
    const int index = IndexOfKey(key);
    if (index < 0) {
        if (RoundPending.isEmpty())
            TellNews(); // the account went while it was checked: the round ends without it
        return;
    }
    const auto *account = static_cast<const Account *>(list_get(Window->Settings->accounts, index));
    AccountState &state = States[key];
    const bool was_working = state.checked && !state.failing;
    state.description = TextFromBytes(account->description);
    state.checked = true;
    state.open_in_window = false;
    state.when = QDateTime::currentDateTime();
    state.late = state.missed_due;
    ChecksDone++;
    if (state.watch_news) {
        state.watch_news = false;
        QTimer::singleShot(0, this, [this, key] { OnWatchNews(key); });
    }
    const MailCheckResult &result = report.result;
    if (result.status == MAIL_CHECK_OK) {
        state.failing = false;
        state.failure.clear();
        state.count = result.message_count;
        state.by_uidl = result.by_uidl;
        if (result.deleted_count > 0)
            AddDeletionLogEntry();
        // Mail that a rule quieted or marked is not told of.
        if (result.announced_count > 0 && !result.baseline) {
            state.new_since_shown += result.announced_count;
            QStringList lines;
            for (int i = 0; i < result.shown_count; i++)
                lines << NewMessageLine(result.shown[i]);
            if (result.announced_count > result.shown_count)
                lines << tr("and %n more", nullptr,
                            int(result.announced_count - result.shown_count));
            const QString sender =
                result.shown_count > 0 ? DisplayHeaderText(result.shown[0].from, true) : QString();
            RoundNews.append({key, state.description, result.announced_count, lines, sender});
            if (account->new_mail_command[0] != '\0')
                (void)CommandRunner->Run(key, state.description,
                                         TextFromBytes(account->new_mail_command), result.new_count,
                                         result.new_ids);
        }
    } else {
        state.failing = true;
        state.failure = FailureText(report.error);
        // One notification when it starts failing, none while it goes on failing.
        if (was_working)
            Notifications->Notify(tr("Checking %1 failed").arg(state.description), {state.failure},
                                  key, DesktopNotifier::KIND_FAILURE, false);
    }
    if (RoundPending.isEmpty())
        TellNews();
    else if (!RoundNews.isEmpty() && !RoundTimer->isActive())
        RoundTimer->start();
    Refresh();
    emit CheckHandled(key);
}

void TrayController::TellNews()
{
    RoundTimer->stop();
    // The round has ended, or waited long enough: checks still running count for the next.
    RoundPending.clear();
    if (RoundNews.isEmpty())
        return;
    const bool sound = Window->Settings != nullptr && Window->Settings->notification_sound != 0;
    // In the order of the account list, not in the order the servers answered.
    std::stable_sort(RoundNews.begin(), RoundNews.end(), [this](const News &a, const News &b) {
        return IndexOfKey(a.key) < IndexOfKey(b.key);
    });
    if (RoundNews.size() == 1) {
        const News &news = RoundNews.first();
        Notifications->Notify(NewMailSummary(news.count, news.description), news.lines, news.key,
                              DesktopNotifier::KIND_NEW_MAIL, sound);
    } else {
        constexpr int ACCOUNTS_NAMED = 5;
        QStringList lines;
        for (int i = 0; i < RoundNews.size() && i < ACCOUNTS_NAMED; i++) {
            const News &news = RoundNews[i];
            lines << (news.first_sender.isEmpty()
                          ? tr("%1: %n new", nullptr, int(news.count)).arg(news.description)
                          : tr("%1: %2").arg(news.description, news.first_sender));
        }
        if (RoundNews.size() > ACCOUNTS_NAMED)
            lines << tr("and %n more accounts", nullptr, int(RoundNews.size() - ACCOUNTS_NAMED));
        Notifications->Notify(tr("New mail in %n accounts", nullptr, int(RoundNews.size())), lines,
                              QString(), DesktopNotifier::KIND_NEW_MAIL, sound);
    }
    RoundNews.clear();
}

void TrayController::OnCommandEnded(const QString &key, const QString &failure)
{
    auto found = States.find(key);
    if (found != States.end() && found->command_failure != failure) {
        found->command_failure = failure;
        Refresh();
    }
    emit CommandEnded(key, failure);
}

// The account's mail program: a web address opens in the browser, a command is started
// without a shell; none (and the summary of several accounts) opens the desktop's program for
// mailto: links.
void TrayController::OpenMailProgram(const QString &key)
{
    const int index = key.isEmpty() ? -1 : IndexOfKey(key);
    const auto *account =
        index < 0 ? nullptr
                  : static_cast<const Account *>(list_get(Window->Settings->accounts, index));
    const QString program =
        account != nullptr ? TextFromBytes(account->mail_program).trimmed() : QString();
    bool started = false;
    if (program.isEmpty()) {
        started = LaunchBrowser("mailto:");
    } else if (program.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
               program.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        started = LaunchBrowser(program.toUtf8().constData());
    } else {
        QStringList words;
        QString error;
        if (SplitCommandWords(program, &words, &error)) {
            const QString name = words.takeFirst();
            started = QProcess::startDetached(name, words);
        }
    }
    if (started) {
        MailProgramsStarted++;
        MailProgramFailure.clear();
        return;
    }
    MailProgramFailure = program.isEmpty() ? tr("no program for mailto: links was found")
                                           : tr("\"%1\" could not be started").arg(program);
    Notifications->Notify(tr("The mail program could not be opened"), {MailProgramFailure}, key,
                          DesktopNotifier::KIND_FAILURE, false);
}

TrayController::Look TrayController::CurrentLook() const
{
    bool any_new = false;
    for (const AccountState &state : States) {
        if (state.failing)
            return LOOK_ERROR;
        any_new = any_new || state.new_since_shown > 0;
    }
    return any_new ? LOOK_NEW_MAIL : LOOK_NORMAL;
}

QString TrayController::ToolTipText() const
{
    QStringList lines{QStringLiteral("Varnok Email Checker")};
    ItemList *accounts = Window->Settings ? Window->Settings->accounts : nullptr;
    for (int32_t i = 0; i < list_count(accounts); i++) {
        const auto *account = static_cast<const Account *>(list_get(accounts, i));
        auto found = States.constFind(KeyOf(account));
        if (found == States.constEnd())
            continue;
        const AccountState &state = found.value();
        if (state.waits_for_password && !state.open_in_window) {
            lines << AccountWaitingLine(state.description, state.password_wait);
            continue;
        }
        if (!state.checked && !state.late)
            continue;
        AccountLine line{
            state.checked,     state.description, state.count,          state.new_since_shown,
            state.by_uidl,     state.failing,     state.open_in_window, state.failure,
            state.when.time(), state.late};
        lines << AccountToolTipLine(line);
        if (!state.command_failure.isEmpty())
            lines << tr("%1: the new-mail command failed: %2")
                         .arg(state.description, state.command_failure);
    }
    if (lines.size() == 1)
        lines << tr("No account checked yet");
    return lines.join(QLatin1Char('\n'));
}

void TrayController::Refresh()
{
    TrayIcon->setIcon(look_icon(CurrentLook()));
    // A server's words in a failure, an account's description: never read as markup.
    TrayIcon->setToolTip(ForeignToolTip(ToolTipText()));
}

void TrayController::ShowWindow()
{
    Window->showNormal();
    Window->raise();
    Window->activateWindow();
    // Shown: the new mail has been seen.
    for (AccountState &state : States)
        state.new_since_shown = 0;
    Refresh();
}

void TrayController::ToggleWindow()
{
    Closing = false; // a close that did not happen
    if (Window->isVisible() && !Window->isMinimized())
        Window->hide();
    else
        ShowWindow();
}

void TrayController::OpenAccount(const QString &key)
{
    const int index = IndexOfKey(key);
    ShowWindow();
    // Inside a running job (the window's own listing) nothing more can start.
    if (index < 0 || job_window_handle() != nullptr)
        return;
    if (SessionOpenOn(index))
        return;
    if (Window->Mailbox.Connected) {
        Window->ui.CBAcc->setCurrentIndex(index);
        Window->CBAccChange();
        return;
    }
    Window->Settings->current_account = int16_t(index);
    Window->FillAccountCombo();
    Window->Connect1Click();
}

void TrayController::Quit()
{
    if (job_active()) {
        // The running job is stopped first, as Cancel does; the program quits once it ended.
        if (confirm_cancel(nullptr) != 0)
            job_when_idle(this, [this] { Quit(); });
        return;
    }
    // Exit's steps (the close question when messages are marked, QUIT, the settings written)
    // run in the window's close event, also for a window hidden in the tray.
    Quitting = true;
    Window->Exit1Click();
    EndProgram();
}

void TrayController::EndProgram()
{
    Quitting = true;
    Schedule->stop();
    Watchers->StopAll();
    Checker->Stop();
    QCoreApplication::quit();
}

void TrayController::ApplyOptions()
{
    if (Window->Settings == nullptr)
        return;
    AppliedStartAtLogin = Window->Settings->start_at_login;
    (void)autostart_apply(AppliedStartAtLogin != 0,
                          QCoreApplication::applicationFilePath().toStdString());
    Refresh();
}

bool TrayController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != Window || Quitting)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Close) {
        // The close box (a spontaneous close) hides the window when it is to close to the tray;
        // Exit and every close from the program's own code end it.
        if (event->spontaneous() && Window->Settings != nullptr &&
            Window->Settings->close_to_tray != 0 && TrayIcon->isVisible()) {
            event->ignore();
            Window->hide();
            return true;
        }
        // The window's close event runs next, and may run a job (QUIT) with an event loop of
        // its own first; once the window is hidden, the program ends.
        Closing = true;
    }
    if (watched == Window && event->type() == QEvent::Hide && Closing && !Quitting)
        QTimer::singleShot(0, this, [this] { EndProgram(); });
    return QObject::eventFilter(watched, event);
}
