// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the rules for the documentation: the main window with the demo mailbox listed and
// marked by a few rules, the Options' Rules page with their test on that mailbox, and the rule
// editor:
//     render_rules_docs DEMO_FOLDER OUTPUT_FOLDER
// DEMO_FOLDER is tests/data/demo; it writes main-window-rules.png, options-rules.png and
// rule-editor.png. Run with QT_QPA_PLATFORM=offscreen or under Xvfb.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <string>

#include "app/TFMain.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "rules/rule_record.h"
#include "settings/dialogs/options_dialog.h"
#include "settings/dialogs/rule_editor.h"
#include "settings/dialogs/rules_page.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/dovecot_server.h"
#include "win/exe_path.h"

namespace {

RuleCondition condition(uint8_t field, uint8_t match, const std::string &pattern,
                        bool case_sensitive = false)
{
    RuleCondition c;
    c.field = field;
    c.match = match;
    c.pattern = pattern;
    c.case_sensitive = case_sensitive;
    return c;
}

// The conditions are taken by value and moved into the rule. With the defaults every condition
// must hold; a caller that wants any one of them to be enough has to pass a colour too, since that
// parameter comes first.
Rule rule(const char *name, uint8_t actions, std::vector<RuleCondition> conditions,
          uint32_t colour = 0xffe0e0, bool all = true)
{
    Rule r;
    r.name = name;
    r.actions = actions;
    r.colour = colour;
    r.match_all = all;
    r.conditions = std::move(conditions);
    return r;
}

// The order counts: main stores the rules in this order and takes index 3, "Builds that passed",
// for the editor picture, so a rule inserted before it changes that picture. "Family and friends"
// passes false for all, so either the address or the domain is enough; "Builds that passed" needs
// both the sender and the subject ending.
std::vector<Rule> demo_rules()
{
    return {
        rule("Family and friends", RULE_ACTION_PROTECT,
             {condition(RULE_FROM_ADDRESS, MATCH_IS, "oma@example.de"),
              condition(RULE_FROM_DOMAIN, MATCH_IS, "example.se")},
             0, false),
        rule("Sales", RULE_ACTION_MARK, {condition(RULE_SUBJECT, MATCH_REGEX, "\\bsale\\b")}),
        rule("Spam filter", RULE_ACTION_MARK, {condition(RULE_SPAM_FLAG, MATCH_CONTAINS, "")}),
        rule("Builds that passed", RULE_ACTION_HIGHLIGHT | RULE_ACTION_QUIET,
             {condition(RULE_FROM_ADDRESS, MATCH_IS, "ci@example.net"),
              condition(RULE_SUBJECT, MATCH_ENDS_WITH, " passed")},
             0xdcefdc),
        rule("Failed builds", RULE_ACTION_HIGHLIGHT,
             {condition(RULE_SUBJECT, MATCH_CONTAINS, "FAILED", true)}, 0xffd0a0),
    };
}

// Waits with the event loop running, so that pending layout, paint and timer events are handled
// before a window is grabbed; a plain sleep would hold them back.
void settle(int ms)
{
    QTest::qWait(ms);
}

} // namespace

int main(int argc, char **argv)
{
    display_init();
    QApplication app(argc, argv);
    // Checked after QApplication is built, because it removes the options it knows from argc and
    // argv: with "-platform offscreen" and two folders, argc falls from 5 to 3.
    if (argc != 3) {
        fprintf(stderr, "usage: render_rules_docs DEMO_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir demo(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    texts_unscramble();

    DovecotServer server;
    server.add_user("demo", "demo-password");
    // Sorting by name adds the messages in the same order on each run, whatever order the file
    // system gives.
    for (const QString &name : demo.entryList({"*.eml"}, QDir::Files, QDir::Name)) {
        QFile file(demo.filePath(name));
        if (!file.open(QIODevice::ReadOnly) ||
            !server.add_message("demo", file.readAll().toStdString()))
            return 1;
    }
    if (!server.start()) {
        fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }

    // Holds the settings and state of this run, and is deleted with its contents when main
    // returns. Both paths are redirected into it before the window is created.
    QTemporaryDir folder;
    const std::string exe = folder.path().toStdString() + "/varnok-checker";
    SetExePathOverride(exe.c_str());
    qputenv("XDG_STATE_HOME", (folder.path() + "/state").toLocal8Bit());
    Settings *settings = settings_create();
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "Demo mailbox");
    snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
    snprintf(account->user_name, TEXT_CAPACITY, "demo");
    snprintf(account->password, TEXT_CAPACITY, "demo-password");
    // The field has 16 signed bits, so a port above 32767 is stored as a negative number: 40000
    // becomes -25536.
    account->port = int16_t(server.port());
    if (list_append(settings->accounts, account) < 0)
        return 1;
    // Each rule is stored as its written record, passed with an explicit length. That length is
    // cut to 16 bits, so a record must stay below 65536 bytes.
    for (const Rule &r : demo_rules()) {
        const std::string record = rule_record_write(r);
        if (list_append(settings->rules,
                        stored_rule_create(record.data(), uint16_t(record.size()))) < 0)
            return 1;
    }
    settings->show_about_at_start = 0;
    const std::string settings_path =
        folder.path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
    const RecordContext context{PASSWORD_KEY};
    if (settings_save(settings_path.c_str(), settings, &context) != 1)
        return 1;
    // The window below is not handed this object; it works on its own Settings.
    settings_destroy(settings);

    TFMain window;
    window.resize(860, 520);
    window.show();
    // Handles events until the account box holds the one account saved above, for at most 15
    // seconds.
    if (!QTest::qWaitFor([&] { return window.ui.CBAcc->count() == 1; }, 15000))
        return 1;
    window.Connect1Click();
    // Read straight after the click handler with no wait between, so this relies on the connection
    // being complete when Connect1Click returns.
    if (!window.Mailbox.Connected)
        return 1;
    QTreeView *list = window.ui.LVMsg;
    // Rows count from 0, so this is the sixth message; a shorter demo mailbox would leave no
    // current row in the picture.
    list->setCurrentIndex(list->model()->index(5, 0));
    settle(300);
    bool ok = window.grab().save(out.filePath("main-window-rules.png"));

    {
        TFOptions options(&window, window.Settings);
        TFRulesPage *page = options.RulesPage();
        // The page needs the listed messages and their account before the test is run on them;
        // index 0 is the single account saved above.
        page->SetOpenMailbox(window.Mailbox.Table,
                             static_cast<const Account *>(list_get(window.Settings->accounts, 0)));
        options.findChild<QTabWidget *>("PageControl1")->setCurrentWidget(page);
        page->BRuleTestClick();
        page->SelectRule(1);
        options.show();
        settle(300);
        // The save stands left of the &&, so this picture is still written when an earlier one
        // failed, and one failure is enough to make the exit code 1.
        ok = options.grab().save(out.filePath("options-rules.png")) && ok;
    }
    {
        TFRuleEdit editor(&window, demo_rules()[3]);
        editor.setWindowTitle(QStringLiteral("Rule"));
        editor.SetAccounts(
            {{QStringLiteral("Demo mailbox"), "demo"}, {QStringLiteral("Work"), "work"}});
        editor.show();
        settle(300);
        ok = editor.grab().save(out.filePath("rule-editor.png")) && ok;
    }
    SetExePathOverride(nullptr);
    return ok ? 0 : 1;
}
