// SPDX-License-Identifier: GPL-3.0-or-later
// The hostile mailbox in the main window, offscreen: each row shows its sender and subject as
// the characters they are; the tooltips of cut cells and of the Date column show them too and
// load nothing (an <img> naming /dev/zero read the device until memory ran out); the viewer's
// Readable view shows them as the list does; the error box shows a server's markup as plain
// text; a LIST size past 32 bits shows as unknown.
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "app/TFMain.h"
#include "app/password_prompt.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/gui/modal_driver.h"
#include "tests/hostile/hostile_mail.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/message_list.h"
#include "tests/support/shown_text.h"
#include "win/exe_path.h"
#include "win/message_box.h"

namespace {

constexpr int WAIT_MS = 15000;
const char PASSWORD[] = "secret";
constexpr int COLUMN_FROM = 1, COLUMN_SIZE = 2, COLUMN_DATE = 3, COLUMN_SUBJECT = 4;

QString Utf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A message box as the person saw it: its labels' texts and whether each was plain text.
struct ShownBox
{
    QString text;
    bool plain = true;
};

} // namespace

class HostileWindowTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void CellsAndTheirTooltipsShowTheText();
    void ViewerShowsTheHeadersAsText();
    void ErrorBoxShowsTheServersMarkupAsText();
    void SizeBeyond32BitsIsUnknown();
    void PasswordPromptShowsTheDescriptionAsText();

  private:
    void WriteSettings(const char *description, const char *user, int port);
    TFMain *StartAndConnect();
    QString ToolTipAt(int row, int column, QStringList *asked);

    DovecotServer server_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<TFMain> window_;
    ModalDriver driver_;
};

void HostileWindowTest::initTestCase()
{
    texts_unscramble();
    display_init();
    server_.add_user("hostile", PASSWORD);
    for (const HostileMail &mail : hostile_mails())
        QVERIFY(server_.add_message("hostile", hostile_message(mail)));
    QVERIFY2(server_.start(), server_.error().c_str());
}

void HostileWindowTest::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    SetExePathOverride((folder_->path().toStdString() + "/varnok-checker").c_str());
    qputenv("XDG_STATE_HOME", (folder_->path() + "/state").toLocal8Bit());
}

void HostileWindowTest::cleanup()
{
    driver_.Stop();
    window_.reset();
    SetMessageBoxAnswer(nullptr, nullptr);
    SetExePathOverride(nullptr);
    folder_.reset();
}

void HostileWindowTest::WriteSettings(const char *description, const char *user, int port)
{
    Settings *settings = settings_create();
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "%s", description);
    snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
    snprintf(account->user_name, TEXT_CAPACITY, "%s", user);
    snprintf(account->password, TEXT_CAPACITY, "%s", PASSWORD);
    account->port = int16_t(port);
    QVERIFY(list_append(settings->accounts, account) >= 0);
    settings->show_about_at_start = 0;
    settings->lines_to_show = 5;
    const std::string path = folder_->path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
    const RecordContext context{PASSWORD_KEY};
    QVERIFY(settings_save(path.c_str(), settings, &context) == 1);
    settings_destroy(settings);
}

TFMain *HostileWindowTest::StartAndConnect()
{
    window_ = std::make_unique<TFMain>();
    window_->show();
    if (!QTest::qWaitFor([this] { return window_->ui.CBAcc->count() == 1; }, WAIT_MS))
        return nullptr;
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get(), WAIT_MS))
        return nullptr;
    QTest::keyClick(window_.get(), Qt::Key_F2);
    return window_.get();
}

// The tooltip of the cell at `row`, `column` as the pointer resting on it gives it: what it
// shows, and in *asked what laying it out asked to load. "" when none comes.
QString HostileWindowTest::ToolTipAt(int row, int column, QStringList *asked)
{
    QTreeView *list = window_->ui.LVMsg;
    const QModelIndex index = list->model()->index(row, column);
    list->scrollTo(index);
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, WAIT_MS))
        return QStringLiteral("the last tooltip stays");
    const QRect cell = list->visualRect(index);
    QHelpEvent event(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list->viewport(), &event);
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, WAIT_MS))
        return QString();
    const QString tip = QToolTip::text();
    if (tip.contains(QLatin1String("<img"), Qt::CaseInsensitive))
        return QStringLiteral("an image tag in the tooltip: ") + tip;
    return ShownText(tip, asked);
}

void HostileWindowTest::CellsAndTheirTooltipsShowTheText()
{
    WriteSettings("Hostile", "hostile", server_.port());
    TFMain *window = StartAndConnect();
    QVERIFY(window != nullptr);
    QVERIFY(window->Mailbox.Connected);
    const std::vector<HostileMail> &mails = hostile_mails();
    QTreeView *list = window->ui.LVMsg;
    QCOMPARE(row_count(list), int(mails.size()));
    // Narrow columns: every sender and subject is cut, and so shown as a tooltip. (The last
    // column would stretch to the list's width.)
    list->header()->setStretchLastSection(false);
    list->header()->resizeSection(COLUMN_FROM, 30);
    list->header()->resizeSection(COLUMN_SUBJECT, 30);
    for (int i = 0; i < int(mails.size()); i++) {
        const HostileMail &mail = mails[size_t(i)];
        QCOMPARE(row_text(list, i, COLUMN_FROM), Utf8(mail.from_shown));
        QCOMPARE(row_text(list, i, COLUMN_SUBJECT), Utf8(mail.subject_shown));
        for (int column : {COLUMN_FROM, COLUMN_SUBJECT}) {
            QStringList asked;
            const QString shown = ToolTipAt(i, column, &asked);
            const std::string &expected =
                column == COLUMN_FROM ? mail.from_shown : mail.subject_shown;
            QVERIFY2(shown == Utf8(expected),
                     qPrintable(QString::fromLatin1(mail.name) + QStringLiteral(": ") + shown));
            QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QLatin1Char(' '))));
        }
    }
    // The Date column's tooltip is the message's own Date field: here an image tag.
    const HostileMail &image = mails[1];
    QCOMPARE(row_tooltip(list, 1, COLUMN_DATE), Utf8(image.date));
    QStringList asked;
    QCOMPARE(ToolTipAt(1, COLUMN_DATE, &asked), Utf8(image.date));
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QLatin1Char(' '))));
}

// The viewer's Readable view: the decoded From and Subject as the list shows them, nothing in
// it that could reorder or act.
void HostileWindowTest::ViewerShowsTheHeadersAsText()
{
    WriteSettings("Hostile", "hostile", server_.port());
    TFMain *window = StartAndConnect();
    QVERIFY(window != nullptr);
    const std::vector<HostileMail> &mails = hostile_mails();
    QCOMPARE(row_count(window->ui.LVMsg), int(mails.size()));
    for (int i = 0; i < int(mails.size()); i++) {
        const HostileMail &mail = mails[size_t(i)];
        QString readable;
        set_current_row(window->ui.LVMsg, i);
        driver_.Expect("FViewMsg", [&readable](QWidget *viewer) {
            auto *memo = viewer->findChild<QPlainTextEdit *>(QStringLiteral("MMsg"));
            readable = memo->toPlainText();
            QTest::keyClick(memo, Qt::Key_Escape);
        });
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window, WAIT_MS));
        QTest::keyClick(window, Qt::Key_F3);
        QVERIFY(QTest::qWaitFor([this] { return driver_.Done(); }, WAIT_MS));
        const std::string text = readable.toStdString();
        QVERIFY2(text.find("From: " + mail.from_shown + "\n") != std::string::npos,
                 qPrintable(QString::fromLatin1(mail.name) + QStringLiteral(": ") + readable));
        QVERIFY2(text.find("Subject: " + mail.subject_shown + "\n") != std::string::npos,
                 qPrintable(QString::fromLatin1(mail.name) + QStringLiteral(": ") + readable));
        QVERIFY2(acting_character(text).empty(),
                 qPrintable(QString::fromStdString(mail.name + (": " + acting_character(text)))));
    }
}

// A server's refusal with markup in it: the error box shows its words as plain text.
void HostileWindowTest::ErrorBoxShowsTheServersMarkupAsText()
{
    const std::string refusal = "<img src=\"file:///dev/zero\"> <b>denied</b> & <a href=x>y</a>";
    ScriptServer script;
    script.send("+OK ready\r\n")
        .expect_line()
        .send("-ERR no CAPA\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("-ERR " + refusal + "\r\n")
        .silent(WAIT_MS);
    QVERIFY(script.start());
    WriteSettings("Refused", "refused", script.port());
    std::vector<ShownBox> boxes;
    QTimer poller;
    connect(&poller, &QTimer::timeout, [&boxes] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        ShownBox seen;
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text().isEmpty() || label->pixmap().cacheKey() != QPixmap().cacheKey())
                continue;
            seen.text += label->text() + QLatin1Char('\n');
            seen.plain = seen.plain && label->textFormat() == Qt::PlainText;
        }
        boxes.push_back(seen);
        box->buttons().first()->click();
    });
    poller.start(20);
    QVERIFY(StartAndConnect() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.empty(), WAIT_MS);
    poller.stop();
    QVERIFY(!window_->Mailbox.Connected);
    QVERIFY2(boxes[0].text.contains(QString::fromStdString(refusal)), qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].plain, qPrintable(boxes[0].text));
}

// LIST gives octets in a number of any length; the entry keeps 32 bits.
void HostileWindowTest::SizeBeyond32BitsIsUnknown()
{
    ScriptServer script;
    script_login(script)
        .expect_line()
        .send("+OK 3 4294967396\r\n")
        .expect_line()
        .send("+OK 1 4294967296\r\n")
        .expect_line()
        .send(top_reply_of("Big <big@example.org>", "Four gigabytes"))
        .expect_line()
        .send("+OK 2 2147483647\r\n")
        .expect_line()
        .send(top_reply_of("Max <max@example.org>", "Just fits"))
        .expect_line()
        .send("+OK 3 99999999999999999999999\r\n")
        .expect_line()
        .send(top_reply_of("Huge <huge@example.org>", "Past every bound"))
        .silent(WAIT_MS);
    QVERIFY(script.start());
    WriteSettings("Sizes", "sizes", script.port());
    TFMain *window = StartAndConnect();
    QVERIFY(window != nullptr);
    QTreeView *list = window->ui.LVMsg;
    QCOMPARE(row_count(list), 3);
    QCOMPARE(row_text(list, 0, COLUMN_SIZE), QStringLiteral("?"));
    QCOMPARE(row_text(list, 1, COLUMN_SIZE), QStringLiteral("2147483647"));
    QCOMPARE(row_text(list, 2, COLUMN_SIZE), QStringLiteral("?"));
}

// An account's description comes from the settings file: the password prompt that names it
// shows it as plain text.
void HostileWindowTest::PasswordPromptShowsTheDescriptionAsText()
{
    const char description[] = "<img src=\"file:///dev/zero\"> <b>Work</b> &amp;";
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "%s", description);
    QString label_text;
    bool plain = true;
    driver_.Expect("PasswordPrompt", [&](QWidget *prompt) {
        for (QLabel *label : prompt->findChildren<QLabel *>()) {
            label_text += label->text();
            plain = plain && label->textFormat() == Qt::PlainText;
        }
        auto *dialog = static_cast<QInputDialog *>(prompt);
        dialog->setTextValue(QStringLiteral("typed-pw"));
        dialog->accept();
    });
    Account *copy = PasswordForThisConnection(nullptr, account);
    QVERIFY(driver_.Done());
    QVERIFY(copy != nullptr);
    QCOMPARE(QByteArray(copy->password), QByteArray("typed-pw"));
    account_destroy(copy);
    account_destroy(account);
    QVERIFY2(label_text.contains(QString::fromLatin1(description)), qPrintable(label_text));
    QVERIFY(plain);
}

QTEST_MAIN(HostileWindowTest)
#include "hostile_window_test.moc"
