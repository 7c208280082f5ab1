// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program, offscreen: the real main window driven by keys and clicks against a real
// Dovecot (and, where Dovecot cannot be made to stall, a scripted server of our own).
//
// Message boxes are answered through the SetMessageBoxAnswer seam, which records each box.
// Modal dialogs (Options, the account editor, About, the progress window) are driven by a
// poller that is stopped in cleanup(), so a box a test did not expect cannot leak into the next.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QWindow>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/TFMain.h"
#include "app/message_table_model.h"
#include "app/window_state.h"
#include "base/item_list.h"
#include "base/small_file.h"
#include "base/texts.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/gui/modal_driver.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/message_list.h"
#include "tests/support/script_server.h"
#include "tests/support/shown_text.h"
#include "win/exe_path.h"
#include "win/help.h"
#include "win/help_viewer.h"
#include "win/message_box.h"
#include "win/registry.h"

namespace {

// How long any one wait of a test may last.
constexpr int WAIT_MS = 15000;

const char *const PASSWORD = "secret";

// One message box as the program asked for it.
struct Box
{
    uint16_t flags;
    std::string caption;
    std::string text;
};

std::vector<Box> Boxes;
std::deque<int> Answers; // answers to the next questions, in order

int AnswerBox(uint16_t flags, const char *caption, const char *text, void *)
{
    Boxes.push_back({flags, caption, text});
    if (flags == INFO_MESSAGE_FLAGS)
        return IDOK;
    if (!Answers.empty()) {
        int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    return (flags & 0x0f) == MB_YESNOCANCEL ? IDCANCEL : IDNO;
}

std::string crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string message(const char *from, const char *subject, const char *date, const char *body)
{
    std::string text;
    if (date)
        text += std::string("Date: ") + date + "\n";
    if (from)
        text += std::string("From: ") + from + "\n";
    if (subject)
        text += std::string("Subject: ") + subject + "\n";
    text += std::string("To: you@example.org\n\n") + body;
    return text;
}

// The three messages of the "three" mailbox, with what their rows show.
struct Listed
{
    std::string bytes;
    const char *from;
    const char *subject;
    const char *date_text;
};

std::vector<Listed> ThreeMessages()
{
    return {
        {message("Ann <ann@example.org>", "Lunch", "Fri, 5 Mar 1999 09:05:07 +0000", "Shall we?\n"),
         "Ann <ann@example.org>", "Lunch", "5 Mar 1999 - 9:5:7"},
        {message("Bob <bob@example.org>", "Report", "Tue, 15 Nov 1994 08:12:31 GMT",
                 "Attached.\nBob\n"),
         "Bob <bob@example.org>", "Report", "15 Nov 1994 - 8:12:31"},
        {message("Cy <cy@example.org>", "Party", "Mon, 20 Dec 2021 23:59:00 +0100", "Saturday.\n"),
         "Cy <cy@example.org>", "Party", "20 Dec 2021 - 23:59:0"},
    };
}

void Click(QWidget *dialog, const char *button)
{
    auto *b = dialog->findChild<QAbstractButton *>(QLatin1String(button));
    QVERIFY2(b != nullptr, button);
    QTest::mouseClick(b, Qt::LeftButton);
}

void Type(QWidget *dialog, const char *edit, const char *text)
{
    auto *e = dialog->findChild<QLineEdit *>(QLatin1String(edit));
    QVERIFY2(e != nullptr, edit);
    e->setText(QString::fromLatin1(text));
}

// The lines of the scripted session after its log-in, STAT and listing of `count` messages.
std::vector<std::string> AfterListing(const std::vector<std::string> &lines, int count)
{
    size_t skip = 4 + 2 * size_t(count); // CAPA, USER, PASS, STAT, LIST and TOP
    return lines.size() <= skip ? std::vector<std::string>()
                                : std::vector<std::string>(lines.begin() + long(skip), lines.end());
}

using Lines = std::vector<std::string>;

struct AccountRow
{
    const char *description;
    const char *user;
    int port;
};

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void FirstStartAsksForAnAccount();
    void ConnectListsTheMailbox();
    void ListingInsertsRowsInTheChosenSort();
    void TitleNamesTheAccount_data();
    void TitleNamesTheAccount();
    void ServerTextsShowLiterally();
    void MarkTogglesTheSelectedRows();
    void InsertMarksAndMovesDown();
    void DeleteOnAMarkedRowUnmarksAndAsks();
    void RemoveAsksThenDeletesOnTheServer();
    void CloseWithMarksAnsweredNo();
    void AccountComboConnectsOnlyOnAChange();
    void EmptyMailboxClosesAgain();
    void ExitWithMarksAsksFirst();
    void AFailedExitSaveIsToldOnce();
    void CloseBoxDoesWhatExitDoes_data();
    void CloseBoxDoesWhatExitDoes();
    void FocusGoesToTheListAfterAListing();
    void WheelSwitchesOnlyAFocusedAccountBox_data();
    void WheelSwitchesOnlyAFocusedAccountBox();
    void ExitWithHelpOpenEndsTheProgram();
    void FirstStartShowsEveryColumnWhole();
    void LayoutIsRememberedInAFileOfItsOwn();
    void CutCellsShowTheirTextAsATooltip();
    void AboutBoxIsCompactWithIconVersionLicenceAndLink();
    void ToolbarGlyphsHaveEverySizeAndADisabledForm();
    void ConnectCancelledBeforeTheFirstMessage();
    void AboutBoxAndHelp();
    void ViewShowsTheFocusedMessage();
    void WebLinks();

  private:
    void WriteSettings(const std::vector<AccountRow> &accounts, int current, int show_about);
    TFMain *StartWindow();
    void Activate();
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QStringList Column(int column) const;
    const MessageEntry *Entry(int index) const;
    std::string SettingsFile() const;

    DovecotServer server_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<TFMain> window_;
    ModalDriver driver_;
};

void MainWindowTest::initTestCase()
{
    texts_unscramble();
    server_.add_user("three", PASSWORD);
    for (const Listed &m : ThreeMessages())
        QVERIFY(server_.add_message("three", m.bytes));
    server_.add_user("five", PASSWORD);
    server_.add_user("remover", PASSWORD);
    for (int i = 1; i <= 5; i++) {
        std::string subject = "Note " + std::to_string(i);
        std::string m = message("Dee <dee@example.org>", subject.c_str(),
                                "Wed, 1 Jan 2020 10:00:00 +0000", "Hello.\n");
        QVERIFY(server_.add_message("five", m));
        if (i <= 4)
            QVERIFY(server_.add_message("remover", m));
    }
    server_.add_user("percent", PASSWORD);
    QVERIFY(server_.add_message("percent",
                                message("100%d %s <odd@example.org>", "50%s off %d%n <b>now</b>",
                                        "Fri, 5 Mar 1999 09:05:07 +0000", "Hi.\n")));
    QVERIFY(server_.add_message("percent", message(nullptr, nullptr, nullptr, "Bare.\n")));
    server_.add_user("empty", PASSWORD);
    QVERIFY2(server_.start(), server_.error().c_str());
}

void MainWindowTest::cleanupTestCase()
{
    server_.stop();
}

void MainWindowTest::init()
{
    Boxes.clear();
    Answers.clear();
    driver_.seen.clear();
    SetMessageBoxAnswer(AnswerBox, nullptr);
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    // The program's folder, as far as the settings file is concerned: a fresh one per test.
    std::string exe = folder_->path().toStdString() + "/varnok-checker";
    SetExePathOverride(exe.c_str());
    // The window's layout file, fresh per test as well.
    qputenv("XDG_STATE_HOME", (folder_->path() + "/state").toLocal8Bit());
}

void MainWindowTest::cleanup()
{
    driver_.Stop();
    window_.reset();
    CloseHelpViewer();
    SetMessageBoxAnswer(nullptr, nullptr);
    SetExePathOverride(nullptr);
    SetBrowserTemplateOverride(false, nullptr);
    folder_.reset();
}

std::string MainWindowTest::SettingsFile() const
{
    return folder_->path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
}

void MainWindowTest::WriteSettings(const std::vector<AccountRow> &accounts, int current,
                                   int show_about)
{
    Settings *settings = settings_create();
    for (const AccountRow &row : accounts) {
        Account *account = account_create();
        snprintf(account->description, TEXT_CAPACITY, "%s", row.description);
        snprintf(account->host, TEXT_CAPACITY, "%s", "127.0.0.1");
        snprintf(account->user_name, TEXT_CAPACITY, "%s", row.user);
        snprintf(account->password, TEXT_CAPACITY, "%s", PASSWORD);
        account->port = int16_t(row.port != 0 ? row.port : server_.port());
        QVERIFY(list_append(settings->accounts, account) >= 0);
    }
    settings->current_account = int16_t(current);
    settings->show_about_at_start = uint8_t(show_about);
    settings->lines_to_show = 5;
    const RecordContext context{PASSWORD_KEY};
    QVERIFY(settings_save(SettingsFile().c_str(), settings, &context) == 1);
    settings_destroy(settings);
}

TFMain *MainWindowTest::StartWindow()
{
    window_ = std::make_unique<TFMain>();
    window_->show();
    return window_.get();
}

void MainWindowTest::Activate()
{
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get(), WAIT_MS));
}

// A key pressed in the main window, as a user would (shortcuts included).
void MainWindowTest::Key(int key, Qt::KeyboardModifiers modifiers)
{
    Activate();
    QTest::keyClick(window_.get(), Qt::Key(key), modifiers);
}

QStringList MainWindowTest::Column(int column) const
{
    QStringList texts;
    QTreeView *list = window_->ui.LVMsg;
    for (int i = 0; i < row_count(list); i++)
        texts << row_text(list, i, column);
    return texts;
}

const MessageEntry *MainWindowTest::Entry(int index) const
{
    return static_cast<const MessageEntry *>(list_get(window_->Mailbox.Table, index));
}

// First start: no settings file. The Options dialog opens, an account is entered, the combo
// lists it, the About box follows, and the settings file is there after the program ends.
void MainWindowTest::FirstStartAsksForAnAccount()
{
    QVERIFY(!QFile::exists(QString::fromStdString(SettingsFile())));
    driver_.Expect("FOptions", [](QWidget *options) { Click(options, "BAdd"); });
    driver_.Expect("FAEdit", [](QWidget *editor) {
        Type(editor, "EdDesc", "Home mail");
        Type(editor, "EdHost", "127.0.0.1");
        Type(editor, "EdUser", "three");
        Type(editor, "EdPass", PASSWORD);
        Click(editor, "Button1");
    });
    driver_.Expect("FOptions", [](QWidget *options) { Click(options, "BOk"); });
    QString about_caption;
    driver_.Expect("AboutB1", [&about_caption](QWidget *about) {
        about_caption = about->windowTitle();
        Click(about, "OKButton");
    });
    TFMain *window = StartWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Varnok E-mail Checker - (Disconnected)"));
    QTRY_VERIFY_WITH_TIMEOUT(driver_.Done(), WAIT_MS);
    QCOMPARE(about_caption, QString::fromLatin1(text_of(TEXT_ABOUT_CAPTION)));
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    QCOMPARE(window->ui.CBAcc->itemText(0), QStringLiteral("Home mail"));
    QCOMPARE(window->ui.CBAcc->currentIndex(), 0);
    QVERIFY(!window->ui.BClose->isEnabled());
    QVERIFY(window->ui.BConnect->isEnabled());

    // Later activations read nothing and open nothing.
    Activate();
    QTest::qWait(100);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(driver_.seen.size(), size_t(4));

    window_.reset(); // the program ends
    Settings *saved = settings_create();
    const RecordContext context{PASSWORD_KEY};
    QCOMPARE(settings_load(SettingsFile().c_str(), saved, &context), 1);
    QCOMPARE(list_count(saved->accounts), 1);
    auto *account = static_cast<const Account *>(list_get(saved->accounts, 0));
    QCOMPARE(account->description, "Home mail");
    QCOMPARE(account->user_name, "three");
    settings_destroy(saved);
}

// F2 lists the mailbox: one unmarked row per message with From, size, date and Subject.
void MainWindowTest::ConnectListsTheMailbox()
{
    WriteSettings({{"Three", "three", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    QVERIFY(!window->Mailbox.Connected);
    Key(Qt::Key_F2);
    QVERIFY(window->Mailbox.Connected);
    QVERIFY(window->Mailbox.Socket != -1);
    QCOMPARE(window->windowTitle(), QStringLiteral("Varnok E-mail Checker - Three (127.0.0.1)"));
    std::vector<Listed> three = ThreeMessages();
    QCOMPARE(row_count(window->ui.LVMsg), 3);
    for (int i = 0; i < 3; i++) {
        QTreeView *list = window->ui.LVMsg;
        QCOMPARE(row_text(list, i, 0), QStringLiteral("No"));
        QCOMPARE(row_text(list, i, 1), QString::fromLatin1(three[i].from));
        QCOMPARE(row_text(list, i, 2), QString::number(crlf(three[i].bytes).size()));
        QCOMPARE(row_text(list, i, 3), QString::fromLatin1(three[i].date_text));
        QCOMPARE(row_text(list, i, 4), QString::fromLatin1(three[i].subject));
    }
    // The connected command state.
    QVERIFY(!window->ui.Connect1->isEnabled());
    QVERIFY(!window->ui.BConnect->isEnabled());
    for (QAction *item : {window->ui.CloseConnection1, window->ui.ViewEmail1,
                          window->ui.MarkUnmarkforDelete1, window->ui.RemoveEmail})
        QVERIFY(item->isEnabled());
    for (QToolButton *button :
         {window->ui.BClose, window->ui.BView, window->ui.BMark, window->ui.BRemove})
        QVERIFY(button->isEnabled());
    QVERIFY(Boxes.empty());

    // F9 closes: no marks, so no question.
    Key(Qt::Key_F9);
    QVERIFY(!window->Mailbox.Connected);
    QCOMPARE(window->Mailbox.Socket, -1);
    QCOMPARE(row_count(window->ui.LVMsg), 0);
    QCOMPARE(list_count(window->Mailbox.Table), 0);
    QCOMPARE(window->windowTitle(), QStringLiteral("Varnok E-mail Checker - (Disconnected)"));
    QVERIFY(window->ui.BConnect->isEnabled());
    QVERIFY(!window->ui.BRemove->isEnabled());
    QVERIFY(Boxes.empty());
}

// Two accounts on one server: the caption of a listed mailbox names the account as well as the
// host, so they can be told apart; an account without a description (an old settings file)
// shows the host alone.
void MainWindowTest::TitleNamesTheAccount_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("caption");
    QTest::newRow("the first account") << 0 << "Varnok E-mail Checker - Home (127.0.0.1)";
    QTest::newRow("another one on the same server")
        << 1 << "Varnok E-mail Checker - Work (127.0.0.1)";
    QTest::newRow("no description") << 2 << "Varnok E-mail Checker - 127.0.0.1";
}

void MainWindowTest::TitleNamesTheAccount()
{
    QFETCH(int, current);
    QFETCH(QString, caption);
    WriteSettings({{"Home", "three", 0}, {"Work", "three", 0}, {"", "three", 0}}, current, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 3, WAIT_MS);
    Key(Qt::Key_F2);
    QVERIFY(window->Mailbox.Connected);
    QCOMPARE(window->windowTitle(), caption);
    Key(Qt::Key_F9);
    QCOMPARE(window->windowTitle(), QStringLiteral("Varnok E-mail Checker - (Disconnected)"));
}

// "%d" and "%s" in a From or Subject are shown as they stand, and markup is no markup; a
// message without From or Subject shows empty cells.
void MainWindowTest::ServerTextsShowLiterally()
{
    WriteSettings({{"Percent", "percent", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    Key(Qt::Key_F2);
    QCOMPARE(row_count(window->ui.LVMsg), 2);
    QCOMPARE(Column(1), (QStringList{"100%d %s <odd@example.org>", ""}));
    QCOMPARE(Column(4), (QStringList{"50%s off %d%n <b>now</b>", ""}));
}

// A listing adds its rows as they arrive, never rebuilding the list, and a sort chosen before
// it (here Subject, reversed) holds for the rows it brings.
void MainWindowTest::ListingInsertsRowsInTheChosenSort()
{
    WriteSettings({{"Three", "three", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    window->LVMsgColumnClick(COLUMN_SUBJECT);
    window->LVMsgColumnClick(COLUMN_SUBJECT);
    QStringList events;
    int inserted = 0;
    QObject watcher; // the connections end with this test
    connect(window->MessageRows, &QAbstractItemModel::modelReset, &watcher,
            [&events] { events << QStringLiteral("reset"); });
    connect(window->MessageRows, &QAbstractItemModel::rowsInserted, &watcher,
            [&events, &inserted](const QModelIndex &, int first, int last) {
                events << QStringLiteral("insert");
                inserted += last - first + 1;
            });
    Key(Qt::Key_F2);
    QVERIFY(window->Mailbox.Connected);
    QCOMPARE(inserted, 3);
    // The list is emptied once before the listing, and only rows are added after that.
    QCOMPARE(events.count(QStringLiteral("reset")), 1);
    QCOMPARE(events.first(), QStringLiteral("reset"));
    QCOMPARE(Column(4), (QStringList{"Report", "Party", "Lunch"}));
    QCOMPARE(window->ui.LVMsg->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Marking the top row marks the message shown there, message 2.
    window->ui.LVMsg->clearSelection();
    set_current_row(window->ui.LVMsg, 0, QItemSelectionModel::NoUpdate);
    Key(Qt::Key_F4);
    QCOMPARE(Entry(1)->mark, 1);
    QCOMPARE(count_marked(window->Mailbox.Table), 1);
    QCOMPARE(Column(0), (QStringList{"Yes", "No", "No"}));
}

// F4 toggles the selected rows only; with no selection the focused row; with neither nothing.
void MainWindowTest::MarkTogglesTheSelectedRows()
{
    WriteSettings({{"Three", "three", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    QTreeView *list = window->ui.LVMsg;
    Key(Qt::Key_F4); // before any listing: nothing to mark
    QCOMPARE(row_count(list), 0);
    Key(Qt::Key_F2);
    QCOMPARE(row_count(list), 3);
    list->clearSelection();
    clear_current_row(list);
    Key(Qt::Key_F4); // neither a selection nor a focused row
    QCOMPARE(Column(0), (QStringList{"No", "No", "No"}));

    select_row(list, 0);
    select_row(list, 2);
    Key(Qt::Key_F4);
    QCOMPARE(Column(0), (QStringList{"Yes", "No", "Yes"}));
    QCOMPARE(Entry(0)->mark, 1);
    QCOMPARE(Entry(1)->mark, 0);
    QCOMPARE(Entry(2)->mark, 1);
    QCOMPARE(count_marked(window->Mailbox.Table), 2);
    // Only the caption changed.
    QCOMPARE(Column(4), (QStringList{"Lunch", "Report", "Party"}));

    list->clearSelection();
    set_current_row(list, 1, QItemSelectionModel::NoUpdate);
    QCOMPARE(selected_rows(list), 0);
    Key(Qt::Key_F4);
    QCOMPARE(Column(0), (QStringList{"Yes", "Yes", "Yes"}));

    // A double click toggles as well.
    Activate();
    QPoint middle = row_rect(list, 1).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                       row_rect(list, 1).center());
    QCOMPARE(Column(0), (QStringList{"Yes", "No", "Yes"}));
}

// Insert toggles the focused row and moves on to the next one; on the last row it stays.
void MainWindowTest::InsertMarksAndMovesDown()
{
    WriteSettings({{"Five", "five", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    Key(Qt::Key_F2);
    QTreeView *list = window->ui.LVMsg;
    QCOMPARE(row_count(list), 5);
    Activate();
    list->setFocus();
    set_current_row(list, 1);
    QVERIFY(row_selected(list, 1));
    QTest::keyClick(list, Qt::Key_Insert);
    QCOMPARE(Column(0), (QStringList{"No", "Yes", "No", "No", "No"}));
    QCOMPARE(current_row(list), 2);
    QVERIFY(row_selected(list, 2));
    QVERIFY(!row_selected(list, 1));

    set_current_row(list, 4);
    QTest::keyClick(list, Qt::Key_Insert);
    QCOMPARE(Column(0), (QStringList{"No", "Yes", "No", "No", "Yes"}));
    QCOMPARE(current_row(list), 4);
    QVERIFY(row_selected(list, 4));
    QCOMPARE(selected_rows(list), 1);
    QVERIFY(Boxes.empty());
}

// Delete on a selected row that is marked unmarks it, then asks about the marks left, or says
// that none is left.
void MainWindowTest::DeleteOnAMarkedRowUnmarksAndAsks()
{
    WriteSettings({{"Three", "three", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    QTreeView *list = window->ui.LVMsg;
    Activate();
    QTest::keyClick(list, Qt::Key_Delete); // no rows yet: nothing at all
    QTest::keyClick(list, Qt::Key_Insert);
    QVERIFY(Boxes.empty());
    Key(Qt::Key_F2);
    select_row(list, 0);
    select_row(list, 1);
    Key(Qt::Key_F4);
    QCOMPARE(Column(0), (QStringList{"Yes", "Yes", "No"}));

    list->clearSelection();
    select_row(list, 0);
    Activate();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete); // the default answer is Cancel
    QCOMPARE(Column(0), (QStringList{"No", "Yes", "No"}));
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].flags, uint16_t(0x23));
    QCOMPARE(Boxes[0].caption, std::string(ProgramTitle));
    QCOMPARE(Boxes[0].text, std::string("Delete the 1 marked e-mails?"));

    list->clearSelection();
    select_row(list, 1);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(Column(0), (QStringList{"No", "No", "No"}));
    QCOMPARE(Boxes.size(), size_t(2));
    QCOMPARE(Boxes[1].flags, INFO_MESSAGE_FLAGS);
    QCOMPARE(Boxes[1].text, std::string(text_of(TEXT_NOTHING_MARKED)));
    QCOMPARE(row_count(list), 3);
}

// Remove with two marks asks with the number 2; Cancel keeps both; Yes deletes them, and the
// server drops them once Close has sent QUIT.
void MainWindowTest::RemoveAsksThenDeletesOnTheServer()
{
    WriteSettings({{"Remover", "remover", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    QTreeView *list = window->ui.LVMsg;
    Key(Qt::Key_F8); // disconnected: nothing, silently
    QVERIFY(Boxes.empty());
    Key(Qt::Key_F2);
    QCOMPARE(row_count(list), 4);
    Key(Qt::Key_F8); // nothing marked
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].text, std::string(text_of(TEXT_NOTHING_MARKED)));
    Boxes.clear();

    select_row(list, 1);
    select_row(list, 3);
    Key(Qt::Key_F4);
    Answers = {IDCANCEL};
    Key(Qt::Key_F8);
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].flags, uint16_t(0x23));
    QCOMPARE(Boxes[0].caption, std::string(ProgramTitle));
    QCOMPARE(Boxes[0].text, std::string("Delete the 2 marked e-mails?"));
    QCOMPARE(Column(0), (QStringList{"No", "Yes", "No", "Yes"}));

    Answers = {IDNO};
    QTest::mouseClick(window->ui.BRemove, Qt::LeftButton);
    QCOMPARE(Column(0), (QStringList{"No", "Yes", "No", "Yes"}));

    Answers = {IDYES};
    Key(Qt::Key_F8);
    QCOMPARE(Boxes.size(), size_t(3));
    QCOMPARE(Column(4), (QStringList{"Note 1", "Note 3"}));
    QCOMPARE(Column(0), (QStringList{"No", "No"}));
    QVERIFY(window->Mailbox.Connected);            // still open, even so
    QCOMPARE(server_.message_count("remover"), 4); // not before QUIT

    Key(Qt::Key_F9);
    QVERIFY(!window->Mailbox.Connected);
    QTRY_COMPARE_WITH_TIMEOUT(server_.message_count("remover"), 2, WAIT_MS);
}

// Close Connection with marks, answered No: nothing deleted, the connection closed with QUIT.
// The server records the session to its end, so a late or missing QUIT cannot pass unseen.
void MainWindowTest::CloseWithMarksAnsweredNo()
{
    ScriptServer script;
    script_listed_mailbox(script, 3);
    script.expect_line(WAIT_MS).send("+OK bye\r\n").silent(WAIT_MS);
    QVERIFY(script.start());
    WriteSettings({{"Three", "three", script.port()}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    Key(Qt::Key_F2);
    select_row(window->ui.LVMsg, 2);
    Key(Qt::Key_F4);
    Answers = {IDNO};
    QTest::mouseClick(window->ui.BClose, Qt::LeftButton);
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].flags, uint16_t(0x24));
    QCOMPARE(Boxes[0].text, std::string("1 messages are marked for deletion. Delete them from "
                                        "the server before the link closes?"));
    QVERIFY(!window->Mailbox.Connected);
    QCOMPARE(window->Mailbox.Socket, -1);
    QCOMPARE(row_count(window->ui.LVMsg), 0);
    QCOMPARE(window->windowTitle(), QStringLiteral("Varnok E-mail Checker - (Disconnected)"));
    QVERIFY(script.wait_finished(WAIT_MS));
    QCOMPARE(AfterListing(script.lines(), 3), Lines{"QUIT\r\n"});
    QCOMPARE(script.client_closes(), 1);
}

// Picking the same account again does nothing; picking another connects to it, and again while
// connected (the old connection is closed first).
void MainWindowTest::AccountComboConnectsOnlyOnAChange()
{
    WriteSettings({{"Three", "three", 0}, {"Five", "five", 0}}, 1, 0);
    TFMain *window = StartWindow();
    QComboBox *combo = window->ui.CBAcc;
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, WAIT_MS);
    QCOMPARE(combo->currentIndex(), 1); // the current account is selected, and nothing connects
    QVERIFY(!window->Mailbox.Connected);

    emit combo->activated(1); // the same account again
    QVERIFY(!window->Mailbox.Connected);
    QVERIFY(Boxes.empty());

    Activate();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Up); // another one, while disconnected
    QCOMPARE(window->Settings->current_account, 0);
    QVERIFY(window->Mailbox.Connected);
    QCOMPARE(row_count(window->ui.LVMsg), 3);

    Activate();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down); // and back, while connected
    QCOMPARE(window->Settings->current_account, 1);
    QVERIFY(window->Mailbox.Connected);
    QCOMPARE(row_count(window->ui.LVMsg), 5);
    QVERIFY(Boxes.empty());

    // Selecting the other account in Options (to edit it) leaves the listed one current: the
    // box names the mailbox that the list shows.
    driver_.Expect("FOptions", [](QWidget *options) {
        auto *accounts = options->findChild<QTreeWidget *>(QStringLiteral("LVAcc"));
        accounts->setCurrentItem(accounts->topLevelItem(0));
        Click(options, "BEdit");
    });
    driver_.Expect("FAEdit", [](QWidget *editor) { Click(editor, "Button1"); });
    driver_.Expect("FOptions", [](QWidget *options) { Click(options, "BOk"); });
    window->Options1Click();
    QTRY_VERIFY_WITH_TIMEOUT(driver_.Done(), WAIT_MS);
    QCOMPARE(window->Settings->current_account, 1);
    QCOMPARE(combo->currentIndex(), 1);
    QVERIFY(window->Mailbox.Connected);
    QCOMPARE(row_count(window->ui.LVMsg), 5);
}

// An empty mailbox: the connection is closed again and the no-messages text is shown.
void MainWindowTest::EmptyMailboxClosesAgain()
{
    WriteSettings({{"Empty", "empty", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    QTest::mouseClick(window->ui.BConnect, Qt::LeftButton);
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].flags, INFO_MESSAGE_FLAGS);
    QCOMPARE(Boxes[0].caption, std::string(ProgramTitle));
    QCOMPARE(Boxes[0].text, std::string(text_of(TEXT_NO_MESSAGES)));
    QVERIFY(!window->Mailbox.Connected);
    QCOMPARE(window->Mailbox.Socket, -1);
    QVERIFY(window->ui.BConnect->isEnabled());
    QCOMPARE(window->windowTitle(), QStringLiteral("Varnok E-mail Checker - (Disconnected)"));
}

// Exit with marks: the close question comes before the window closes; the settings are
// written once, by the close: the window's destruction that follows writes nothing again.
void MainWindowTest::ExitWithMarksAsksFirst()
{
    WriteSettings({{"Three", "three", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    Key(Qt::Key_F2);
    select_row(window->ui.LVMsg, 0);
    Key(Qt::Key_F4);
    Answers = {IDNO};
    Activate();
    window->ui.Exit1->trigger();
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].flags, uint16_t(0x24));
    QVERIFY(!window->isVisible());
    QCOMPARE(window->Mailbox.Socket, -1);
    QCOMPARE(row_count(window->ui.LVMsg), 0);
    QVERIFY(QFile::remove(QString::fromStdString(SettingsFile())));
    window->EndSession(); // the application's quitting, after the close
    window_.reset();
    QVERIFY(!QFile::exists(QString::fromStdString(SettingsFile())));
    QCOMPARE(server_.message_count("three"), 3);
}

static int refuse_sync(int, void *)
{
    errno = EIO;
    return -1;
}

// A disk that refuses the exit's save: the close, the application's quitting and the window's
// destruction come by, and the failure is told in one box.
void MainWindowTest::AFailedExitSaveIsToldOnce()
{
    WriteSettings({{"Three", "three", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    Boxes.clear();
    small_file_set_sync_hook(refuse_sync, nullptr);
    window->ui.Exit1->trigger();
    window->EndSession();
    window_.reset();
    small_file_set_sync_hook(nullptr, nullptr);
    QCOMPARE(Boxes.size(), size_t(1));
    QVERIFY2(Boxes[0].text.find(strerror(EIO)) != std::string::npos, Boxes[0].text.c_str());
}

// The close box (the same close event as Alt+F4 and the title bar's button) does what Exit
// does: one message was deleted with Remove, another is marked; the close question comes, and
// the session ends with QUIT, so the deletion takes effect. The settings are written.
void MainWindowTest::CloseBoxDoesWhatExitDoes_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<Lines>("after_listing");
    QTest::newRow("answered No") << IDNO << Lines{"DELE 1\r\n", "QUIT\r\n"};
    QTest::newRow("answered Yes") << IDYES << Lines{"DELE 1\r\n", "DELE 2\r\n", "QUIT\r\n"};
}

void MainWindowTest::CloseBoxDoesWhatExitDoes()
{
    QFETCH(int, answer);
    QFETCH(Lines, after_listing);
    ScriptServer script;
    script_listed_mailbox(script, 2);
    script.expect_line(WAIT_MS).send("+OK\r\n"); // DELE 1
    if (answer == IDYES)
        script.expect_line(WAIT_MS).send("+OK\r\n"); // DELE 2
    script.expect_line(WAIT_MS).send("+OK bye\r\n").silent(WAIT_MS);
    QVERIFY(script.start());
    WriteSettings({{"Closebox", "closebox", script.port()}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    Key(Qt::Key_F2);
    QCOMPARE(row_count(window->ui.LVMsg), 2);
    select_row(window->ui.LVMsg, 0);
    Key(Qt::Key_F4);
    Answers = {IDYES};
    Key(Qt::Key_F8);
    QCOMPARE(row_count(window->ui.LVMsg), 1); // DELE accepted, the row is gone
    select_row(window->ui.LVMsg, 0);
    Key(Qt::Key_F4); // a mark left for the close
    Boxes.clear();
    Answers = {answer};
    QVERIFY(QFile::remove(QString::fromStdString(SettingsFile())));
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].flags, uint16_t(0x24));
    QCOMPARE(window->Mailbox.Socket, -1);
    QVERIFY(QFile::exists(QString::fromStdString(SettingsFile())));
    QVERIFY(script.wait_finished(WAIT_MS));
    QCOMPARE(AfterListing(script.lines(), 2), after_listing);
}

// After a listing the keys go to the list, whose first row is current: Insert marks it and
// moves on, Down moves within the list and never switches the account.
void MainWindowTest::FocusGoesToTheListAfterAListing()
{
    WriteSettings({{"Three", "three", 0}, {"Five", "five", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 2, WAIT_MS);
    Activate();
    window->ui.CBAcc->setFocus(); // where a user's click on the box leaves it
    Key(Qt::Key_F2);
    QTreeView *list = window->ui.LVMsg;
    QCOMPARE(row_count(list), 3);
    Activate(); // back from the progress window, as the window manager would
    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(current_row(list), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
    QCOMPARE(Column(0), (QStringList{"Yes", "No", "No"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(current_row(list), 2);
    QCOMPARE(window->Settings->current_account, 0);
    QVERIFY(window->Mailbox.Connected);
    QVERIFY(Boxes.empty());
}

// A wheel turn over the account box switches the account only when the box has the focus.
void MainWindowTest::WheelSwitchesOnlyAFocusedAccountBox_data()
{
    QTest::addColumn<bool>("focused");
    QTest::newRow("box without the focus") << false;
    QTest::newRow("box with the focus") << true;
}

void MainWindowTest::WheelSwitchesOnlyAFocusedAccountBox()
{
    QFETCH(bool, focused);
    WriteSettings({{"Three", "three", 0}, {"Five", "five", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QComboBox *combo = window->ui.CBAcc;
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, WAIT_MS);
    Activate();
    if (focused)
        combo->setFocus();
    else
        window->ui.LVMsg->setFocus();
    QPointF at = QPointF(combo->rect().center());
    QWheelEvent down(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &down);
    QCOMPARE(combo->currentIndex(), focused ? 1 : 0);
    QCOMPARE(window->Settings->current_account, focused ? 1 : 0);
    QCOMPARE(window->Mailbox.Connected, focused);
}

// Exit while the help window is open: no window that would keep the program running is left
// (Qt ends the event loop when the last window that quits on close has closed).
void MainWindowTest::ExitWithHelpOpenEndsTheProgram()
{
    WriteSettings({}, 0, 0);
    TFMain *window = StartWindow();
    Key(Qt::Key_F1);
    QVERIFY(HelpViewerWindow() != nullptr && HelpViewerWindow()->isVisible());
    QVERIFY(window->isVisible());
    window->ui.Exit1->trigger();
    QVERIFY(!window->isVisible());
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible())
            QVERIFY2(!top->testAttribute(Qt::WA_QuitOnClose), qPrintable(top->objectName()));
    }
}

// Cancel confirmed while LIST 1 waits: the connection is closed with QUIT, and no box follows
// (the mailbox is not empty: the user stopped the listing).
void MainWindowTest::ConnectCancelledBeforeTheFirstMessage()
{
    ScriptServer script;
    script.send("+OK ready\r\n")
        .expect_line()
        .send("-ERR no CAPA here\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK logged in\r\n")
        .expect_line()
        .send("+OK 3 900\r\n")
        .expect_line()        // LIST 1, never answered
        .expect_line(WAIT_MS) // QUIT
        .send("+OK bye\r\n");
    QVERIFY(script.start());
    WriteSettings({{"Stalls", "stall", script.port()}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    Answers = {IDYES}; // the cancel question
    driver_.Expect("TFPro", [&script](QWidget *progress) {
        QTRY_VERIFY_WITH_TIMEOUT(script.lines().size() >= 5, WAIT_MS);
        Click(progress, "BCancel");
    });
    Key(Qt::Key_F2);
    QVERIFY(driver_.Done());
    QVERIFY(script.wait_finished(WAIT_MS));
    std::vector<std::string> lines = script.lines();
    QCOMPARE(lines.size(), size_t(6));
    QCOMPARE(lines[0], std::string("CAPA\r\n"));
    QCOMPARE(lines[4], std::string("LIST 1\r\n"));
    QCOMPARE(lines[5], std::string("QUIT\r\n"));
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].text, std::string(text_of(TEXT_CANCEL_QUESTION)));
    QVERIFY(!window->Mailbox.Connected);
    QCOMPARE(window->Mailbox.Socket, -1);
    QCOMPARE(row_count(window->ui.LVMsg), 0);
}

// Ctrl+A shows the About box, with F1 on its topic and Esc closing it; F1 in the main window
// opens the help at its contents, and F1 on an open menu at the menu items' topic.
void MainWindowTest::AboutBoxAndHelp()
{
    WriteSettings({}, 0, 0);
    TFMain *window = StartWindow();
    QString caption, text, anchor;
    bool help_took_input = false;
    driver_.Expect("AboutB1", [&](QWidget *about) {
        caption = about->windowTitle();
        text = about->findChild<QLabel *>(QStringLiteral("Id1"))->text();
        QTest::keyClick(about, Qt::Key_F1);
        THelpViewer *viewer = HelpViewerWindow();
        if (viewer != nullptr) {
            anchor = viewer->CurrentAnchor();
            // The help window takes input while the box is open: Escape, given to it as the
            // window system would, closes it.
            if (QTest::qWaitForWindowActive(viewer, WAIT_MS))
                QTest::keyClick(viewer->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!viewer->isVisible(), 2000);
            help_took_input = !viewer->isVisible();
        }
        about->activateWindow();
        QTest::keyClick(about, Qt::Key_Escape);
    });
    Key(Qt::Key_A, Qt::ControlModifier);
    QVERIFY(driver_.Done());
    QCOMPARE(caption, QString::fromLatin1(text_of(TEXT_ABOUT_CAPTION)));
    QCOMPARE(text, QString::fromLatin1(text_of(TEXT_ABOUT_TEXT)));
    QCOMPARE(anchor, QStringLiteral("context-1401"));
    QVERIFY(help_took_input);
    CloseHelpViewer();

    Key(Qt::Key_F1);
    QVERIFY(HelpViewerWindow() != nullptr);
    QCOMPARE(HelpViewerWindow()->CurrentAnchor(), QStringLiteral("contents"));
    CloseHelpViewer();

    Activate();
    window->ui.File->popup(window->mapToGlobal(QPoint(0, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(window->ui.File->isVisible(), WAIT_MS);
    QTest::keyClick(window->ui.File, Qt::Key_Down);
    QTest::keyClick(window->ui.File, Qt::Key_F1);
    QVERIFY(HelpViewerWindow() != nullptr);
    QCOMPARE(HelpViewerWindow()->CurrentAnchor(), QStringLiteral("context-10"));
    window->ui.File->close();
    QVERIFY(Boxes.empty());
}

// F3 shows the focused row's message, readable and raw; a selection without a focused row shows
// nothing.
void MainWindowTest::ViewShowsTheFocusedMessage()
{
    WriteSettings({{"Three", "three", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    Key(Qt::Key_F2);
    QTreeView *list = window->ui.LVMsg;
    clear_current_row(list);
    select_row(list, 0);
    Key(Qt::Key_F3);
    QVERIFY(driver_.seen.empty());

    set_current_row(list, 1);
    QString shown, raw;
    driver_.Expect("FViewMsg", [&shown, &raw](QWidget *viewer) {
        auto *memo = viewer->findChild<QPlainTextEdit *>(QStringLiteral("MMsg"));
        shown = memo->toPlainText();
        Click(viewer, "RBRaw");
        raw = memo->toPlainText();
        Click(viewer, "Button1");
    });
    Key(Qt::Key_F3);
    QVERIFY(driver_.Done());
    QCOMPARE(shown, QStringLiteral("From: Bob <bob@example.org>\nTo: you@example.org\n"
                                   "Date: Tue, 15 Nov 1994 08:12:31 GMT\nSubject: Report\n\n"
                                   "Attached.\nBob"));
    // Raw is the reply as sent: the whole header block, then the lines.
    QCOMPARE(raw,
             QStringLiteral("Date: Tue, 15 Nov 1994 08:12:31 GMT\nFrom: Bob <bob@example.org>\n"
                            "Subject: Report\nTo: you@example.org\n\nAttached.\nBob\n."));
    QVERIFY(window->Mailbox.Connected); // viewing sends nothing
}

// A link with no browser shows its own failure text with the link caption; one whose browser
// starts shows nothing.
void MainWindowTest::WebLinks()
{
    WriteSettings({}, 0, 0);
    TFMain *window = StartWindow();
    SetBrowserTemplateOverride(true, nullptr);
    window->ui.ProgramHomepage1->trigger();
    window->ui.Companyhomepage1->trigger();
    QCOMPARE(Boxes.size(), size_t(2));
    QCOMPARE(Boxes[0].caption, std::string(text_of(TEXT_LINK_CAPTION)));
    QCOMPARE(Boxes[0].text, std::string(text_of(TEXT_PROGRAM_LINK_FAILED)));
    QCOMPARE(Boxes[1].caption, std::string(text_of(TEXT_LINK_CAPTION)));
    QCOMPARE(Boxes[1].text, std::string(text_of(TEXT_COMPANY_LINK_FAILED)));

    SetBrowserTemplateOverride(true, "\"/bin/true\" %1");
    window->ui.ProgramHomepage1->trigger();
    window->ui.Companyhomepage1->trigger();
    QCOMPARE(Boxes.size(), size_t(2));
}

// The first start (no layout file) opens at a size that shows every column whole, with the
// longest dates; an empty list has no horizontal scroll bar even in a narrow window.
void MainWindowTest::FirstStartShowsEveryColumnWhole()
{
    WriteSettings({{"Three", "three", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    QTreeView *list = window->ui.LVMsg;
    QHeaderView *header = list->header();
    for (int column = 0; column < header->count(); column++)
        QVERIFY2(header->sectionViewportPosition(column) + header->sectionSize(column) <=
                     list->viewport()->width(),
                 qPrintable(QString("column %1 is cut: %2 + %3 > %4 (window %5)")
                                .arg(column)
                                .arg(header->sectionViewportPosition(column))
                                .arg(header->sectionSize(column))
                                .arg(list->viewport()->width())
                                .arg(window->width())));
    Key(Qt::Key_F2);
    QCOMPARE(row_count(list), 3);
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < header->count(); column++)
            QVERIFY2(CutCellText(list, row, column).isEmpty(),
                     qPrintable(row_text(list, row, column)));
    Key(Qt::Key_F9);
    window->resize(300, 300);
    QTest::qWait(50);
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    Key(Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT(list->horizontalScrollBar()->isVisible(), WAIT_MS);
}

// Size and column widths come back at the next start, from the layout file under
// XDG_STATE_HOME; the settings file is not where they live.
void MainWindowTest::LayoutIsRememberedInAFileOfItsOwn()
{
    WriteSettings({}, 0, 0);
    TFMain *window = StartWindow();
    window->resize(611, 333);
    window->ui.LVMsg->header()->resizeSection(1, 123);
    window->ui.Exit1->trigger();
    const QString state = folder_->path() + "/state/varnok-checker/window-state.ini";
    QVERIFY(QFile::exists(state));
    QCOMPARE(WindowStatePath(), state);
    window_.reset();
    QFile settings_file(QString::fromStdString(SettingsFile()));
    QVERIFY(settings_file.open(QIODevice::ReadOnly));
    QVERIFY(!settings_file.readAll().contains("geometry"));

    window = StartWindow();
    QCOMPARE(window->size(), QSize(611, 333));
    QCOMPARE(window->ui.LVMsg->header()->sectionSize(1), 123);
    window_.reset();

    // A damaged file is passed over: the first-start layout instead.
    QFile file(state);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[main]\ngeometry=@ByteArray(junk)\ncolumns=@ByteArray(junk)\n");
    file.close();
    window = StartWindow();
    QVERIFY(window->width() > 611);
    QVERIFY(window->ui.LVMsg->header()->sectionSize(1) > 123);
}

// A cell too narrow for its text shows the whole text as a tooltip; a whole cell shows none.
void MainWindowTest::CutCellsShowTheirTextAsATooltip()
{
    WriteSettings({{"Three", "three", 0}}, 0, 0);
    TFMain *window = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui.CBAcc->count(), 1, WAIT_MS);
    Key(Qt::Key_F2);
    QTreeView *list = window->ui.LVMsg;
    list->header()->resizeSection(1, 30);
    QCOMPARE(CutCellText(list, 0, 1), QStringLiteral("Ann <ann@example.org>"));
    QCOMPARE(CutCellText(list, 0, 4), QString());
    auto tip_at = [list](int column) {
        QRect cell = list->visualRect(list->model()->index(0, column));
        QHelpEvent event(QEvent::ToolTip, cell.center(),
                         list->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list->viewport(), &event);
    };
    tip_at(1);
    QTRY_COMPARE_WITH_TIMEOUT(ShownText(QToolTip::text()), QStringLiteral("Ann <ann@example.org>"),
                              WAIT_MS);
    tip_at(4);
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), WAIT_MS);
}

// The About box: the application icon, the program's name and version, what it does, the
// licence and the home page link, in a box smaller than the old fixed 319 x 256 one, with its
// text whole. The link opens the browser, or says that it could not.
void MainWindowTest::AboutBoxIsCompactWithIconVersionLicenceAndLink()
{
    WriteSettings({}, 0, 0);
    StartWindow();
    SetBrowserTemplateOverride(true, nullptr); // no browser: the link says so
    QSize size, hint;
    QString name, version, licence, link;
    bool icon = false, text_whole = false;
    driver_.Expect("AboutB1", [&](QWidget *about) {
        size = about->size();
        hint = about->sizeHint();
        auto label = [about](const char *name) {
            return about->findChild<QLabel *>(QLatin1String(name));
        };
        icon = !label("IconImage")->pixmap().isNull() && label("IconImage")->isVisible();
        name = label("ProgramName")->text();
        version = label("VersionText")->text();
        licence = label("LicenceText")->text();
        link = label("HomeLink")->text();
        QLabel *text = label("Id1");
        text_whole = text->heightForWidth(text->width()) <= text->height();
        emit label("HomeLink")->linkActivated(QStringLiteral("https://varnok.example/checker"));
        Click(about, "OKButton");
    });
    Key(Qt::Key_A, Qt::ControlModifier);
    QVERIFY(driver_.Done());
    QVERIFY(icon);
    QCOMPARE(version, QStringLiteral("Version " VARNOK_VERSION));
    QCOMPARE(name, QStringLiteral("Varnok Email Checker"));
    QVERIFY2(licence.contains(QLatin1String("GNU General Public License, version 3 or any later")),
             qPrintable(licence));
    QVERIFY2(licence.contains(QLatin1String("GPL-3.0-or-later")), qPrintable(licence));
    QVERIFY(link.contains(QLatin1String("href=\"https://varnok.example/checker\"")));
    QVERIFY(text_whole);
    // Laid out by its content, with no room to spare, and lower than the old 256 pixels.
    QCOMPARE(size, hint);
    QVERIFY2(size.height() < 256, qPrintable(QString::number(size.height())));
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].text, std::string(text_of(TEXT_PROGRAM_LINK_FAILED)));
}

// Each toolbar button's glyph comes in every rendered size (sharp at 1x to 3x) and with a
// disabled form of its own, not the same picture.
void MainWindowTest::ToolbarGlyphsHaveEverySizeAndADisabledForm()
{
    WriteSettings({}, 0, 0);
    TFMain *window = StartWindow();
    const QList<QSize> sizes = {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    for (QToolButton *button : {window->ui.BConnect, window->ui.BClose, window->ui.BView,
                                window->ui.BMark, window->ui.BRemove}) {
        const QIcon icon = button->icon();
        QCOMPARE(icon.availableSizes(QIcon::Normal), sizes);
        QCOMPARE(icon.availableSizes(QIcon::Disabled), sizes);
        const QImage normal = icon.pixmap(QSize(32, 32), 1.0, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage();
        QCOMPARE(normal.size(), QSize(32, 32));
        QVERIFY2(normal != disabled, qPrintable(button->objectName()));
    }
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
