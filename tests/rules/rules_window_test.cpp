// SPDX-License-Identifier: GPL-3.0-or-later
// Rules as the user meets them in the window, offscreen against a real Dovecot: the listing
// shows the unwanted mail already marked and the wanted untouched, with the rule's name in the
// row's tooltip and its colour; a rule made from a row's context menu; Remove deletes what is
// marked; the Options' Rules page tests its rules on the open mailbox, and its editor refuses
// a pattern that cannot work.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <deque>
#include <memory>

#include "app/TFMain.h"
#include "app/message_table_model.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "rules/rule_record.h"
#include "rules/rule_set.h"
#include "session/message_rules.h"
#include "settings/dialogs/options_dialog.h"
#include "settings/dialogs/rule_editor.h"
#include "settings/dialogs/rules_page.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/gui/modal_driver.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/message_list.h"
#include "win/exe_path.h"
#include "win/help.h"
#include "win/help_viewer.h"
#include "win/message_box.h"

namespace {

// Drives the real main window and the Options dialog with keys, clicks and direct calls, and
// checks what they show, what they save and what the mail server holds afterwards. One server
// serves the whole run, while init and cleanup give each test its own folder, settings file and
// message box answers. The two mailbox tests call WriteSettings first and Connect second, because
// the window reads the account and the rules from that file. Questions are answered from the
// Answers queue, and dialogs that block their caller are worked by a callback given to driver_
// before they open.
constexpr int WAIT_MS = 15000;
const char *const PASSWORD = "secret";
constexpr uint32_t NEWS_COLOUR = 0xd0e0ff;

// Answers for the coming questions, used from the front; init empties it so that one test's
// leftovers can't answer another's question.
std::deque<int> Answers;

int AnswerBox(uint16_t flags, const char *, const char *, void *)
{
    // An information box gets OK without using up a queued answer. A question nobody prepared for
    // gets No, so an unexpected one can't confirm a deletion.
    if (flags == INFO_MESSAGE_FLAGS || Answers.empty())
        return flags == INFO_MESSAGE_FLAGS ? IDOK : IDNO;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
}

// Puts extra between Subject and Date, so it must be empty or whole header lines each ending in a
// newline; a blank line inside it would end the headers early.
std::string message(const std::string &from, const std::string &subject,
                    const std::string &extra = "")
{
    return "From: " + from + "\nTo: you@example.org\nSubject: " + subject + "\n" + extra +
           "Date: Mon, 21 Dec 2026 10:00:00 +0000\n\nHello.\n";
}

// The name matters for a RULE_HEADER condition, where it says which header is matched, as with
// "List-Id" below.
RuleCondition condition(uint8_t field, uint8_t match, const std::string &pattern,
                        const std::string &name = "")
{
    RuleCondition c;
    c.field = field;
    c.match = match;
    c.pattern = pattern;
    c.name = name;
    return c;
}

// Stores the rule as the record the settings file holds, so the window has to parse it as it would
// a user's rule.
void add_rule(Settings *settings, const std::string &name, uint8_t actions,
              std::vector<RuleCondition> conditions)
{
    Rule rule;
    rule.name = name;
    rule.actions = actions;
    rule.colour = NEWS_COLOUR;
    rule.match_all = false;
    rule.conditions = std::move(conditions);
    const std::string record = rule_record_write(rule);
    QVERIFY(!record.empty());
    QVERIFY(list_append(settings->rules,
                        stored_rule_create(record.data(), uint16_t(record.size()))) >= 0);
}

// Counts the rules in the file on disk, not in the window's memory, so a change that was never
// saved shows up. A file that doesn't load gives -1, which can't be taken for a file with no
// rules.
int saved_rule_count(const std::string &path)
{
    Settings *saved = settings_create();
    const RecordContext context{PASSWORD_KEY};
    const int loaded = settings_load(path.c_str(), saved, &context);
    // The count is taken before settings_destroy, since the list belongs to the settings.
    const int count = loaded == SETTINGS_LOADED ? list_count(saved->rules) : -1;
    settings_destroy(saved);
    return count;
}

} // namespace

// Qt Test runs the private slots as tests, with initTestCase once at the start and init and
// cleanup around each test. Helpers therefore stand under plain private, or they would be run as
// tests too.
class RulesWindowTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ListingShowsTheVerdictsAndRemoveDeletesTheMarked();
    void RulesPageTestsOnTheOpenMailbox();
    void EditorRefusesAPatternThatCannotWork();
    void F1OnTheRulesPageOpensItsTopic();

  private:
    void WriteSettings(const char *user);
    void Connect();
    QStringList Column(int column) const;
    std::string SettingsFile() const;

    // Shared by all tests, so what one deletes stays deleted; a test that changes mail needs a
    // user of its own.
    DovecotServer server_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<TFMain> window_;
    ModalDriver driver_;
};

// Gives both users the same four messages, so the deletion made as "lists" leaves "options" with
// four. The order of adding is the row order the tests expect: Win 0, Mum 1, News 2, Shop 3.
void RulesWindowTest::initTestCase()
{
    texts_unscramble();
    for (const char *user : {"lists", "options"}) {
        server_.add_user(user, PASSWORD);
        QVERIFY(server_.add_message(user, message("Win <win@prize.test>", "You won the lottery")));
        // Contains the blocked word as well, so only the friends rule can keep this row unmarked.
        QVERIFY(server_.add_message(user, message("Mum <mum@family.test>", "lottery tickets")));
        QVERIFY(server_.add_message(
            user, message("News <news@list.test>", "Weekly", "List-Id: <weekly.list.test>\n")));
        // Fits none of the rules from WriteSettings and so starts as the row without mark, colour
        // or tooltip.
        QVERIFY(server_.add_message(user, message("Shop <deals@shop.test>", "Deals")));
    }
    QVERIFY2(server_.start(), server_.error().c_str());
}

void RulesWindowTest::init()
{
    Answers.clear();
    SetMessageBoxAnswer(AnswerBox, nullptr);
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    // The program looks for its settings beside its own path, so this makes the window read the
    // file that SettingsFile() names. The folder must exist first.
    SetExePathOverride((folder_->path().toStdString() + "/varnok-checker").c_str());
    // Keeps the state files of a run inside the temporary folder too.
    qputenv("XDG_STATE_HOME", (folder_->path() + "/state").toLocal8Bit());
}

// Runs after a failed test as well, so it has to cope with a window that was never made. The
// window goes while AnswerBox is still installed, so a question asked on closing gets an answer,
// and before its folder is removed.
void RulesWindowTest::cleanup()
{
    driver_.Stop();
    window_.reset();
    CloseHelpViewer();
    SetMessageBoxAnswer(nullptr, nullptr);
    SetExePathOverride(nullptr);
    folder_.reset();
}

std::string RulesWindowTest::SettingsFile() const
{
    return folder_->path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
}

// One account, a block rule for a word, a friends list and a newsletter highlight.
void RulesWindowTest::WriteSettings(const char *user)
{
    Settings *settings = settings_create();
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "Rules");
    snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
    snprintf(account->user_name, TEXT_CAPACITY, "%s", user);
    snprintf(account->password, TEXT_CAPACITY, "%s", PASSWORD);
    // The field is a signed 16-bit number, so a port above 32767 is stored as negative: 40000
    // becomes -25536, and a cast to uint16_t gives 40000 again.
    account->port = int16_t(server_.port());
    QVERIFY(list_append(settings->accounts, account) >= 0);
    settings->show_about_at_start = 0;
    // Fits the subjects of Win and Mum, though the pattern is in capitals and the subjects are
    // not: the match ignores case.
    add_rule(settings, "Lottery", RULE_ACTION_MARK,
             {condition(RULE_SUBJECT, MATCH_CONTAINS, "LOTTERY")});
    // Stands after Lottery in the list, yet Mum's row is expected as "No": protection outweighs a
    // mark set by an earlier rule.
    add_rule(settings, "Friends", RULE_ACTION_PROTECT,
             {condition(RULE_FROM_DOMAIN, MATCH_IS, "family.test"),
              condition(RULE_FROM_ADDRESS, MATCH_IS, "dad@family.test")});
    // The star takes "weekly" in "<weekly.list.test>"; the angle brackets are part of the header's
    // value and so of the pattern.
    add_rule(settings, "News", RULE_ACTION_HIGHLIGHT | RULE_ACTION_QUIET,
             {condition(RULE_HEADER, MATCH_WILDCARD, "<*.list.test>", "List-Id")});
    // The password is stored scrambled, so the file has to be written with the key the program
    // reads it with.
    const RecordContext context{PASSWORD_KEY};
    QVERIFY(settings_save(SettingsFile().c_str(), settings, &context) == 1);
    settings_destroy(settings);
}

// Expects WriteSettings to have run. A failed check here returns from this helper only, and the
// calling test goes on.
void RulesWindowTest::Connect()
{
    window_ = std::make_unique<TFMain>();
    window_->show();
    // Polls until the account from the settings file is listed, since F2 needs one to connect to.
    QTRY_COMPARE_WITH_TIMEOUT(window_->ui.CBAcc->count(), 1, WAIT_MS);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get(), WAIT_MS));
    QTest::keyClick(window_.get(), Qt::Key_F2);
    // Checked without waiting: connecting and listing must be finished when the key press returns.
    QVERIFY(window_->Mailbox.Connected);
    QCOMPARE(row_count(window_->ui.LVMsg), 4);
}

QStringList RulesWindowTest::Column(int column) const
{
    QStringList texts;
    QTreeView *list = window_->ui.LVMsg;
    for (int i = 0; i < row_count(list); i++)
        texts << row_text(list, i, column);
    return texts;
}

void RulesWindowTest::ListingShowsTheVerdictsAndRemoveDeletesTheMarked()
{
    WriteSettings("lists");
    Connect();
    QTreeView *list = window_->ui.LVMsg;
    auto background = [list](int row) {
        // With no background set, this yields a default QBrush, whose style is NoBrush; the shop's
        // row is checked for that below.
        return list->model()->index(row, 1).data(Qt::BackgroundRole).value<QBrush>();
    };
    // The lottery win marked; Mum's lottery tickets protected; the newsletter coloured.
    QCOMPARE(Column(0), (QStringList{"Yes", "No", "No", "No"}));
    QVERIFY(row_tooltip(list, 0, 0).contains("Marked by the rule \"Lottery\""));
    // Column 4 is the subject, and its tooltip opens with the whole subject on a line of its own.
    QVERIFY(row_tooltip(list, 0, 4).startsWith("You won the lottery\n"));
    QVERIFY(row_tooltip(list, 1, 1).contains("Protected by the rule \"Friends\""));
    // The colour is red, green and blue from the high byte down: 0xd0e0ff is 208, 224, 255.
    QCOMPARE(background(2).color(), QColor(QRgb(NEWS_COLOUR)));
    QVERIFY(row_tooltip(list, 2, 4).contains("\"News\""));
    QCOMPARE(background(3).style(), Qt::NoBrush);
    QVERIFY(row_tooltip(list, 3, 0).isEmpty());

    // "Always mark mail from this sender" on the shop's row: a rule, saved, and the row marked.
    std::unique_ptr<QMenu> menu(window_->RowMenu(EntryOfListRow(list, 3)));
    QVERIFY(menu != nullptr);
    // Found by object name, so the wording of the menu entry can change without breaking the test.
    auto *always = menu->findChild<QAction *>("AlwaysMarkSender1");
    QVERIFY(always != nullptr);
    always->trigger();
    // The row changes without a new listing: the mail already shown is judged again as soon as the
    // rule exists.
    QCOMPARE(Column(0), (QStringList{"Yes", "No", "No", "Yes"}));
    QVERIFY(row_tooltip(list, 3, 0).contains("deals@shop.test"));
    // Three rules from WriteSettings and the new one.
    QCOMPARE(saved_rule_count(SettingsFile()), 4);
    // "Never mark mail from this sender" on the lottery win: it is protected now.
    menu.reset(window_->RowMenu(EntryOfListRow(list, 0)));
    menu->findChild<QAction *>("NeverMarkSender1")->trigger();
    // The subject still fits Lottery, so "No" comes from the new protection and not from a lost
    // mark.
    QCOMPARE(Column(0), (QStringList{"No", "No", "No", "Yes"}));
    QCOMPARE(saved_rule_count(SettingsFile()), 5);

    // Remove deletes what is marked, after asking, as ever.
    Answers = {IDYES};
    window_->activateWindow();
    QTest::keyClick(window_.get(), Qt::Key_F8);
    // Only the shop's row was marked, so its subject, "Deals", is the one missing.
    QCOMPARE(Column(4), (QStringList{"You won the lottery", "lottery tickets", "Weekly"}));
    QTest::keyClick(window_.get(), Qt::Key_F9);
    // The server is a separate process, so its count is polled and not read once.
    QTRY_COMPARE_WITH_TIMEOUT(server_.message_count("lists"), 3, WAIT_MS);
}

// A rule the test adds through the page's editor seam: any message from the shop.
bool AddShopRule(QWidget *, Rule *rule)
{
    // Leaves the rule's actions as the page handed them in; the shop's row ends as "Yes" because
    // those mark the mail.
    rule->name = "Shop";
    rule->conditions = {condition(RULE_FROM_DOMAIN, MATCH_ENDS_WITH, "shop.test")};
    return true;
}

void RulesWindowTest::RulesPageTestsOnTheOpenMailbox()
{
    WriteSettings("options");
    Connect();
    QStringList tested;
    QStringList after_moves;
    // Set up before Options1Click, which doesn't return until the dialog is closed. A failed check
    // inside leaves only this callback, so the results are collected in lists and compared
    // afterwards.
    driver_.Expect("FOptions", [&](QWidget *options) {
        auto *page = options->findChild<TFRulesPage *>("TabRules");
        QVERIFY(page != nullptr);
        auto *rules = page->findChild<QTreeWidget *>("LVRules");
        page->BRuleTestClick();
        for (int i = 0; i < rules->topLevelItemCount(); i++)
            tested << rules->topLevelItem(i)->text(2);
        // Add after the selection, switch the lottery rule off, move the new rule to the top.
        page->RunEditor = AddShopRule;
        // Rows count from 0, so this selects News and the added rule lands at row 3.
        page->SelectRule(2);
        page->BRuleAddClick();
        // Row 0 is still Lottery here; after the moves it would be Shop.
        rules->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        page->SelectRule(3);
        // Each click lifts the selected rule by one, 3 to 2 to 1 to 0, so the selection has to
        // travel with the rule.
        page->BRuleUpClick();
        page->BRuleUpClick();
        page->BRuleUpClick();
        for (int i = 0; i < rules->topLevelItemCount(); i++)
            after_moves << rules->topLevelItem(i)->text(0);
        // Closes the dialog, so everything read from the page must be read before this.
        QTest::mouseClick(options->findChild<QAbstractButton *>("BOk"), Qt::LeftButton);
    });
    window_->Options1Click();
    QTRY_VERIFY_WITH_TIMEOUT(driver_.Done(), WAIT_MS);
    // What each rule matches, whatever the others decide.
    QCOMPARE(tested, (QStringList{"2 of 4", "1 of 4", "1 of 4"}));
    QCOMPARE(after_moves, (QStringList{"Shop", "Lottery", "Friends", "News"}));
    // The listed mailbox judged again: the lottery rule is off, the shop's rule marks.
    QCOMPARE(Column(0), (QStringList{"No", "No", "No", "Yes"}));
    // Three rules and Shop: a rule switched off stays in the file.
    QCOMPARE(saved_rule_count(SettingsFile()), 4);
}

void RulesWindowTest::EditorRefusesAPatternThatCannotWork()
{
    Rule rule;
    rule.name = "Bad";
    rule.conditions = {condition(RULE_SUBJECT, MATCH_REGEX, "(unclosed")};
    TFRuleEdit editor(nullptr, rule);
    editor.show();
    // Called directly on a dialog that was shown and not executed, so a refusal can be seen as the
    // dialog staying open.
    editor.accept();
    QVERIFY(editor.isVisible());
    // Conditions are counted from 1 in the message, so index 0 is "Condition 1".
    QVERIFY2(editor.Refusal().startsWith("Condition 1: "), qPrintable(editor.Refusal()));
    QVERIFY(editor.Refusal().contains("offset"));
    auto *pattern = editor.findChild<QLineEdit *>("EdPattern");
    // As a regular expression this is \(closed\), with literal parentheses, so it compiles. The
    // editor takes it only at the accept near the end.
    pattern->setText("\\(closed\\)");
    // Limited to the second account; a name the rule held for an account gone stays.
    rule.accounts = {"gone-account"};
    TFRuleEdit limited(nullptr, rule);
    // Each pair is the shown name and the name stored in the rule: ticking "Work" stores
    // "work-name".
    limited.SetAccounts({{"Home", "home-name"}, {"Work", "work-name"}});
    limited.findChild<QListWidget *>("LVAccounts")->item(1)->setCheckState(Qt::Checked);
    // This editor was made from the rule with the broken pattern, which would be refused here too.
    limited.findChild<QLineEdit *>("EdPattern")->setText("ok");
    limited.accept();
    QCOMPARE(limited.result(), int(QDialog::Accepted));
    // The name without an account in the list has no box to tick, so the editor carries it over,
    // ahead of the ticked one.
    QCOMPARE(limited.EditedRule().accounts,
             (std::vector<std::string>{"gone-account", "work-name"}));
    editor.accept();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(editor.EditedRule().conditions[0].pattern, std::string("\\(closed\\)"));
}

void RulesWindowTest::F1OnTheRulesPageOpensItsTopic()
{
    // The help beside the test program (a window of an earlier test looked beside its own).
    SetExePathOverride(nullptr);
    SetHelpPath(text_of(TEXT_HELP_FILE_NAME));
    Settings *settings = settings_create();
    TFOptions options(nullptr, settings);
    QString anchor;
    QString text;
    driver_.Expect("FOptions", [&](QWidget *dialog) {
        auto *pages = dialog->findChild<QTabWidget *>("PageControl1");
        pages->setCurrentWidget(dialog->findChild<QWidget *>("TabRules"));
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog, WAIT_MS));
        QTest::keyClick(dialog, Qt::Key_F1);
        // If no topic was found, the texts stay empty and the comparisons after the dialog fail.
        // The callback still reaches Cancel, so the dialog doesn't hang the test.
        if (THelpViewer *viewer = HelpViewerWindow();
            viewer != nullptr && !viewer->ShowsNotFound()) {
            anchor = viewer->CurrentAnchor();
            text = viewer->Browser()->toPlainText();
        }
        // Comes after the anchor and text are copied, since the viewer can't be asked once it is
        // closed.
        CloseHelpViewer();
        QTest::mouseClick(dialog->findChild<QAbstractButton *>("BCancel"), Qt::LeftButton);
    });
    // Cancel makes the call return false.
    QVERIFY(!RunOptionsDialog(&options));
    QVERIFY(driver_.Done());
    settings_destroy(settings);
    QCOMPARE(anchor, QStringLiteral("context-1310"));
    QVERIFY(text.contains("A friends list is a rule that protects"));
    QVERIFY(text.contains("deleted-by-rules.log"));
}

// Supplies main with a QApplication. The .moc file is included because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(RulesWindowTest)
#include "rules_window_test.moc"
