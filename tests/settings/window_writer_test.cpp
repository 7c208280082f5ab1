// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and another process write one settings file: the window read it at start,
// the other process added an account since, and the window's exit save keeps that account
// beside the window's own changes, takes the merge as its settings and says so in the status
// bar.
#include <QApplication>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/TFMain.h"
#include "base/texts.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "win/exe_path.h"
#include "win/message_box.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int WAIT_MS = 20000;

Account *account_named(const char *description, const char *host)
{
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "%s", description);
    snprintf(account->host, TEXT_CAPACITY, "%s", host);
    snprintf(account->user_name, TEXT_CAPACITY, "%s", "ann");
    snprintf(account->password, TEXT_CAPACITY, "%s", "secret");
    return account;
}

// Runs the other writer on `path` to its end (at most WAIT_MS); its exit code, -1 when it could
// not run or did not end in time (it is killed then). A plain child rather than QProcess, whose
// process watcher valgrind takes for a fault.
int run_other_writer(const std::string &path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl(SHARED_WRITER_PATH, SHARED_WRITER_PATH, path.c_str(), "Other", "1", "program",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    for (int waited = 0; waited < WAIT_MS; waited += 10) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended < 0)
            return -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    (void)waitpid(pid, &status, 0);
    return -1;
}

int AnswerNothing(uint16_t, const char *, const char *text, void *)
{
    qWarning("unexpected box: %s", text);
    return 0;
}

} // namespace

class WindowWriterTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        texts_unscramble();
        // No keyring: the passwords stay in the file.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnok-no-bus");
        SetMessageBoxAnswer(AnswerNothing, nullptr);
    }

    void neitherChangeIsLost()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::string exe = folder.path().toStdString() + "/varnok-checker";
        SetExePathOverride(exe.c_str());
        qputenv("XDG_STATE_HOME", (folder.path() + "/state").toLocal8Bit());
        const std::string path =
            folder.path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
        const RecordContext context{PASSWORD_KEY};
        {
            Settings *settings = settings_create();
            settings->show_about_at_start = 0;
            QVERIFY(list_append(settings->accounts, account_named("Work", "pop.work.example")) >=
                    0);
            QVERIFY(list_append(settings->accounts, account_named("Home", "pop.home.example")) >=
                    0);
            QCOMPARE(settings_save(path.c_str(), settings, &context), int(SETTINGS_SAVED));
            settings_destroy(settings);
        }

        auto window = std::make_unique<TFMain>();
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 2, WAIT_MS);
        // The window's changes, as the Options dialog makes them.
        window->Settings->lines_to_show = 9;
        static_cast<Account *>(list_get(window->Settings->accounts, 1))->check_minutes = 20;

        QCOMPARE(run_other_writer(path), 0);

        window->close();
        QVERIFY(window->ui.StatusBar1->currentMessage().contains(
            QStringLiteral("changed by another program")));
        QCOMPARE(window->ui.CBAcc->count(), 3);

        Settings *written = settings_create();
        QCOMPARE(settings_load(path.c_str(), written, &context), SETTINGS_LOADED);
        QCOMPARE(list_count(written->accounts), 3);
        QCOMPARE(written->lines_to_show, int16_t(9));
        auto *home = static_cast<const Account *>(list_get(written->accounts, 1));
        QCOMPARE(home->check_minutes, 20);
        QCOMPARE(home->password, "secret");
        auto *added = static_cast<const Account *>(list_get(written->accounts, 2));
        QCOMPARE(added->description, "Other 0");
        settings_destroy(written);
        window.reset();
        SetExePathOverride(nullptr);
    }
};

QTEST_MAIN(WindowWriterTest)
#include "window_writer_test.moc"
