// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start with its passwords in a real keyring (gnome-keyring-daemon on a private
// session bus): the tray's schedule starts while the window still waits for the keyring, as in
// main(), and the first background check waits for the password instead of sending none.
#include <QApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/TFMain.h"
#include "app/account_passwords.h"
#include "app/tray_controller.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/desktop_session.h"
#include "tests/support/script_server.h"
#include "win/exe_path.h"
#include "win/message_box.h"

namespace {

constexpr int WAIT_MS = 20000;
// How often the tooltip is looked at while the program starts.
constexpr int TOOLTIP_POLL_MS = 5;

int AnswerBox(uint16_t, const char *, const char *, void *)
{
    return IDOK;
}

} // namespace

class TrayKeyringStartTest : public QObject
{
    Q_OBJECT

  private slots:
    void FirstCheckWaitsForTheKeyring();
};

void TrayKeyringStartTest::FirstCheckWaitsForTheKeyring()
{
    SetMessageBoxAnswer(AnswerBox, nullptr);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string root = folder.path().toStdString();
    SetExePathOverride((root + "/varnok-checker").c_str());
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(root + "/state"));
    qputenv("VARNOK_CHECK_MINUTE_MS", "200");

    ScriptServer server;
    server.send("+OK hi\r\n").expect_line().send("-ERR no CAPA\r\n");
    server.expect_line().send("+OK\r\n").expect_line().send("+OK in\r\n");
    server.expect_line().send("+OK 0 0\r\n").expect_line().send("+OK\r\n.\r\n");
    server.expect_line().send("+OK bye\r\n").hang_up();
    QVERIFY(server.start());

    // The settings as an earlier run left them: the password in the keyring, none in the file.
    Settings *settings = settings_create();
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "Keyring");
    snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
    snprintf(account->user_name, TEXT_CAPACITY, "u");
    snprintf(account->password, TEXT_CAPACITY, "secret");
    account->port = int16_t(server.port());
    account->check_minutes = 1;
    QVERIFY(list_append(settings->accounts, account) >= 0);
    settings->show_about_at_start = 0;
    const std::string path = root + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
    const RecordContext context{PASSWORD_KEY};
    {
        AccountPasswords passwords(QStringLiteral("varnok-checker"));
        QVERIFY(passwords.save(path.c_str(), settings, &context));
    }
    QCOMPARE(int(account->password_in_keyring), 1);
    settings_destroy(settings);

    auto window = std::make_unique<TFMain>();
    auto tray = std::make_unique<TrayController>(window.get(), root + "/checks");
    QSignalSpy handled(tray.get(), &TrayController::CheckHandled);
    QSet<QString> tips;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] { tips << tray->ToolTipText(); });
    watch.start(TOOLTIP_POLL_MS);
    // The order of main(): the settings load from the event loop, the tray starts after them,
    // and runs inside the keyring's wait.
    QMetaObject::invokeMethod(window.get(), &TFMain::FormActivate, Qt::QueuedConnection);
    QMetaObject::invokeMethod(tray.get(), &TrayController::Start, Qt::QueuedConnection);

    QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), WAIT_MS);
    QVERIFY(server.wait_finished(WAIT_MS));
    QCOMPARE(server.lines(), (std::vector<std::string>{"CAPA\r\n", "USER u\r\n", "PASS secret\r\n",
                                                       "STAT\r\n", "UIDL\r\n", "QUIT\r\n"}));
    QVERIFY2(tray->ToolTipText().contains("Keyring: 0 messages"), qPrintable(tray->ToolTipText()));
    QVERIFY(!tips.contains("Varnok Email Checker\nKeyring: not checked: the keyring did not give "
                           "the password"));
    watch.stop();
    tray.reset();
    window.reset();
    SetMessageBoxAnswer(nullptr, nullptr);
    SetExePathOverride(nullptr);
}

int main(int argc, char **argv)
{
    texts_unscramble();
    // The bus and the keyring before Qt touches the bus.
    DesktopSession desktop;
    if (!desktop.start() || !desktop.start_keyring("tray-test-password"))
        return fprintf(stderr, "session: %s\n", desktop.error().c_str()), 1;
    QApplication application(argc, argv);
    TrayKeyringStartTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tray_keyring_start_test.moc"
