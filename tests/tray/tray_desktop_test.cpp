// SPDX-License-Identifier: GPL-3.0-or-later
// The background checker as a user meets it, with real parts: an X server with a real XEmbed
// tray (trayer), a private session bus with dunst as the notification server (every
// notification it shows is recorded by a script of its own), and Dovecot with mailboxes the
// tests deliver into. The check interval is shortened with VARNOK_CHECK_MINUTE_MS: a "minute"
// lasts a fraction of a second here. A second private bus stands in for the system bus, with
// logind's and NetworkManager's interfaces played by this test.
#include <QAction>
#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <QXmlStreamReader>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>
#include <xcb/xcb.h>

#include "app/TFMain.h"
#include "app/desktop_notifier.h"
#include "app/imap_watchers.h"
#include "app/new_mail_command.h"
#include "app/tray_controller.h"
#include "base/alloc.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "session/mail_check.h"
#include "settings/seen_state.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/hostile/hostile_mail.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/message_list.h"
#include "tests/support/session_bus.h"
#include "tests/support/shown_text.h"
#include "tests/support/tray_desktop.h"
#include "win/exe_path.h"
#include "win/message_box.h"

#if defined(__SANITIZE_ADDRESS__)
#define VARNOK_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNOK_LEAK_CHECKED 1
#endif
#endif
#if VARNOK_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int WAIT_MS = 15000;
// A check "minute" in this test.
const char MINUTE_MS[] = "200";
const char PASSWORD[] = "pw";

TrayDesktop *Session = nullptr;
bool RestorePlainServer = false; // a test started dunst reading markup
std::vector<std::string> Boxes;  // every message box the program tried to show

int RecordBox(uint16_t, const char *, const char *text, void *)
{
    Boxes.emplace_back(text);
    return IDOK;
}

std::string message(const std::string &from, const std::string &subject)
{
    return "From: " + from + "\nSubject: " + subject +
           "\nDate: Mon, 21 Dec 2026 00:00:00 +0000\n\nHello.\n";
}

struct AccountRow
{
    const char *description;
    const char *user;
    int check_minutes;
    std::string new_mail_command = std::string();
    std::string mail_program = std::string();
    bool imap = false;
};

// NetworkManager's state as its D-Bus interface shows it to Qt's network information.
class NetworkManagerStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ State)
    Q_PROPERTY(uint Connectivity READ Connectivity)

  public:
    uint State() const
    {
        return Online ? 70 : 20; // NM_STATE_CONNECTED_GLOBAL, NM_STATE_DISCONNECTED
    }
    uint Connectivity() const
    {
        return Online ? 4 : 1; // full, none
    }
    // Changes the state and tells it as NetworkManager does, with PropertiesChanged.
    void Set(QDBusConnection bus, bool online)
    {
        Online = online;
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/NetworkManager"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        QVariantMap changed{{QStringLiteral("State"), State()},
                            {QStringLiteral("Connectivity"), Connectivity()}};
        signal << QStringLiteral("org.freedesktop.NetworkManager") << changed << QStringList();
        bus.send(signal);
    }
    bool Online = false;
};

QString SystemBusAddress;
NetworkManagerStandIn *Network = nullptr;
const char SYSTEM_CONNECTION[] = "system-bus-stand-in";

QDBusConnection SystemStandIn()
{
    return QDBusConnection(QString::fromLatin1(SYSTEM_CONNECTION));
}

// logind's PrepareForSleep, sent by the owner of org.freedesktop.login1.
void PrepareForSleep(bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    QVERIFY(SystemStandIn().send(signal));
}

std::string ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Sends WM_DELETE_WINDOW to `window`, as a window manager does for a click on the close box.
void CloseBoxClick(QWidget *window)
{
    xcb_connection_t *x = xcb_connect(Session->display().c_str(), nullptr);
    QVERIFY(x != nullptr && !xcb_connection_has_error(x));
    auto atom = [x](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(x);
    xcb_disconnect(x);
}

} // namespace

class TrayDesktopTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void TrayIsXEmbedWithItsMenuAndClicks();
    void MailDeliveredBetweenChecksNotifiesOnce();
    void RestartGivesNoNotificationForOldMail();
    void DeletedAndNewInOneInterval();
    void DamagedStateFileGivesNoStorm();
    void AccountThatStartsFailingNotifiesOnce();
    void OpenActionShowsThatAccount();
    void OpenSessionIsNotCheckedAgain();
    void CloseBoxHidesToTheTray();
    void StartAtLoginWritesAndRemovesTheEntry();
    void WithoutNotificationServerTheTrayTells();
    void HostileMailStaysText_data();
    void HostileMailStaysText();
    void NotificationCarriesHintsAndReplacesTheAccountsOwn();
    void SeveralAccountsInOneRoundGiveOneSummary();
    void DoNotDisturbOrTheSwitchSilenceTheSound();
    void OpenMailProgramRunsTheAccountsProgram();
    void NewMailCommandLearnsByItsEnvironment();
    void NewMailCommandFailuresStandInTheTooltip_data();
    void NewMailCommandFailuresStandInTheTooltip();
    void ResumeAndNetworkReturnCheckOnceEach();
    void ImapMailIsToldAsItArrives();

  private:
    void Start(const std::vector<AccountRow> &rows, int current = 0);
    void Stop();
    void WaitForChecks(int more);
    void Deliver(const char *user, const std::string &subject);
    void DeleteOnServer(const char *user, long number);
    Account *AccountAt(int index) const;
    // A loaded account's texts have room for their own length only: a new one takes new room.
    void SetPassword(int index, const char *password);
    // The notifications dunst showed since init(), as JSON objects.
    QList<QJsonObject> Shown() const;
    // Waits until dunst has recorded every notification the program sent through the bus.
    void WaitForRecords();

    DovecotServer server_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<TFMain> window_;
    std::unique_ptr<TrayController> tray_;
    size_t recorded_before_ = 0;
    int sent_before_ = 0;
};

void TrayDesktopTest::initTestCase()
{
    texts_unscramble();
    for (const char *user :
         {"work", "home", "failing", "restart", "damaged", "swap", "quiet", "hostile",
          "hostile-markup", "replace", "round-a", "round-b", "round-c", "silent", "program",
          "command", "cmd-fail", "wake", "idle"}) {
        server_.add_user(user, PASSWORD);
        QVERIFY(server_.add_message(user, message("Old <old@example.test>", "old one")));
        QVERIFY(server_.add_message(user, message("Old <old@example.test>", "old two")));
    }
    QVERIFY2(server_.start(), server_.error().c_str());
}

void TrayDesktopTest::init()
{
    Boxes.clear();
    SetMessageBoxAnswer(RecordBox, nullptr);
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    const std::string root = folder_->path().toStdString();
    SetExePathOverride((root + "/varnok-checker").c_str());
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // Notifications of earlier tests would stand first in dunst's stack.
    QCOMPARE(Session->run({"/usr/bin/dunstctl", "close-all"}), 0);
    recorded_before_ = Session->recorded_notifications().size();
}

void TrayDesktopTest::cleanup()
{
    Stop();
    if (RestorePlainServer) {
        Session->stop_notification_server();
        RestorePlainServer = false;
        QVERIFY(Session->start_notification_server());
    }
    SetMessageBoxAnswer(nullptr, nullptr);
    SetExePathOverride(nullptr);
    folder_.reset();
}

void TrayDesktopTest::Start(const std::vector<AccountRow> &rows, int current)
{
    Settings *settings = settings_create();
    for (const AccountRow &row : rows) {
        Account *account = account_create();
        snprintf(account->description, TEXT_CAPACITY, "%s", row.description);
        snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
        snprintf(account->user_name, TEXT_CAPACITY, "%s", row.user);
        snprintf(account->password, TEXT_CAPACITY, "%s", PASSWORD);
        account->port = int16_t(row.imap ? server_.imap_port() : server_.port());
        account->protocol = row.imap ? PROTOCOL_IMAP : PROTOCOL_POP3;
        account->check_minutes = row.check_minutes;
        snprintf(account->new_mail_command, COMMAND_TEXT_SIZE, "%s", row.new_mail_command.c_str());
        snprintf(account->mail_program, COMMAND_TEXT_SIZE, "%s", row.mail_program.c_str());
        QVERIFY(list_append(settings->accounts, account) >= 0);
    }
    settings->current_account = int16_t(current);
    settings->show_about_at_start = 0;
    settings->close_to_tray = 1;
    const std::string path = folder_->path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
    const RecordContext context{PASSWORD_KEY};
    QVERIFY(settings_save(path.c_str(), settings, &context) == 1);
    settings_destroy(settings);

    window_ = std::make_unique<TFMain>();
    window_->FormActivate(); // loads the settings; the window stays hidden, as in the tray
    QCOMPARE(list_count(window_->Settings->accounts), int32_t(rows.size()));
    QCOMPARE(AccountAt(0)->check_minutes, rows[0].check_minutes);
    QCOMPARE(int(window_->Settings->close_to_tray), 1);
    tray_ = std::make_unique<TrayController>(window_.get());
    sent_before_ = 0;
    tray_->Start();
}

void TrayDesktopTest::Stop()
{
    if (tray_ && window_ && window_->Mailbox.Connected)
        window_->CloseConnection1Click();
    tray_.reset();
    window_.reset();
}

Account *TrayDesktopTest::AccountAt(int index) const
{
    return static_cast<Account *>(list_get(window_->Settings->accounts, index));
}

void TrayDesktopTest::SetPassword(int index, const char *password)
{
    Account *account = AccountAt(index);
    free(account->password);
    account->password = copy_text_or_exit(password, strlen(password));
}

void TrayDesktopTest::WaitForChecks(int more)
{
    const int target = tray_->ChecksDone + more;
    QTRY_VERIFY_WITH_TIMEOUT(tray_->ChecksDone >= target, WAIT_MS);
}

void TrayDesktopTest::Deliver(const char *user, const std::string &subject)
{
    QVERIFY(server_.add_message(user, message("Nell <nell@example.test>", subject)));
}

void TrayDesktopTest::DeleteOnServer(const char *user, long number)
{
    Pop3Link link{};
    link.attempts = 1;
    int fd = pop3_open("127.0.0.1", server_.port(), user, PASSWORD, &POP3_PLAINTEXT, &link);
    QVERIFY(fd >= 0);
    QVERIFY(pop3_dele(fd, number, &link) == 1);
    QVERIFY(pop3_quit(fd, &link) == 1);
    net_close(fd);
}

QList<QJsonObject> TrayDesktopTest::Shown() const
{
    QList<QJsonObject> shown;
    std::vector<std::string> lines = Session->recorded_notifications();
    for (size_t i = recorded_before_; i < lines.size(); i++)
        shown << QJsonDocument::fromJson(QByteArray::fromStdString(lines[i])).object();
    return shown;
}

void TrayDesktopTest::WaitForRecords()
{
    const int sent = tray_->Notifier()->SentThroughBus;
    QTRY_COMPARE_WITH_TIMEOUT(int(Session->recorded_notifications().size() - recorded_before_),
                              sent, WAIT_MS);
}

// Qt takes the XEmbed path here: trayer is an XEmbed tray, and no StatusNotifierWatcher is on
// the bus. The icon is embedded (it has a place on the screen), a left click on it shows the
// window and a second one hides it again, and its menu holds the three commands.
void TrayDesktopTest::TrayIsXEmbedWithItsMenuAndClicks()
{
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(!Session->bus_name_has_owner("org.kde.StatusNotifierWatcher"));
    Start({{"Work", "work", 0}});
    QSystemTrayIcon *icon = tray_->Icon();
    QVERIFY(icon->isVisible());
    // The icon has its place once the tray has embedded it (before that it stands at 0,0).
    QTRY_VERIFY_WITH_TIMEOUT(icon->geometry().topLeft() != QPoint(0, 0), WAIT_MS);
    QStringList texts;
    for (QAction *action : tray_->Menu()->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    QCOMPARE(texts, (QStringList{"Check all now", "Open", "Quit"}));
    QCOMPARE(tray_->CurrentLook(), TrayController::LOOK_NORMAL);

    const QPoint centre = icon->geometry().center();

    auto click = [&] {
        QCOMPARE(Session->run({"/usr/bin/xdotool", "mousemove", std::to_string(centre.x()),
                               std::to_string(centre.y()), "click", "1"}),
                 0);
    };
    QVERIFY(!window_->isVisible());
    QSignalSpy activations(icon, &QSystemTrayIcon::activated);
    click();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), WAIT_MS);
    // No window manager keeps the panel on top: the window must not cover the icon.
    window_->move(0, 300);
    QTRY_VERIFY_WITH_TIMEOUT(window_->geometry().top() >= 300, WAIT_MS);
    // A second click sooner would be the second half of a double click.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    click();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), WAIT_MS);
    QCOMPARE(activations.size(), 2);
}

void TrayDesktopTest::MailDeliveredBetweenChecksNotifiesOnce()
{
    Start({{"Work", "work", 1}});
    WaitForChecks(1); // the first check: what waits is taken as seen
    WaitForRecords();
    QCOMPARE(Shown().size(), 0);
    QVERIFY(tray_->ToolTipText().contains("Work: 2 messages"));

    // Encoded words, decoded for the notification.
    QVERIFY(server_.add_message("work", message("=?UTF-8?Q?J=C3=B6rg?= <joerg@example.test>",
                                                "=?UTF-8?Q?Quartalszahlen_f=C3=BCr_M=C3=A4rz?=")));
    // Periodic checks, with no command: the interval is a fifth of a second here.
    QTRY_VERIFY_WITH_TIMEOUT(tray_->Notifier()->SentThroughBus == 1, WAIT_MS);
    WaitForRecords();
    QList<QJsonObject> shown = Shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0]["summary"].toString(), QString("1 new message in Work"));
    QCOMPARE(
        shown[0]["body"].toString(),
        QString::fromUtf8("J\u00f6rg <joerg@example.test>: Quartalszahlen f\u00fcr M\u00e4rz"));
    QCOMPARE(shown[0]["app"].toString(), QString("Varnok Email Checker"));
    QCOMPARE(shown[0]["category"].toString(), QString("email.arrived"));
    QCOMPARE(tray_->CurrentLook(), TrayController::LOOK_NEW_MAIL);
    QVERIFY2(tray_->ToolTipText().contains("Work: 3 messages, 1 new"),
             qPrintable(tray_->ToolTipText()));

    // Later checks find nothing new: still the one notification.
    WaitForChecks(3);
    WaitForRecords();
    QCOMPARE(Shown().size(), 1);
    // A check never deletes.
    QCOMPARE(server_.message_count("work"), 3);
    // Showing the window is seeing the news.
    tray_->ShowWindow();
    QCOMPARE(tray_->CurrentLook(), TrayController::LOOK_NORMAL);
    QVERIFY(Boxes.empty());
}

void TrayDesktopTest::RestartGivesNoNotificationForOldMail()
{
    Start({{"Restart", "restart", 1}});
    WaitForChecks(1);
    Deliver("restart", "before the restart");
    QTRY_VERIFY_WITH_TIMEOUT(tray_->Notifier()->SentThroughBus == 1, WAIT_MS);
    WaitForRecords();
    QCOMPARE(Shown().size(), 1);
    // A new program run with the same state folder.
    Stop();
    recorded_before_ = Session->recorded_notifications().size();
    Start({{"Restart", "restart", 1}});
    WaitForChecks(3);
    QCOMPARE(tray_->Notifier()->SentThroughBus, 0);
    WaitForRecords();
    QCOMPARE(Shown().size(), 0);
}

void TrayDesktopTest::DeletedAndNewInOneInterval()
{
    Start({{"Swap", "swap", 0}});
    tray_->CheckAllNow();
    WaitForChecks(1);
    DeleteOnServer("swap", 1);
    Deliver("swap", "the replacement");
    tray_->CheckAllNow();
    WaitForChecks(1);
    WaitForRecords();
    QList<QJsonObject> shown = Shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0]["summary"].toString(), QString("1 new message in Swap"));
    QVERIFY(shown[0]["body"].toString().contains("the replacement"));
    QVERIFY(tray_->ToolTipText().contains("Swap: 2 messages, 1 new"));
}

void TrayDesktopTest::DamagedStateFileGivesNoStorm()
{
    Start({{"Damaged", "damaged", 0}});
    tray_->CheckAllNow();
    WaitForChecks(1);
    Stop();
    Deliver("damaged", "while the file broke");
    const std::string path = folder_->path().toStdString() + "/state/varnok-checker/" +
                             seen_state_file_name("127.0.0.1", server_.port(), "damaged");
    {
        std::ofstream damaged(path, std::ios::binary | std::ios::trunc);
        damaged << "varnok-seen 1\nuidl 40\nab";
    }
    Start({{"Damaged", "damaged", 0}});
    tray_->CheckAllNow();
    WaitForChecks(1);
    WaitForRecords();
    QCOMPARE(Shown().size(), 0);
    QVERIFY(tray_->ToolTipText().contains("Damaged: 3 messages ("));
}

void TrayDesktopTest::AccountThatStartsFailingNotifiesOnce()
{
    Start({{"Failing", "failing", 1}});
    WaitForChecks(1);
    QCOMPARE(tray_->CurrentLook(), TrayController::LOOK_NORMAL);
    SetPassword(0, "changed on the server");
    WaitForChecks(4);
    WaitForRecords();
    QList<QJsonObject> shown = Shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0]["summary"].toString(), QString("Checking Failing failed"));
    QVERIFY2(shown[0]["body"].toString().startsWith("log-in refused"),
             qPrintable(shown[0]["body"].toString()));
    QCOMPARE(tray_->CurrentLook(), TrayController::LOOK_ERROR);
    QVERIFY(tray_->ToolTipText().contains("Failing: failed at"));
    // No box, ever, for a background check.
    QVERIFY(Boxes.empty());
    // Working again: the look follows, no notification for the recovery.
    SetPassword(0, PASSWORD);
    WaitForChecks(2);
    QCOMPARE(tray_->CurrentLook(), TrayController::LOOK_NORMAL);
    WaitForRecords();
    QCOMPARE(Shown().size(), 1);
}

void TrayDesktopTest::OpenActionShowsThatAccount()
{
    Start({{"Work", "work", 0}, {"Home", "home", 0}}, 0);
    tray_->CheckAllNow();
    WaitForChecks(2);
    Deliver("home", "for the open action");
    tray_->CheckAllNow();
    WaitForChecks(2);
    WaitForRecords();
    QCOMPARE(Shown().size(), 1);
    QCOMPARE(Shown()[0]["summary"].toString(), QString("1 new message in Home"));
    QVERIFY(!window_->isVisible());
    // The notification's default action, as a click on it gives.
    QCOMPARE(Session->run({"/usr/bin/dunstctl", "action", "0"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible() && window_->Mailbox.Connected, WAIT_MS);
    QCOMPARE(int(window_->Settings->current_account), 1);
    QCOMPARE(row_count(window_->ui.LVMsg), server_.message_count("home"));
    QVERIFY(Boxes.empty());
}

void TrayDesktopTest::OpenSessionIsNotCheckedAgain()
{
    Start({{"Quiet", "quiet", 0}});
    window_->show();
    window_->Connect1Click();
    QVERIFY(window_->Mailbox.Connected);
    const int done = tray_->ChecksDone;
    QSignalSpy handled(tray_.get(), &TrayController::CheckHandled);
    tray_->CheckAllNow();
    QCOMPARE(handled.size(), 1); // answered at once from the window's listing
    QCOMPARE(tray_->ChecksDone, done);
    QVERIFY2(tray_->ToolTipText().contains("Quiet: 2 messages, open in the window"),
             qPrintable(tray_->ToolTipText()));
}

void TrayDesktopTest::CloseBoxHidesToTheTray()
{
    Start({{"Work", "work", 0}});
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), WAIT_MS));
    // A request that comes while the new window is still settling in with the X server can be
    // lost (seen for the second window of a run): it is asked again, a bounded number of times.
    for (int attempt = 0; attempt < 20 && window_->isVisible(); attempt++) {
        CloseBoxClick(window_.get());
        QTest::qWait(250);
    }
    QVERIFY(!window_->isVisible());
    QVERIFY(tray_->Icon()->isVisible());
    // Still running: the tray brings it back.
    tray_->ShowWindow();
    QVERIFY(window_->isVisible());
}

// The autostart entry follows the switch; an entry the user wrote is left alone.
void TrayDesktopTest::StartAtLoginWritesAndRemovesTheEntry()
{
    Start({{"Work", "work", 0}});
    const QString entry = folder_->path() + "/config/autostart/varnok-checker.desktop";
    QVERIFY(!QFile::exists(entry));
    window_->Settings->start_at_login = 1;
    tray_->ApplyOptions();
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    QVERIFY2(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n"),
             qPrintable(text));
    QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
    // The schedule follows a switch changed elsewhere too (the Options dialog, a reload).
    window_->Settings->start_at_login = 0;
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(entry), WAIT_MS);

    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=varnok-checker --mine\n");
    file.close();
    tray_->ApplyOptions();
    QVERIFY(QFile::exists(entry));
}

void TrayDesktopTest::WithoutNotificationServerTheTrayTells()
{
    Session->stop_notification_server();
    Start({{"Work", "work", 0}});
    tray_->CheckAllNow();
    WaitForChecks(1);
    Deliver("work", "nobody listens");
    tray_->CheckAllNow();
    WaitForChecks(1);
    QCOMPARE(tray_->Notifier()->SentToTray, 1);
    QCOMPARE(tray_->Notifier()->SentThroughBus, 0);
    QVERIFY(!tray_->Notifier()->LastWentThroughBus());
    QVERIFY(Session->start_notification_server());
}

// What a notification server that reads markup shows of `body`: its text, or a note when it
// is no markup (Pango's markup is XML text).
QString MarkupShows(const QString &body)
{
    QXmlStreamReader reader(QStringLiteral("<markup>") + body + QStringLiteral("</markup>"));
    QString text;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::Characters)
            text += reader.text();
    }
    return reader.hasError() ? QStringLiteral("not markup: ") + body : text;
}

void TrayDesktopTest::HostileMailStaysText_data()
{
    QTest::addColumn<bool>("markup");
    QTest::newRow("server shows bodies as they are") << false;
    QTest::newRow("server reads bodies as markup") << true;
}

// Hostile senders and subjects (tests/hostile) in the notifications dunst shows, one check at a
// time, and an account description with markup in the tray's tooltip: each shows as the text
// it is, and laying the tooltip out loads nothing.
void TrayDesktopTest::HostileMailStaysText()
{
    QFETCH(bool, markup);
    if (markup) {
        Session->stop_notification_server();
        RestorePlainServer = true;
        QVERIFY(Session->start_notification_server(true));
    }
    const char description[] = "Box <b>&amp;</b> <img src=\"file:///dev/zero\">";
    const std::string user = markup ? "hostile-markup" : "hostile";
    Start({{description, user.c_str(), 1}});
    WaitForChecks(1);
    const std::vector<HostileMail> &mails = hostile_mails();
    for (size_t i = 0; i < mails.size(); i++) {
        QVERIFY(server_.add_message(user, hostile_message(mails[i])));
        QTRY_COMPARE_WITH_TIMEOUT(tray_->Notifier()->SentThroughBus, int(i) + 1, WAIT_MS);
        WaitForRecords();
        const QList<QJsonObject> shown = Shown();
        QCOMPARE(shown.size(), int(i) + 1);
        const QString body = shown.last()["body"].toString();
        const QString seen = markup ? MarkupShows(body) : body;
        const QString expected =
            QString::fromStdString(mails[i].from_shown + ": " + mails[i].subject_shown);
        QVERIFY2(seen == expected,
                 qPrintable(QString::fromLatin1(mails[i].name) + QStringLiteral(": ") + body));
        QCOMPARE(shown.last()["summary"].toString(),
                 QStringLiteral("1 new message in ") + QString::fromLatin1(description));
    }
    const QString tip = tray_->Icon()->toolTip();
    QVERIFY2(!tip.contains(QLatin1String("<img"), Qt::CaseInsensitive), qPrintable(tip));
    QStringList asked;
    QCOMPARE(ShownText(tip, &asked), tray_->ToolTipText());
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QLatin1Char(' '))));
    QVERIFY(tray_->ToolTipText().contains(QString::fromLatin1(description)));
    QVERIFY(Boxes.empty());
}

// The Notify calls on the bus, as dbus-monitor prints them.
class NotifyMonitor
{
  public:
    NotifyMonitor()
    {
        monitor_.start("/usr/bin/dbus-monitor",
                       {"--address", QString::fromStdString(Session->bus_address()),
                        "interface='org.freedesktop.Notifications',member='Notify'"});
    }
    ~NotifyMonitor()
    {
        monitor_.kill();
        monitor_.waitForFinished(5000);
    }
    // Waits until it has become a monitor: the bus then takes its name away (NameLost).
    bool Started()
    {
        return monitor_.waitForStarted(WAIT_MS) && Seen("member=NameLost", 1);
    }
    // Waits until `count` Notify calls were seen; what it printed so far.
    QString WaitFor(int count)
    {
        (void)Seen("member=Notify", count);
        return text_;
    }

  private:
    bool Seen(const char *what, int count)
    {
        QElapsedTimer clock;
        clock.start();
        while (text_.count(QLatin1String(what)) < count && clock.elapsed() < WAIT_MS) {
            monitor_.waitForReadyRead(200);
            text_ += QString::fromUtf8(monitor_.readAllStandardOutput());
        }
        return text_.count(QLatin1String(what)) >= count;
    }

    QProcess monitor_;
    QString text_;
};

// A second notification of the same account takes the place of the first, with the desktop
// file's id and the freedesktop sound; dunst plays no sounds, so the program has libcanberra
// play it (on this machine without a sound device it is asked and refused).
void TrayDesktopTest::NotificationCarriesHintsAndReplacesTheAccountsOwn()
{
    NotifyMonitor monitor;
    QVERIFY(monitor.Started());
    Start({{"Replace", "replace", 0}});
    tray_->CheckAllNow();
    WaitForChecks(1);
    for (const char *subject : {"first news", "second news"}) {
        Deliver("replace", subject);
        tray_->CheckAllNow();
        WaitForChecks(1);
    }
    WaitForRecords();
    const QList<QJsonObject> shown = Shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[1]["id"].toString(), shown[0]["id"].toString());
    QVERIFY(shown[1]["body"].toString().contains("second news"));
    QCOMPARE(shown[1]["desktop_entry"].toString(), QString("example.varnok.Checker"));
    QCOMPARE(tray_->Notifier()->SoundsAsked, 2);
    const QString calls = monitor.WaitFor(2);
    QVERIFY2(calls.contains(QRegularExpression(
                 "string \"sound-name\"\\s+variant\\s+string \"message-new-email\"")),
             qPrintable(calls));
    // The second call names the first one's id as the one it replaces.
    QVERIFY2(calls.contains(QRegularExpression("string \"Varnok Email Checker\"\\s+uint32 " +
                                               shown[0]["id"].toString())),
             qPrintable(calls));
}

void TrayDesktopTest::SeveralAccountsInOneRoundGiveOneSummary()
{
    Start({{"Round A", "round-a", 0}, {"Round B", "round-b", 0}, {"Round C", "round-c", 0}});
    tray_->CheckAllNow();
    WaitForChecks(3);
    Deliver("round-a", "for A");
    Deliver("round-c", "for C");
    tray_->CheckAllNow();
    WaitForChecks(3);
    WaitForRecords();
    const QList<QJsonObject> shown = Shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0]["summary"].toString(), QString("New mail in 2 accounts"));
    QCOMPARE(shown[0]["body"].toString(),
             QString("Round A: Nell <nell@example.test>\nRound C: Nell <nell@example.test>"));
    // A click on the summary shows the window, with no account opened.
    QCOMPARE(Session->run({"/usr/bin/dunstctl", "action", "0"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), WAIT_MS);
    QVERIFY(!window_->Mailbox.Connected);
    // One account's news in a later round: its own notification again.
    Deliver("round-b", "for B");
    tray_->CheckAllNow();
    WaitForChecks(3);
    WaitForRecords();
    QCOMPARE(Shown().size(), 2);
    QCOMPARE(Shown()[1]["summary"].toString(), QString("1 new message in Round B"));
}

void TrayDesktopTest::DoNotDisturbOrTheSwitchSilenceTheSound()
{
    Start({{"Silent", "silent", 0}});
    tray_->CheckAllNow();
    WaitForChecks(1);
    // dunst paused is its do-not-disturb: it holds the notification back, and no sound plays.
    QCOMPARE(Session->run({"/usr/bin/dunstctl", "set-paused", "true"}), 0);
    Deliver("silent", "while paused");
    tray_->CheckAllNow();
    WaitForChecks(1);
    QCOMPARE(tray_->Notifier()->SentThroughBus, 1);
    QCOMPARE(tray_->Notifier()->SoundsAsked, 0);
    QCOMPARE(Session->run({"/usr/bin/dunstctl", "set-paused", "false"}), 0);
    WaitForRecords();
    // The switch off: no sound, and the server is told to play none.
    NotifyMonitor monitor;
    QVERIFY(monitor.Started());
    window_->Settings->notification_sound = 0;
    Deliver("silent", "with the sound off");
    tray_->CheckAllNow();
    WaitForChecks(1);
    WaitForRecords();
    QCOMPARE(tray_->Notifier()->SoundsAsked, 0);
    const QString calls = monitor.WaitFor(1);
    QVERIFY2(calls.contains("string \"suppress-sound\"") && !calls.contains("sound-name"),
             qPrintable(calls));
}

void TrayDesktopTest::OpenMailProgramRunsTheAccountsProgram()
{
    const QString opened = folder_->path() + "/opened by the mail program";
    Start({{"Program", "program", 0, "", "/usr/bin/touch '" + opened.toStdString() + "'"}});
    tray_->CheckAllNow();
    WaitForChecks(1);
    Deliver("program", "open me elsewhere");
    tray_->CheckAllNow();
    WaitForChecks(1);
    WaitForRecords();
    QCOMPARE(Shown().size(), 1);
    QVERIFY(Session->pick_from_context_menu("Open mail program"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), WAIT_MS);
    QCOMPARE(tray_->MailProgramsStarted, 1);
    QVERIFY(!window_->isVisible()); // the window is not what was asked for
}

// The command learns of the mail from its environment; a description full of what a shell
// would read arrives as it is, and no text of a message is on its command line.
void TrayDesktopTest::NewMailCommandLearnsByItsEnvironment()
{
    const QString out = folder_->path() + "/command.out";
    const std::string command = "/bin/sh -c 'printf \"%s|%s|%s|%s\" \"$VARNOK_ACCOUNT\" "
                                "\"$VARNOK_NEW_COUNT\" \"$VARNOK_NEW_IDS\" \"$*\" > \"$0\"' '" +
                                out.toStdString() + "'";
    const char description[] = "Cmd $(touch x) `id` \"q\" ;";
    Start({{description, "command", 0, command}});
    tray_->CheckAllNow();
    WaitForChecks(1);
    QVERIFY(!QFile::exists(out)); // the first check finds nothing new
    Deliver("command", "$(touch pwned)");
    Deliver("command", "second");
    QSignalSpy ended(tray_.get(), &TrayController::CommandEnded);
    tray_->CheckAllNow();
    WaitForChecks(1);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, WAIT_MS);
    QCOMPARE(ended[0][1].toString(), QString());
    const QStringList parts = QString::fromStdString(ReadAll(out)).split('|');
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts[0], QString::fromLatin1(description));
    QCOMPARE(parts[1], QString("2"));
    // Dovecot's unique ids, which the seen-state keeps too.
    const QStringList ids = parts[2].split(' ');
    QCOMPARE(ids.size(), 2);
    QVERIFY(!ids[0].isEmpty() && ids[0] != ids[1]);
    QCOMPARE(parts[3], QString()); // no arguments of ours
    QVERIFY(!tray_->ToolTipText().contains("command failed"));
}

void TrayDesktopTest::NewMailCommandFailuresStandInTheTooltip_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("failure");
    QTest::newRow("exit status") << "/bin/false"
                                 << "exited with status 1";
    QTest::newRow("over the time limit") << "/bin/sleep 30"
                                         << "stopped after 1 second";
    QTest::newRow("no such program") << "/nonexistent/notify-me"
                                     << "cannot be started";
    QTest::newRow("quote left open") << "notify-me 'new"
                                     << "matching quote";
    QTest::newRow("blanks only") << "   "
                                 << "the command is empty";
}

void TrayDesktopTest::NewMailCommandFailuresStandInTheTooltip()
{
    QFETCH(QString, command);
    QFETCH(QString, failure);
    Start({{"Cmd fail", "cmd-fail", 0, command.toStdString()}});
    tray_->CheckAllNow();
    WaitForChecks(1);
    QSignalSpy ended(tray_.get(), &TrayController::CommandEnded);
    Deliver("cmd-fail", "for a failing command");
    tray_->CheckAllNow();
    WaitForChecks(1);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, WAIT_MS);
    const QString tip = tray_->ToolTipText();
    QVERIFY2(tip.contains("Cmd fail: the new-mail command failed: ") && tip.contains(failure),
             qPrintable(tip));
    QCOMPARE(tray_->Commands()->Running(), 0);
}

// Resume and the network's return each give one round of checks, also for accounts that are
// never checked on a schedule; a burst of such signals gives one round, going to sleep none.
void TrayDesktopTest::ResumeAndNetworkReturnCheckOnceEach()
{
    QVERIFY(Network != nullptr);
    Start({{"Wake", "wake", 0}});
    QCOMPARE(tray_->WakeRounds, 0);
    QCOMPARE(tray_->ChecksDone, 0);
    PrepareForSleep(true);
    PrepareForSleep(false);
    QTRY_COMPARE_WITH_TIMEOUT(tray_->WakeRounds, 1, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(tray_->ChecksDone, 1, WAIT_MS);

    Network->Set(SystemStandIn(), false);
    QTest::qWait(1000); // nothing to wait for: going offline asks for nothing
    QCOMPARE(tray_->WakeRounds, 1);
    Network->Set(SystemStandIn(), true);
    QTRY_COMPARE_WITH_TIMEOUT(tray_->WakeRounds, 2, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(tray_->ChecksDone, 2, WAIT_MS);

    // A resume that brings the network back: one round for both.
    Network->Set(SystemStandIn(), false);
    PrepareForSleep(false);
    Network->Set(SystemStandIn(), true);
    QTRY_COMPARE_WITH_TIMEOUT(tray_->WakeRounds, 3, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(tray_->ChecksDone, 3, WAIT_MS);
    const int done = tray_->ChecksDone;
    QTest::qWait(1500); // well past the settling time: nothing more comes
    QCOMPARE(tray_->WakeRounds, 3);
    QCOMPARE(tray_->ChecksDone, done);
}

// An IMAP account's folder is watched with IDLE: a message delivered is told within seconds
// although no check falls due (the interval is hours), through the account's own check and
// notification; after a resume the watch is established anew, and it ends with the checks.
void TrayDesktopTest::ImapMailIsToldAsItArrives()
{
    Start({{"Idle", "idle", CHECK_MINUTES_MAX, "", "", true}}); // hours apart here
    QSignalSpy watching(tray_->Watches(), &ImapWatchers::Watching);
    WaitForChecks(1); // the first check: what waits is taken as seen
    QTRY_COMPARE_WITH_TIMEOUT(watching.size(), 1, WAIT_MS);
    QCOMPARE(watching[0][1].toBool(), true); // Dovecot offers IDLE
    WaitForRecords();
    QCOMPARE(Shown().size(), 0);

    auto deliver_and_time = [&](const std::string &subject, int notifications) {
        QElapsedTimer took;
        took.start();
        Deliver("idle", subject);
        QTRY_COMPARE_WITH_TIMEOUT(tray_->Notifier()->SentThroughBus, notifications, WAIT_MS);
        qInfo("told %lld ms after the delivery", (long long)took.elapsed());
        QVERIFY2(took.elapsed() < 5000, "not told as it arrived");
        WaitForRecords();
        const QList<QJsonObject> shown = Shown();
        QCOMPARE(shown.size(), notifications);
        QCOMPARE(shown.last()["summary"].toString(), QString("1 new message in Idle"));
        QVERIFY2(shown.last()["body"].toString().contains(QString::fromStdString(subject)),
                 qPrintable(shown.last()["body"].toString()));
    };
    deliver_and_time("arrived under IDLE", 1);

    PrepareForSleep(false);
    QTRY_COMPARE_WITH_TIMEOUT(tray_->WakeRounds, 1, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(watching.size(), 2, WAIT_MS);
    deliver_and_time("arrived after the resume", 2);

    // Checks switched off: the watch ends.
    AccountAt(0)->check_minutes = 0;
    QTRY_VERIFY_WITH_TIMEOUT(tray_->Watches()->Keys().empty(), WAIT_MS);
}

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    TrayDesktop session;
    if (!session.start_display() || !session.start_bus() || !session.start_notification_server() ||
        !session.start_tray()) {
        fprintf(stderr, "desktop parts did not start: %s\n", session.error().c_str());
        return 1;
    }
    Session = &session;
    display_init();
    fprintf(stderr, "desktop parts up in %lld ms\n", static_cast<long long>(clock.elapsed()));
    session.export_environment();
    // The stand-in for the system bus, a bus of its own beside the session's.
    std::string system_address, error;
    const std::string system_dir = session.directory() + "/system";
    const pid_t system_bus = mkdir(system_dir.c_str(), 0700) == 0
                                 ? session_bus_start(system_dir, system_dir + "/bus", nullptr, "",
                                                     WAIT_MS, &system_address, &error)
                                 : -1;
    if (system_bus <= 0) {
        fprintf(stderr, "the system bus stand-in did not start: %s\n", error.c_str());
        return 1;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", system_address.c_str(), 1);
    // The real tray needs the X platform; the test's registration asks for offscreen.
    qputenv("QT_QPA_PLATFORM", "xcb");
    setenv("VARNOK_CHECK_MINUTE_MS", MINUTE_MS, 1);
    setenv("VARNOK_COMMAND_LIMIT_MS", "1000", 1);
    setenv("VARNOK_WAKE_SETTLE_MS", "300", 1);
    int result = 1;
    {
        QApplication application(argc, argv);
        QDBusConnection system = QDBusConnection::connectToBus(
            QString::fromStdString(system_address), QString::fromLatin1(SYSTEM_CONNECTION));
        // Its own thread: the program asks it with blocking calls from the main thread.
        QThread network_thread;
        NetworkManagerStandIn network;
        network.moveToThread(&network_thread);
        network_thread.start();
        if (!system.isConnected() ||
            !system.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), &network,
                                   QDBusConnection::ExportAllProperties) ||
            !system.registerService(QStringLiteral("org.freedesktop.NetworkManager")) ||
            !system.registerService(QStringLiteral("org.freedesktop.login1"))) {
            fprintf(stderr, "the stand-ins did not take their names\n");
            network_thread.quit();
            network_thread.wait();
            kill(system_bus, SIGTERM);
            return 1;
        }
        Network = &network;
        TrayDesktopTest test;
        result = QTest::qExec(&test, argc, argv);
        Network = nullptr;
        system.unregisterObject(QStringLiteral("/org/freedesktop/NetworkManager"));
        network_thread.quit();
        network_thread.wait();
        QDBusConnection::disconnectFromBus(QString::fromLatin1(SYSTEM_CONNECTION));
    }
    kill(system_bus, SIGTERM);
    (void)waitpid(system_bus, nullptr, 0);
    Session = nullptr;
#if VARNOK_LEAK_CHECKED
    // The leak check now, while the threads that Qt and the sound and bus libraries started
    // are idle: at exit, with them winding down, LeakSanitizer's tracer has crashed on one.
    __lsan_do_leak_check();
#endif
    return result;
}

#include "tray_desktop_test.moc"
