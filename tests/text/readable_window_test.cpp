// SPDX-License-Identifier: GPL-3.0-or-later
// Real mail of today in the real main window, offscreen, against a real Dovecot: the list shows
// decoded senders and subjects and sorts by any column, the viewer's Readable and Raw views, and
// a password with a character beyond Latin-1 typed into Options, kept in the settings file and
// sent to the server. The messages are tests/data/text/0*.eml, written for these tests.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/TFMain.h"
#include "app/message_table_model.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/gui/modal_driver.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/message_list.h"
#include "tests/support/shown_text.h"
#include "win/exe_path.h"
#include "win/message_box.h"
#include "win/text_convert.h"

namespace {

constexpr int WAIT_MS = 15000;
const char *const PASSWORD = "secret";
// "p€ss": the euro sign is three bytes in UTF-8 and has no Latin-1 character.
const char *const EURO_PASSWORD = "p\xe2\x82\xac"
                                  "ss";
// Body lines fetched per message: message 5's text part is cut inside.
constexpr int LINES = 30;

std::vector<std::string> Boxes;

int AnswerBox(uint16_t flags, const char *, const char *text, void *)
{
    Boxes.push_back(text);
    return flags == INFO_MESSAGE_FLAGS ? IDOK : IDYES;
}

std::string ReadFixture(const char *name)
{
    QFile file(QStringLiteral(VARNOK_TEST_DATA_DIR "/text/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

const char *const FIXTURES[] = {"01-alternative.eml", "02-latin-qp.eml",    "03-koi8-base64.eml",
                                "04-html-only.eml",   "05-cut-in-part.eml", "06-japanese.eml",
                                "07-no-date.eml"};

// What the list shows for each message, in server order.
const QStringList FROM_SHOWN = {QString::fromUtf8("Jörg Müller <\"joerg.mueller\"@example.de>"),
                                QString::fromUtf8("Müller, Hans <hans.mueller@example.de>"),
                                QString::fromUtf8("Михаил Петров <misha@example.ru>"),
                                QString::fromUtf8("newsletter@example.com"),
                                QString::fromUtf8("Report Robot <robot@example.net>"),
                                QString::fromUtf8("山田 太郎 <taro@example.jp>"),
                                QString::fromUtf8("zzz <later@example.com>")};
const QStringList SUBJECT_SHOWN = {QString::fromUtf8("Schöne Grüße aus Köln 🌨"),
                                   QString::fromUtf8("Preisänderung für 2024"),
                                   QString::fromUtf8("Встреча в пятницу"),
                                   QString::fromUtf8("Café news - Crêpes and € deals"),
                                   QString::fromUtf8("Monthly report"),
                                   QString::fromUtf8("会長のお知らせ"),
                                   QString::fromUtf8("No date on this one")};

// The Readable view of messages 1 to 4, 6 and 7 (message 5 is checked on its own).
const char *const READABLE[] = {
    "From: Jörg Müller <\"joerg.mueller\"@example.de>\nTo: Anna Schön <anna@example.org>\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\nSubject: Schöne Grüße aus Köln 🌨\n\n"
    "Hallo Anna,\n\nschöne Grüße aus Köln! Das Wetter ist gut, der Dom steht noch.\n\nJörg",
    "From: Müller, Hans <hans.mueller@example.de>\nTo: team@example.org\n"
    "Date: Mon, 1 Jan 2024 11:30:00 +0200\nSubject: Preisänderung für 2024\n\n"
    "Guten Tag,\n\nab März kostet das Abo 12 € im Monat – mehr steht im Anhang.\n"
    ".Punkt am Zeilenanfang bleibt stehen.\n\nGrüße\nHans",
    "From: Михаил Петров <misha@example.ru>\nTo: you@example.org\n"
    "Date: Sun, 31 Dec 2023 23:59:59 -0800\nSubject: Встреча в пятницу\n\n"
    "Привет!\nВстреча в пятницу в 10 часов.\nДо свидания.",
    "From: newsletter@example.com\nTo: you@example.org\nDate: Tue, 2 Jan 2024 08:15:00 +0100\n"
    "Subject: Café news - Crêpes and € deals\n\nNewsletter\n\nCafé & Crêpe: 20 % off.\n\n"
    "- Espresso\n- Crème brûlée\n\nUnsubscribe here.",
    nullptr,
    "From: 山田 太郎 <taro@example.jp>\nTo: you@example.org\n"
    "Date: Wed, 3 Jan 2024 18:00:00 +0900\nSubject: 会長のお知らせ\n\n"
    "こんにちは。\n明日の会議は十時からです。",
    "From: zzz <later@example.com>\nTo: you@example.org\nSubject: No date on this one\n\n"
    "Plain ASCII body.",
};

template <typename T>
T *Part(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QLatin1String(name));
}

// The two views of the viewer as it opened, and the raw one after a click on Raw.
struct Views
{
    QString readable;
    QString raw;
};

} // namespace

class ReadableWindowTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void ListShowsDecodedText();
    void ReadableAndRawViews();
    void NoLinesFetchedSaysWhereToChangeIt();
    void SortingKeepsMarksAndCommandsWithTheirMessages();
    void EuroPasswordThroughOptionsFileAndLogin();

  private:
    void WriteSettings(const char *user, const char *password, int lines);
    TFMain *StartAndList(const char *user, const char *password, int lines);
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    Views View(int row); // a row of the list, as it shows them
    QStringList Column(int column) const;
    QList<int> Numbers() const;
    std::string SettingsFile() const;

    DovecotServer server_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<TFMain> window_;
    ModalDriver driver_;
};

void ReadableWindowTest::initTestCase()
{
    texts_unscramble();
    display_init();
    for (const char *user : {"mail", "sorter"}) {
        server_.add_user(user, PASSWORD);
        for (const char *name : FIXTURES) {
            const std::string bytes = ReadFixture(name);
            QVERIFY2(!bytes.empty(), name);
            QVERIFY(server_.add_message(user, bytes));
        }
    }
    server_.add_user("euro", EURO_PASSWORD);
    QVERIFY(server_.add_message("euro", ReadFixture(FIXTURES[0])));
    QVERIFY2(server_.start(), server_.error().c_str());
}

void ReadableWindowTest::cleanupTestCase()
{
    server_.stop();
}

void ReadableWindowTest::init()
{
    Boxes.clear();
    SetMessageBoxAnswer(AnswerBox, nullptr);
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    const std::string exe = folder_->path().toStdString() + "/varnok-checker";
    SetExePathOverride(exe.c_str());
    // The window keeps its size and place there: not in the home folder of whoever runs this.
    qputenv("XDG_STATE_HOME", (folder_->path() + "/state").toLocal8Bit());
}

void ReadableWindowTest::cleanup()
{
    driver_.Stop();
    window_.reset();
    SetMessageBoxAnswer(nullptr, nullptr);
    SetExePathOverride(nullptr);
    folder_.reset();
}

std::string ReadableWindowTest::SettingsFile() const
{
    return folder_->path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
}

void ReadableWindowTest::WriteSettings(const char *user, const char *password, int lines)
{
    Settings *settings = settings_create();
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "%s", user);
    snprintf(account->host, TEXT_CAPACITY, "%s", "127.0.0.1");
    snprintf(account->user_name, TEXT_CAPACITY, "%s", user);
    snprintf(account->password, TEXT_CAPACITY, "%s", password);
    account->port = int16_t(server_.port());
    QVERIFY(list_append(settings->accounts, account) >= 0);
    settings->current_account = 0;
    settings->show_about_at_start = 0;
    settings->lines_to_show = int16_t(lines);
    const RecordContext context{PASSWORD_KEY};
    QVERIFY(settings_save(SettingsFile().c_str(), settings, &context) == 1);
    settings_destroy(settings);
}

void ReadableWindowTest::Key(int key, Qt::KeyboardModifiers modifiers)
{
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get(), WAIT_MS));
    QTest::keyClick(window_.get(), Qt::Key(key), modifiers);
}

TFMain *ReadableWindowTest::StartAndList(const char *user, const char *password, int lines)
{
    WriteSettings(user, password, lines);
    window_ = std::make_unique<TFMain>();
    window_->show();
    if (!QTest::qWaitFor([this] { return window_->ui.CBAcc->count() == 1; }, WAIT_MS))
        return nullptr;
    Key(Qt::Key_F2);
    return window_.get();
}

Views ReadableWindowTest::View(int row)
{
    Views views;
    set_current_row(window_->ui.LVMsg, row);
    driver_.Expect("FViewMsg", [&views](QWidget *viewer) {
        auto *memo = Part<QPlainTextEdit>(viewer, "MMsg");
        views.readable = memo->toPlainText();
        Part<QRadioButton>(viewer, "RBRaw")->click();
        views.raw = memo->toPlainText();
        // The memo's own keys still close the viewer.
        QTest::keyClick(memo, Qt::Key_Escape);
    });
    Key(Qt::Key_F3);
    if (!QTest::qWaitFor([this] { return driver_.Done(); }, WAIT_MS))
        views.readable = QStringLiteral("(the viewer did not open)");
    return views;
}

QStringList ReadableWindowTest::Column(int column) const
{
    QStringList texts;
    QTreeView *list = window_->ui.LVMsg;
    for (int i = 0; i < row_count(list); i++)
        texts << row_text(list, i, column);
    return texts;
}

// The POP3 numbers of the rows' messages, top to bottom.
QList<int> ReadableWindowTest::Numbers() const
{
    QList<int> numbers;
    QTreeView *list = window_->ui.LVMsg;
    for (int i = 0; i < row_count(list); i++)
        numbers << EntryOfListRow(list, i)->number;
    return numbers;
}

void ReadableWindowTest::ListShowsDecodedText()
{
    TFMain *window = StartAndList("mail", PASSWORD, LINES);
    QVERIFY(window != nullptr);
    QVERIFY(window->Mailbox.Connected);
    QCOMPARE(Column(COLUMN_FROM), FROM_SHOWN);
    QCOMPARE(Column(COLUMN_SUBJECT), SUBJECT_SHOWN);
    // The message table keeps the server's bytes.
    const auto *first = static_cast<const MessageEntry *>(list_get(window->Mailbox.Table, 0));
    QCOMPARE(QByteArray(first->subject),
             QByteArray("=?UTF-8?B?U2Now7ZuZSBHcsO8w59lIGF1cyBLw7ZsbiDwn4yo?="));
    // The Date column shows the time as written; its tooltip the message's own field.
    QCOMPARE(row_text(window->ui.LVMsg, 1, COLUMN_DATE), QStringLiteral("1 Jan 2024 - 11:30:0"));
    QCOMPARE(row_tooltip(window->ui.LVMsg, 1, COLUMN_DATE),
             QStringLiteral("Mon, 1 Jan 2024 11:30:00 +0200"));
    QCOMPARE(row_tooltip(window->ui.LVMsg, 6, COLUMN_DATE),
             QStringLiteral("No Date field: the time of listing is shown"));
    // And it is the one shown when the pointer rests on the cell.
    QTreeView *list = window->ui.LVMsg;
    const QRect cell = list->visualRect(list->model()->index(1, COLUMN_DATE));
    QHelpEvent tip(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list->viewport(), &tip);
    QTRY_COMPARE_WITH_TIMEOUT(ShownText(QToolTip::text()),
                              QStringLiteral("Mon, 1 Jan 2024 11:30:00 +0200"), WAIT_MS);
    QVERIFY(Boxes.empty());
}

void ReadableWindowTest::ReadableAndRawViews()
{
    TFMain *window = StartAndList("mail", PASSWORD, LINES);
    QVERIFY(window != nullptr && window->Mailbox.Connected);
    QTreeView *list = window->ui.LVMsg;
    for (int i = 0; i < int(std::size(READABLE)); i++) {
        const Views views = View(i);
        const auto *entry = EntryOfListRow(list, i);
        // Raw: the reply as the server sent it, the message's own header block first, then
        // the lines, the closing "." line included.
        std::string stored = ReadFixture(FIXTURES[i]);
        for (size_t at = 0; (at = stored.find("\r\n", at)) != std::string::npos;)
            stored.erase(at, 1);
        std::string lines = entry->text;
        for (size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos;)
            lines.erase(at, 1);
        lines.pop_back();
        QCOMPARE(views.raw,
                 TextFromBytes((stored.substr(0, stored.find("\n\n") + 2) + lines).c_str()));
        QVERIFY(views.raw.endsWith(QLatin1String("\n.")));
        if (READABLE[i] != nullptr)
            QCOMPARE(views.readable, QString::fromUtf8(READABLE[i]));
    }
    // Message 2's body line that begins with a dot came dot-stuffed.
    QVERIFY(View(1).raw.contains(QLatin1String("\n..Punkt am")));

    // Message 5: the listing's 30 lines end inside its base64 text part, in the middle of a
    // line and of a character; what came is shown, decoded, and the attachment is not reached.
    const Views cut = View(4);
    const QString heading =
        QString::fromUtf8("From: Report Robot <robot@example.net>\nTo: you@example.org\n"
                          "Date: Tue, 2 Jan 2024 09:00:00 +0000\nSubject: Monthly report\n\n");
    QVERIFY(cut.readable.startsWith(heading));
    const QString text = cut.readable.mid(heading.size());
    QString whole;
    for (int line = 1; line <= 60; line++)
        whole += QString::fromUtf8("Zeile %1: äöü ß €\n").arg(line);
    QVERIFY2(text.size() > 1000 && whole.startsWith(text), qPrintable(text.right(80)));
    QVERIFY(!text.contains(QLatin1String("Attachment")));
    QVERIFY(Boxes.empty());
}

void ReadableWindowTest::NoLinesFetchedSaysWhereToChangeIt()
{
    TFMain *window = StartAndList("mail", PASSWORD, 0);
    QVERIFY(window != nullptr && window->Mailbox.Connected);
    const Views views = View(0);
    QVERIFY2(views.readable.startsWith(QString::fromUtf8(READABLE[0]).section("\n\n", 0, 0)),
             qPrintable(views.readable));
    QVERIFY(views.readable.contains(QLatin1String("No lines of this message's text were fetched")));
    QVERIFY(views.readable.contains(QLatin1String("\"Lines of message to display\"")));
    QVERIFY(views.readable.contains(QLatin1String("Options > Preferences")));
    QVERIFY2(views.raw.endsWith(QLatin1String("\n\n.")), qPrintable(views.raw));
    QVERIFY(views.raw.startsWith(QLatin1String("From: ")) ||
            views.raw.contains(QLatin1String("\nFrom: ")));
}

void ReadableWindowTest::SortingKeepsMarksAndCommandsWithTheirMessages()
{
    TFMain *window = StartAndList("sorter", PASSWORD, LINES);
    QVERIFY(window != nullptr && window->Mailbox.Connected);
    QTreeView *list = window->ui.LVMsg;
    QHeaderView *header = list->header();
    const QString yes = QString::fromLatin1(text_of(TEXT_MARKED));
    const QString no = QString::fromLatin1(text_of(TEXT_UNMARKED));

    // Mark message 2 (row 2 in server order) with Insert.
    set_current_row(list, 1);
    QTest::keyClick(list, Qt::Key_Insert);
    QCOMPARE(count_marked(window->Mailbox.Table), 1);

    // Date: by the moment, zones applied (message 2 at 09:30 UTC comes before message 1 at
    // 10:00 UTC though its shown time is later); the message without a date, listed just now,
    // comes last. A second click reverses.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(COLUMN_DATE) + 5, 5));
    QCOMPARE(Numbers(), QList<int>({3, 2, 1, 4, 5, 6, 7}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // The second click as its handler gets it (two quick test clicks would be a double-click).
    window->LVMsgColumnClick(COLUMN_DATE);
    QCOMPARE(Numbers(), QList<int>({7, 6, 5, 4, 1, 2, 3}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The mark stayed with message 2, wherever its row went.
    for (int i = 0; i < row_count(list); i++)
        QCOMPARE(row_text(list, i, COLUMN_MARK), EntryOfListRow(list, i)->number == 2 ? yes : no);

    // Size: by number, not by text (sizes of three and four digits).
    window->LVMsgColumnClick(COLUMN_SIZE);
    QList<int> sizes;
    for (const QString &size : Column(COLUMN_SIZE))
        sizes << size.toInt();
    QList<int> ascending = sizes;
    std::sort(ascending.begin(), ascending.end());
    QCOMPARE(sizes, ascending);
    QVERIFY(sizes.first() < 1000 && sizes.last() >= 1000);

    // From and Subject by the decoded text, letter case ignored.
    window->LVMsgColumnClick(COLUMN_FROM);
    QCOMPARE(Numbers(), QList<int>({1, 2, 4, 5, 7, 3, 6}));
    window->LVMsgColumnClick(COLUMN_SUBJECT);
    QCOMPARE(Numbers(), QList<int>({4, 5, 7, 2, 1, 3, 6}));

    // The mark column: unmarked first, then marked; equal rows in server order.
    window->LVMsgColumnClick(COLUMN_MARK);
    QCOMPARE(Numbers(), QList<int>({1, 3, 4, 5, 6, 7, 2}));
    window->LVMsgColumnClick(COLUMN_SUBJECT);

    // Commands act on the message in the row: view, mark and delete the top row (message 4).
    QCOMPARE(View(0).readable.section('\n', 3, 3),
             QString::fromUtf8("Subject: Café news - Crêpes and € deals"));
    list->clearSelection();
    set_current_row(list, 0, QItemSelectionModel::NoUpdate);
    Key(Qt::Key_F4);
    QCOMPARE(EntryOfListRow(list, 0)->mark, 1);
    QCOMPARE(row_text(list, 0, COLUMN_MARK), yes);
    QCOMPARE(count_marked(window->Mailbox.Table), 2);
    Key(Qt::Key_F8); // asks, answered Yes: messages 2 and 4 go
    QCOMPARE(row_count(list), 5);
    QCOMPARE(Numbers(), QList<int>({5, 7, 1, 3, 6})); // still sorted by Subject
    Key(Qt::Key_F9);
    QCOMPARE(server_.message_count("sorter"), 5);
    QCOMPARE(Boxes.size(), size_t(1)); // the delete question only
}

void ReadableWindowTest::EuroPasswordThroughOptionsFileAndLogin()
{
    // The account is there but its password is not: the user types it in the account editor.
    WriteSettings("euro", "", LINES);
    window_ = std::make_unique<TFMain>();
    window_->show();
    QVERIFY(QTest::qWaitFor([this] { return window_->ui.CBAcc->count() == 1; }, WAIT_MS));
    driver_.Expect("FOptions", [](QWidget *options) {
        auto *accounts = Part<QTreeWidget>(options, "LVAcc");
        accounts->setCurrentItem(accounts->topLevelItem(0));
        Part<QAbstractButton>(options, "BEdit")->click();
    });
    driver_.Expect("FAEdit", [](QWidget *editor) {
        auto *password = Part<QLineEdit>(editor, "EdPass");
        password->clear();
        password->setFocus();
        // Key by key; the euro sign comes as a key with text only, as a keyboard layout sends it.
        for (const QChar c : QString::fromUtf8(EURO_PASSWORD)) {
            if (c.unicode() < 128)
                QTest::keyClick(password, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, password, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
        Part<QAbstractButton>(editor, "Button1")->click();
    });
    driver_.Expect("FOptions",
                   [](QWidget *options) { Part<QAbstractButton>(options, "BOk")->click(); });
    Key(Qt::Key_O, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([this] { return driver_.Done(); }, WAIT_MS));

    // The settings file holds the password's UTF-8 bytes.
    Settings *stored = settings_create();
    const RecordContext context{PASSWORD_KEY};
    QCOMPARE(settings_load(SettingsFile().c_str(), stored, &context), 1);
    const auto *account = static_cast<const Account *>(list_get(stored->accounts, 0));
    QVERIFY(account != nullptr);
    QCOMPARE(QByteArray(account->password), QByteArray(EURO_PASSWORD));
    settings_destroy(stored);

    // PASS sends those bytes: Dovecot lets the user in.
    Key(Qt::Key_F2);
    QVERIFY2(Boxes.empty(), Boxes.empty() ? "" : Boxes.front().c_str());
    QVERIFY(window_->Mailbox.Connected);
    QCOMPARE(row_count(window_->ui.LVMsg), 1);
    QCOMPARE(row_text(window_->ui.LVMsg, 0, COLUMN_SUBJECT), SUBJECT_SHOWN[0]);
}

QTEST_MAIN(ReadableWindowTest)
#include "readable_window_test.moc"
