// SPDX-License-Identifier: GPL-3.0-or-later
// The Options dialog and the account editor, driven offscreen through their widgets.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/item_list.h"
#include "base/texts.h"
#include "settings/dialogs/account_editor.h"
#include "settings/dialogs/dialog_numbers.h"
#include "settings/dialogs/options_dialog.h"
#include "settings/settings.h"
#include "win/exe_path.h"
#include "win/help.h"
#include "win/help_viewer.h"
#include "win/text_convert.h"

namespace {

// How long a test waits for a window or a modal dialog before it gives up.
constexpr int WAIT_MS = 5000;
// How often the answerer looks for the modal dialog it expects.
constexpr int POLL_MS = 10;

// Finds a widget at any depth, pages not in front included. A wrong name ends the run through
// qFatal, so the result needs no null check.
template <typename T>
T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("no widget named %s in %s", name, qPrintable(window->objectName()));
    return found;
}

// Presses a button once the current event has been handled, so that a modal dialog the click
// opens runs its loop outside the answerer's timer.
void post_click(QAbstractButton *button)
{
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

// Answers modal dialogs as they come up: each step waits for an active modal window of its
// class, acts on it once and passes on. When the steps are not all done by the deadline it
// rejects every modal dialog still open, so a missed dialog cannot hang the test.
class ModalAnswerer : public QObject
{
  public:
    using Action = std::function<void(QWidget *)>;

    // Steps are answered in the order they were added. The class name is kept as a pointer, so
    // pass a literal. Don't call this from inside an action: a growing vector could move the
    // function that is running.
    void Expect(const char *class_name, Action action)
    {
        steps.push_back({class_name, std::move(action)});
    }

    // Call it once per answerer, before the call that opens the dialog and blocks. A second call
    // would connect Poll twice.
    void Start()
    {
        // One deadline covers all steps together, not each step by itself.
        deadline = QDeadlineTimer(WAIT_MS);
        connect(&timer, &QTimer::timeout, this, &ModalAnswerer::Poll);
        timer.start(POLL_MS);
    }

    // Called from cleanup(), so it also closes what a failed test left open.
    void Stop()
    {
        // The timer has to stop before the steps go: `next` keeps its count, and a later Poll
        // would index into an empty vector.
        timer.stop();
        steps.clear();
        RejectOpenDialogs();
    }

    // Also true when no step was ever added, which lets tests without a dialog make the same
    // check.
    [[nodiscard]] bool AllAnswered() const
    {
        return next == steps.size();
    }
    // Set when the deadline passes with steps left over, or with a modal dialog still open after
    // the last step.
    bool timed_out = false;

  private:
    struct Step
    {
        const char *class_name;
        Action action;
    };

    // Runs on each timer tick and answers at most one dialog per tick, from within the event loop
    // of the modal dialog that is blocking the test.
    void Poll()
    {
        if (deadline.hasExpired()) {
            if (!AllAnswered() || QApplication::activeModalWidget() != nullptr) {
                timed_out = true;
                RejectOpenDialogs();
            }
            timer.stop();
            return;
        }
        // The timer keeps running here on purpose: a dialog that stays open after its last step is
        // then still rejected at the deadline.
        if (AllAnswered())
            return;
        QWidget *modal = QApplication::activeModalWidget();
        // The dialog answered last may stay on top until its posted click has been handled.
        if (modal == nullptr || modal == last_answered || !modal->inherits(steps[next].class_name))
            return;
        // Keys reach a dialog's shortcuts only while it is the active window.
        if (!modal->isActiveWindow()) {
            // Activation may take effect later, so the step is not used up; the next tick, 10 ms
            // on, looks again.
            modal->activateWindow();
            return;
        }
        // Both marks move before the action runs, so a step is never taken twice. Two steps in a
        // row for the same window would not work, but Options, editor, Options does, because the
        // editor replaces Options as the last one answered.
        last_answered = modal;
        steps[next++].action(modal);
    }

    // Ends early when no modal widget is left, or when the active one is not a QDialog and so
    // cannot be rejected.
    static void RejectOpenDialogs()
    {
        // Bounded: each pass closes the innermost modal dialog.
        for (int i = 0; i < 10; i++) {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            dialog->reject();
            // Lets the closing take effect before the next pass asks which dialog is on top.
            QApplication::processEvents();
        }
    }

    std::vector<Step> steps;
    size_t next = 0;
    // A QPointer turns null when its dialog is destroyed, so a new dialog that happens to get the
    // same address is not taken for the old one.
    QPointer<QWidget> last_answered;
    QTimer timer;
    QDeadlineTimer deadline;
};

// What an answered account editor showed when it came up.
struct EditorSeen
{
    QString caption;
    QString description;
    QString host;
};

// Answers an account editor: records what it shows, then types `description` over the old
// one and presses OK, or presses Cancel.
ModalAnswerer::Action answer_editor(EditorSeen *seen, bool confirm, const QString &description)
{
    // Everything is captured by value, `seen` as a pointer: the record it points to must live
    // until the modal loop has ended.
    return [=](QWidget *editor) {
        seen->caption = editor->windowTitle();
        seen->description = child<QLineEdit>(editor, "EdDesc")->text();
        seen->host = child<QLineEdit>(editor, "EdHost")->text();
        if (!confirm) {
            post_click(child<QPushButton>(editor, "Button2"));
            return;
        }
        auto *edit = child<QLineEdit>(editor, "EdDesc");
        edit->clear();
        QTest::keyClicks(edit, description);
        // A new account needs a host and a user name too before OK takes it.
        for (const char *name : {"EdHost", "EdUser"})
            if (child<QLineEdit>(editor, name)->text().isEmpty())
                QTest::keyClicks(child<QLineEdit>(editor, name), QStringLiteral("new.host"));
        post_click(child<QPushButton>(editor, "Button1"));
    };
}

// Fills a text field of TEXT_CAPACITY bytes, cutting what does not fit, the null byte included.
void set_text(char *field, const char *text)
{
    std::snprintf(field, TEXT_CAPACITY, "%s", text);
}

// Account i of a fixture: its description is the given name, host "<name>.example",
// tag 100 + i and port 1000 + i, so that a test can tell every field apart.
void add_fixture_account(Settings *settings, const QString &name)
{
    // Taken before the append, so it equals the index the account is about to get: the first has
    // tag 100 and port 1000, the third 102 and 1002.
    const int i = list_count(settings->accounts);
    Account *account = account_create();
    const QByteArray text = name.toLatin1();
    set_text(account->description, text.constData());
    set_text(account->host, (text + ".example").constData());
    set_text(account->user_name, (text + "-user").constData());
    set_text(account->password, (text + "-pass").constData());
    account->tag = static_cast<uint16_t>(100 + i);
    account->port = static_cast<int16_t>(1000 + i);
    // In a helper QVERIFY only leaves the helper. The failure is recorded, but the calling test
    // runs on.
    QVERIFY(list_append(settings->accounts, account) >= 0);
}

// "description|host|tag|port" for every account, in order.
QStringList account_summary(const Settings *settings)
{
    // Reads the accounts themselves, not the list widget, so tests can check that the two agree.
    // User name and password are left out.
    QStringList out;
    for (int i = 0; i < list_count(settings->accounts); i++) {
        const auto *a = static_cast<const Account *>(list_get(settings->accounts, i));
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(QString::fromLatin1(a->description), QString::fromLatin1(a->host))
                   .arg(a->tag)
                   .arg(a->port);
    }
    return out;
}

QStringList row_captions(QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); i++)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// Gives -1 when nothing is selected, unlike SelectedAccountIndex(), which reports 0 then.
int selected_row(QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so every row gets new settings and a
// new answerer. Some tests show Options without a modal loop and click in it directly; others run
// it through RunOptionsDialog(), which blocks while the answerer's actions work the dialog and
// record what they see in locals. The checks come after that call returns.
class OptionsDialogTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void text_to_int_data();
    void text_to_int();
    void clamp_index_data();
    void clamp_index();

    void opens_on_the_accounts_page_with_no_row_selected();
    void account_commands_data();
    void account_commands();
    void cancelled_options_keep_an_added_account();
    void edit_and_delete_only_with_accounts();

    void general_page_data();
    void general_page();

    void editor_stores_what_was_typed_data();
    void editor_stores_what_was_typed();
    void editor_security_and_port_data();
    void editor_security_and_port();
    void editor_imap_account_data();
    void editor_imap_account();
    void tab_order_data();
    void tab_order();
    void f1_opens_the_options_help_topic();

  private:
    // A fresh Options dialog over `settings`, shown and active.
    void OpenOptions();

    // Created in init() and freed in cleanup(). The dialog is given this pointer, so the settings
    // must outlive it.
    Settings *settings = nullptr;
    std::unique_ptr<TFOptions> options;
    ModalAnswerer *answerer = nullptr;
};

void OptionsDialogTest::initTestCase()
{
    // Comes before the first text_of() call, which is the one just below.
    texts_unscramble();
    // The build copies the help file beside this test.
    SetHelpPath(text_of(TEXT_HELP_FILE_NAME));
}

void OptionsDialogTest::init()
{
    settings = settings_create();
    answerer = new ModalAnswerer;
}

// Runs after failed rows too. The answerer stops first so that no action reaches a dialog being
// torn down, and the dialog goes before the settings it was built on.
void OptionsDialogTest::cleanup()
{
    answerer->Stop();
    delete answerer;
    answerer = nullptr;
    options.reset();
    CloseHelpViewer();
    settings_destroy(settings);
    settings = nullptr;
}

// Shows the dialog without running it modally, so control returns to the test. The QVERIFY leaves
// only this function if the window never becomes active.
void OptionsDialogTest::OpenOptions()
{
    options = std::make_unique<TFOptions>(nullptr, settings);
    options->show();
    options->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(options.get(), WAIT_MS));
}

// The rows fix the reading rules: leading blanks are skipped, one sign may follow, digits are read
// up to the first other character, and text without digits gives 0. A number too large for an int
// keeps its low 32 bits.
void OptionsDialogTest::text_to_int_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain number") << QByteArray("12") << 12;
    QTest::newRow("blanks before, a word after") << QByteArray("  7 lines") << 7;
    QTest::newRow("tab and line break before") << QByteArray("\t\n9") << 9;
    QTest::newRow("minus") << QByteArray("-3") << -3;
    QTest::newRow("plus") << QByteArray("+15") << 15;
    QTest::newRow("letters only") << QByteArray("abc") << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("sign without digits") << QByteArray("-x5") << 0;
    QTest::newRow("blank between sign and digits") << QByteArray("- 5") << 0;
    QTest::newRow("digits then letters") << QByteArray("40abc") << 40;
    QTest::newRow("largest int") << QByteArray("2147483647") << 2147483647;
    // Written as a subtraction because 2147483648 does not fit in an int, so the minus sign would
    // be applied to a wider type.
    QTest::newRow("smallest int") << QByteArray("-2147483648") << int(-2147483647 - 1);
    QTest::newRow("one past the largest wraps") << QByteArray("2147483648") << int(-2147483647 - 1);
    // 4294967296 is 2^32, so 12 is what remains.
    QTest::newRow("2^32 + 12 keeps the low bits") << QByteArray("4294967308") << 12;
    // The text is 10^20 - 1. 10^20 leaves 1585 * 2^20 = 1661992960 modulo 2^32, and one less is
    // the expected value.
    QTest::newRow("twenty nines keep the low bits")
        << QByteArray("99999999999999999999") << 1661992959;
}

void OptionsDialogTest::text_to_int()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QCOMPARE(TextToInt(text.constData()), expected);
}

// An index is moved to the nearest row that exists. With no rows the answer is 0, which is not a
// valid index then, so a caller still has to check the count.
void OptionsDialogTest::clamp_index_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    QTest::newRow("inside") << 1 << 3 << 1;
    // Three rows with the last one selected, then deleted: index 2 with 2 rows left becomes 1.
    QTest::newRow("at the count, after deleting the last") << 2 << 2 << 1;
    QTest::newRow("far past the end") << 50 << 3 << 2;
    QTest::newRow("negative") << -4 << 3 << 0;
    QTest::newRow("empty list") << 0 << 0 << 0;
    QTest::newRow("negative count") << 2 << -1 << 0;
}

void OptionsDialogTest::clamp_index()
{
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(int, expected);
    QCOMPARE(ClampIndex(index, count), expected);
}

void OptionsDialogTest::opens_on_the_accounts_page_with_no_row_selected()
{
    for (const char *name : {"A", "B", "C"})
        add_fixture_account(settings, name);
    OpenOptions();
    QCOMPARE(options->windowTitle(), QStringLiteral("Options"));
    auto *pages = child<QTabWidget>(options.get(), "PageControl1");
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("TabSheet1"));
    auto *list = child<QTreeWidget>(options.get(), "LVAcc");
    QCOMPARE(row_captions(list), QStringList({"A", "B", "C"}));
    QCOMPARE(selected_row(list), -1);
    // No selection counts as the first account. The rows below that add or edit with no row
    // selected depend on this 0.
    QCOMPARE(options->SelectedAccountIndex(), 0);
}

// Besides the list, the rows pin down current_account, which each command that takes effect sets,
// even when its editor is cancelled.
void OptionsDialogTest::account_commands_data()
{
    QTest::addColumn<QStringList>("initial");
    QTest::addColumn<int>("select");            // row clicked first; -1 for none
    QTest::addColumn<QString>("button");        // BAdd, BEdit or BDelete
    QTest::addColumn<QString>("answer");        // "ok", "cancel", or "" when no editor opens
    QTest::addColumn<QString>("shown");         // description the editor came up with
    QTest::addColumn<QStringList>("expected");  // account_summary afterwards
    QTest::addColumn<int>("expected_current");  // current_account afterwards
    QTest::addColumn<int>("expected_selected"); // selected row afterwards; -1 for none

    const QStringList abc = {"A", "B", "C"};
    // What add_fixture_account gives: B is account 1, hence tag 101 and port 1001.
    const QStringList abc_summary = {"A|A.example|100|1000", "B|B.example|101|1001",
                                     "C|C.example|102|1002"};

    // Only the description is typed; the answerer fills the empty host with "new.host". Tag 0 and
    // port 995 are what a new account starts with.
    QTest::newRow("add the first account to an empty list")
        << QStringList() << -1 << "BAdd"
        << "ok"
        << "" << QStringList({"New|new.host|0|995"}) << 0 << 0;
    // A new account goes in right after the selected one: row 1 selected, so it lands at index 2,
    // C moves to 3, and the new row is selected.
    QTest::newRow("add after the second of three")
        << abc << 1 << "BAdd"
        << "ok"
        << "" << QStringList({abc_summary[0], abc_summary[1], "New|new.host|0|995", abc_summary[2]})
        << 2 << 2;
    QTest::newRow("add after the last")
        << abc << 2 << "BAdd"
        << "ok"
        << "" << (abc_summary + QStringList({"New|new.host|0|995"})) << 3 << 3;
    // No selection counts as index 0, and one after that is 1.
    QTest::newRow("add with no row selected goes in at index 1")
        << abc << -1 << "BAdd"
        << "ok"
        << "" << QStringList({abc_summary[0], "New|new.host|0|995", abc_summary[1], abc_summary[2]})
        << 1 << 1;
    QTest::newRow("add cancelled") << abc << 2 << "BAdd"
                                   << "cancel"
                                   << "" << abc_summary << 2 << 2;
    // current_account goes from 2 to 0 although nothing was added, while the list still shows no
    // selected row.
    QTest::newRow("add cancelled with no row selected") << abc << -1 << "BAdd"
                                                        << "cancel"
                                                        << "" << abc_summary << 0 << -1;

    // Only the description changes. Host "B.example", tag 101 and port 1001 prove that the same
    // account was edited, not replaced by a new one.
    QTest::newRow("edit keeps host, tag and port")
        << abc << 1 << "BEdit"
        << "ok"
        << "B" << QStringList({abc_summary[0], "New|B.example|101|1001", abc_summary[2]}) << 1 << 1;
    // Index 0 stands in for the missing selection here as well, and afterwards that row is really
    // selected.
    QTest::newRow("edit with no row selected edits the first")
        << abc << -1 << "BEdit"
        << "ok"
        << "A" << QStringList({"New|A.example|100|1000", abc_summary[1], abc_summary[2]}) << 0 << 0;
    QTest::newRow("edit cancelled") << abc << 1 << "BEdit"
                                    << "cancel"
                                    << "B" << abc_summary << 1 << 1;
    // Disabled on an empty list: the click reaches nothing, current_account stays at 2.
    QTest::newRow("edit on an empty list does nothing") << QStringList() << -1 << "BEdit"
                                                        << ""
                                                        << "" << QStringList() << 2 << -1;

    // Index 2 no longer exists with two accounts left, so it is clamped to 1.
    QTest::newRow("delete the last of three selects the new last")
        << abc << 2 << "BDelete"
        << ""
        << "" << abc_summary.mid(0, 2) << 1 << 1;
    // C moves up into index 1, so the index stays and now means the next account.
    QTest::newRow("delete the second of three selects the next")
        << abc << 1 << "BDelete"
        << ""
        << "" << QStringList({abc_summary[0], abc_summary[2]}) << 1 << 1;
    // With nothing left, current_account is 0 but no row can be selected.
    QTest::newRow("delete the only account") << QStringList({"A"}) << 0 << "BDelete"
                                             << ""
                                             << "" << QStringList() << 0 << -1;
    // current_account starts at 2 (see below), so "nothing" includes leaving it alone.
    QTest::newRow("delete with no row selected does nothing") << abc << -1 << "BDelete"
                                                              << ""
                                                              << "" << abc_summary << 2 << -1;
    // The button is disabled on an empty list, so the click does nothing and current_account keeps
    // its 2.
    QTest::newRow("delete on an empty list does nothing") << QStringList() << -1 << "BDelete"
                                                          << ""
                                                          << "" << QStringList() << 2 << -1;
}

void OptionsDialogTest::account_commands()
{
    QFETCH(QStringList, initial);
    QFETCH(int, select);
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    QFETCH(QStringList, expected);
    QFETCH(int, expected_current);
    QFETCH(int, expected_selected);

    for (const QString &name : initial)
        add_fixture_account(settings, name);
    // The main window's choice before the dialog opens; each command resets it.
    settings->current_account = 2;
    // The accounts have to be in the settings by now, as the dialog fills its list from them.
    OpenOptions();
    auto *list = child<QTreeWidget>(options.get(), "LVAcc");
    if (select >= 0) {
        QTreeWidgetItem *row = list->topLevelItem(select);
        QVERIFY(row != nullptr);
        // Item rectangles are in viewport coordinates, and the viewport is the widget that takes
        // the mouse in a scrolling view. A click on the tree widget itself would miss.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
        QCOMPARE(selected_row(list), select);
    }

    EditorSeen seen;
    // Rows without an editor leave the answerer unstarted and empty; AllAnswered() then holds by
    // itself.
    if (!answer.isEmpty()) {
        answerer->Expect("TFAEdit", answer_editor(&seen, answer == "ok", "New"));
        answerer->Start();
    }
    // When the click opens an editor it returns only after that editor has closed, since the modal
    // loop runs inside the button's handler. The checks below therefore see the final state.
    QTest::mouseClick(child<QPushButton>(options.get(), button.toLatin1().constData()),
                      Qt::LeftButton);

    QVERIFY(!answerer->timed_out);
    QVERIFY(answerer->AllAnswered());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    if (!answer.isEmpty()) {
        const int caption = button == "BAdd" ? TEXT_ADD_ACCOUNT_CAPTION : TEXT_EDIT_ACCOUNT_CAPTION;
        QCOMPARE(seen.caption, QString::fromLatin1(text_of(caption)));
        QCOMPARE(seen.description, shown);
    }
    QCOMPARE(account_summary(settings), expected);
    QCOMPARE(settings->current_account, expected_current);
    QStringList descriptions;
    // The part before the first bar is the description, so one expected list checks both the
    // stored accounts and the rows on screen.
    for (const QString &entry : expected)
        descriptions << entry.section('|', 0, 0);
    QCOMPARE(row_captions(list), descriptions);
    QCOMPARE(selected_row(list), expected_selected);
}

// The account list is changed at once, so Cancel in Options does not take an added account back.
// With only A and no row selected, the new account goes to index 1, which becomes current_account.
void OptionsDialogTest::cancelled_options_keep_an_added_account()
{
    add_fixture_account(settings, "A");
    options = std::make_unique<TFOptions>(nullptr, settings);
    EditorSeen seen;
    // The first action only posts its click. The editor then comes up on top of Options, and the
    // third step matches Options again once the editor has gone.
    answerer->Expect("TFOptions",
                     [](QWidget *dialog) { post_click(child<QPushButton>(dialog, "BAdd")); });
    answerer->Expect("TFAEdit", answer_editor(&seen, true, "Added"));
    answerer->Expect("TFOptions",
                     [](QWidget *dialog) { post_click(child<QPushButton>(dialog, "BCancel")); });
    answerer->Start();
    QVERIFY(!RunOptionsDialog(options.get()));
    QVERIFY(!answerer->timed_out);
    QVERIFY(answerer->AllAnswered());
    QCOMPARE(account_summary(settings),
             QStringList({"A|A.example|100|1000", "Added|new.host|0|995"}));
    QCOMPARE(settings->current_account, 1);
}

// Edit and Delete are disabled while the list is empty: at opening, and again once the last
// account is deleted; adding the first account enables them.
void OptionsDialogTest::edit_and_delete_only_with_accounts()
{
    OpenOptions();
    auto *edit = child<QPushButton>(options.get(), "BEdit");
    auto *remove = child<QPushButton>(options.get(), "BDelete");
    QVERIFY(!edit->isEnabled());
    QVERIFY(!remove->isEnabled());

    EditorSeen seen;
    answerer->Expect("TFAEdit", answer_editor(&seen, true, "First"));
    answerer->Start();
    // Returns after the editor has closed, so the buttons can be checked straight away.
    QTest::mouseClick(child<QPushButton>(options.get(), "BAdd"), Qt::LeftButton);
    QVERIFY(answerer->AllAnswered());
    QCOMPARE(list_count(settings->accounts), 1);
    QVERIFY(edit->isEnabled());
    QVERIFY(remove->isEnabled());

    QTest::mouseClick(remove, Qt::LeftButton); // the new row is selected
    QCOMPARE(list_count(settings->accounts), 0);
    QVERIFY(!edit->isEnabled());
    QVERIFY(!remove->isEnabled());

    add_fixture_account(settings, "A");
    // The account above was added behind the dialog's back. The buttons follow the count only when
    // the list is filled again.
    options->FillAccountList();
    QVERIFY(edit->isEnabled());
    QVERIFY(remove->isEnabled());
}

// The rows separate two ways of changing the number of lines: typed text is stored on OK only,
// while an arrow click changes the setting at once.
void OptionsDialogTest::general_page_data()
{
    QTest::addColumn<int>("start_lines");
    QTest::addColumn<bool>("start_about");
    QTest::addColumn<QString>("typed");  // typed over EdLines; null leaves it alone
    QTest::addColumn<QString>("arrows"); // 'u' and 'd' clicks, in order
    QTest::addColumn<bool>("toggle_about");
    QTest::addColumn<QString>("finish"); // BOk, BCancel or Escape
    QTest::addColumn<QString>("shown");  // EdLines just before the dialog ends
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("about");

    // A null string, not an empty one: null leaves the field alone, "" clears it.
    const QString untouched;
    QTest::newRow("OK keeps the values shown") << 5 << true << untouched << "" << false << "BOk"
                                               << "5" << true << 5 << true;
    QTest::newRow("typed number stored on OK") << 5 << true << "40"
                                               << "" << false << "BOk"
                                               << "40" << true << 40 << true;
    // The arrow steps the stored value and ignores the typed text: 5 + 1 = 6 replaces the 40 in
    // the field.
    QTest::newRow("typed 40, then the up arrow steps from 5") << 5 << true << "40"
                                                              << "u" << false << "BOk"
                                                              << "6" << true << 6 << true;
    QTest::newRow("down arrow twice") << 5 << false << untouched << "dd" << false << "BOk"
                                      << "3" << true << 3 << false;
    // The arrows stop at 100 and, in the row after this one, at 0. Typed numbers are not held to
    // that range, as the rows with -3 and 65542 show.
    QTest::newRow("up arrow at 100 changes nothing")
        << 100 << true << untouched << "u" << false << "BOk"
        << "100" << true << 100 << true;
    QTest::newRow("down arrow at 0 changes nothing")
        << 0 << true << untouched << "d" << false << "BOk"
        << "0" << true << 0 << true;
    QTest::newRow("down from 100") << 100 << true << untouched << "d" << false << "BOk"
                                   << "99" << true << 99 << true;
    // Same rule as in text_to_int: no digits read as 0, while the field still shows what was
    // typed.
    QTest::newRow("letters only give 0") << 5 << true << "abc"
                                         << "" << false << "BOk"
                                         << "abc" << true << 0 << true;
    QTest::newRow("empty gives 0") << 5 << true << ""
                                   << "" << false << "BOk"
                                   << "" << true << 0 << true;
    QTest::newRow("negative stored unchanged") << 5 << true << "-3"
                                               << "" << false << "BOk"
                                               << "-3" << true << -3 << true;
    // The setting has 16 bits: 65542 - 65536 = 6.
    QTest::newRow("past 16 bits keeps the low 16") << 5 << true << "65542"
                                                   << "" << false << "BOk"
                                                   << "65542" << true << 6 << true;
    // Cut twice: twenty nines keep 1661992959 in 32 bits, which is 0x630FFFFF, and its low 16
    // bits, 0xFFFF, read as -1.
    QTest::newRow("a huge number keeps the low 16") << 5 << true << "99999999999999999999"
                                                    << "" << false << "BOk"
                                                    << "99999999999999999999" << true << -1 << true;
    QTest::newRow("check box cleared on OK") << 5 << true << untouched << "" << true << "BOk"
                                             << "5" << true << 5 << false;
    QTest::newRow("check box set on OK") << 5 << false << untouched << "" << true << "BOk"
                                         << "5" << true << 5 << true;
    QTest::newRow("Cancel drops the text and the check box") << 5 << true << "40"
                                                             << "" << true << "BCancel"
                                                             << "40" << false << 5 << true;
    QTest::newRow("Escape drops the text and the check box") << 5 << false << "40"
                                                             << "" << true << "Escape"
                                                             << "40" << false << 5 << false;
    // Two steps, 5 to 7, are already in the settings when Cancel is pressed, so they stay.
    QTest::newRow("Cancel keeps the arrows' steps")
        << 5 << true << untouched << "uu" << false << "BCancel"
        << "7" << false << 7 << true;
}

// Sets the start values, lets one action do all the work on the General page while
// RunOptionsDialog() blocks, then compares what the page showed and what was stored.
void OptionsDialogTest::general_page()
{
    QFETCH(int, start_lines);
    QFETCH(bool, start_about);
    QFETCH(QString, typed);
    QFETCH(QString, arrows);
    QFETCH(bool, toggle_about);
    QFETCH(QString, finish);
    QFETCH(QString, shown);
    QFETCH(bool, result);
    QFETCH(int, lines);
    QFETCH(bool, about);

    // Set before the dialog is built, since its fields show these values at opening.
    settings->lines_to_show = static_cast<int16_t>(start_lines);
    settings->show_about_at_start = start_about ? 1 : 0;
    settings->server_timeout_seconds = 45;
    options = std::make_unique<TFOptions>(nullptr, settings);
    QString shown_at_start;
    QString shown_at_end;
    bool checked_at_start = false;
    int timeout_shown = 0;
    answerer->Expect("TFOptions", [&](QWidget *dialog) {
        // The General page has to be in front, or the keys and clicks below would go to widgets
        // that are not visible.
        child<QTabWidget>(dialog, "PageControl1")->setCurrentIndex(1);
        // The server time-out goes one second up on every row: kept on OK only.
        auto *timeout = child<QSpinBox>(dialog, "EdServerTimeout");
        timeout_shown = timeout->value();
        timeout->stepUp();
        auto *edit = child<QLineEdit>(dialog, "EdLines");
        auto *check = child<QCheckBox>(dialog, "CBAbout");
        shown_at_start = edit->text();
        checked_at_start = check->isChecked();
        if (!typed.isNull()) {
            // Clears the field first, so that a row with "" really leaves it empty: keyClicks has
            // nothing to type then.
            edit->selectAll();
            edit->del();
            QTest::keyClicks(edit, typed);
        }
        auto *up_down = child<QWidget>(dialog, "UpDown2");
        // One click for each letter, after the typing, so "uu" means two steps up.
        for (QChar arrow : arrows) {
            const char *name = arrow == 'u' ? "UpArrow" : "DownArrow";
            QTest::mouseClick(child<QToolButton>(up_down, name), Qt::LeftButton);
        }
        if (toggle_about)
            // On its box, where a user clicks it, however wide the layout makes the row.
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
        // Read after the last change and before the dialog closes, so it is the text that OK would
        // store.
        shown_at_end = edit->text();
        if (finish == "Escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            post_click(child<QPushButton>(dialog, finish.toLatin1().constData()));
    });
    answerer->Start();
    // Blocks until the action has ended the dialog. True means OK; Cancel and Escape both give
    // false.
    QCOMPARE(RunOptionsDialog(options.get()), result);
    QVERIFY(!answerer->timed_out);
    QVERIFY(answerer->AllAnswered());
    QCOMPARE(shown_at_start, QString::number(start_lines));
    QCOMPARE(checked_at_start, start_about);
    QCOMPARE(shown_at_end, shown);
    QCOMPARE(settings->lines_to_show, lines);
    QCOMPARE(settings->show_about_at_start, about ? 1 : 0);
    QCOMPARE(timeout_shown, 45);
    // The action raised 45 by one, so 46 proves that OK stored it and 45 that leaving otherwise
    // dropped it.
    QCOMPARE(settings->server_timeout_seconds, result ? 46 : 45);
}

void OptionsDialogTest::editor_stores_what_was_typed_data()
{
    QTest::addColumn<QString>("typed");  // typed into every edit box
    QTest::addColumn<QString>("button"); // Button1 (OK) or Button2 (Cancel)
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("stored"); // what each field then holds

    // The longest text the editor takes: 199 bytes, with room left for the null byte.
    const QString long_text = QString(199, 'd');
    QTest::newRow("plain texts") << "pop.example.net"
                                 << "Button1" << 1 << "pop.example.net";
    QTest::newRow("exactly 199 characters") << long_text << "Button1" << 1 << long_text;
    // Eight characters but 12 bytes as UTF-8, stored and read back without loss.
    QTest::newRow("characters beyond Latin-1 kept")
        << QString::fromUtf8("Caf\u00e9 \u03a9 \u20ac") << "Button1" << 1
        << QString::fromUtf8("Caf\u00e9 \u03a9 \u20ac");
    QTest::newRow("cancel leaves the account as it was") << "changed"
                                                         << "Button2" << 0 << "old";
}

// The same text goes into four fields, so one expected string serves for all of them. Tag and port
// are not touched and have to come back unchanged.
void OptionsDialogTest::editor_stores_what_was_typed()
{
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(QString, stored);

    Account *account = account_create();
    // A known old text in each field shows both what the editor displays at opening and what
    // Cancel leaves alone.
    for (char *field : {account->description, account->host, account->user_name, account->password})
        set_text(field, "old");
    account->tag = 7;
    account->port = 995;
    set_text(account->trusted_fingerprint, "ab12");
    TFAEdit editor(nullptr);
    QString caption;
    QStringList shown;
    bool masked = false;
    answerer->Expect("TFAEdit", [&](QWidget *dialog) {
        caption = dialog->windowTitle();
        for (const char *name : {"EdDesc", "EdHost", "EdUser", "EdPass"}) {
            auto *edit = child<QLineEdit>(dialog, name);
            shown << edit->text();
            edit->clear();
            // Typed through the edit box's own input; QTest types ASCII keys only.
            edit->insert(typed);
        }
        // The password field must hide its text.
        masked = child<QLineEdit>(dialog, "EdPass")->echoMode() == QLineEdit::Password;
        post_click(child<QPushButton>(dialog, button.toLatin1().constData()));
    });
    answerer->Start();
    const int got = RunAccountEditor(&editor, account, "Caption given", HELP_CONTEXT_OPTIONS);
    // Read into locals and the account freed before any check, as a failing check returns at once.
    const QStringList fields = {TextFromBytes(account->description), TextFromBytes(account->host),
                                TextFromBytes(account->user_name),
                                TextFromBytes(account->password)};
    const int tag = account->tag;
    const int port = account->port;
    // Every row types another host: a certificate trusted for the old one is forgotten on OK.
    const bool fingerprint_kept = QString::fromLatin1(account->trusted_fingerprint) == "ab12";
    account_destroy(account);

    QVERIFY(!answerer->timed_out);
    QVERIFY(answerer->AllAnswered());
    QCOMPARE(got, result);
    QCOMPARE(caption, QStringLiteral("Caption given"));
    QCOMPARE(shown, QStringList({"old", "old", "old", "old"}));
    QVERIFY(masked);
    QCOMPARE(fields, QStringList({stored, stored, stored, stored}));
    QCOMPARE(tag, 7);
    QCOMPARE(port, 995);
    // The fingerprint survives only in the Cancel row, where result is 0. There the typed host was
    // never stored.
    QCOMPARE(fingerprint_kept, result == 0);
}

// Choosing another security moves the port only when it still is the usual one for the old choice.
// The fingerprint is lost in the rows that change the security and kept in the others, the one
// with a newly typed port included.
void OptionsDialogTest::editor_security_and_port_data()
{
    QTest::addColumn<int>("security");   // as stored before
    QTest::addColumn<int>("port");       // as stored before (16 bits)
    QTest::addColumn<QString>("choose"); // the CbSecurity entry chosen, or "" for none
    QTest::addColumn<int>("typed_port"); // typed into EdPort afterwards, or 0
    QTest::addColumn<int>("shown_port"); // EdPort before OK
    QTest::addColumn<bool>("warned");    // LabelPlain visible before OK
    QTest::addColumn<int>("stored_security");
    QTest::addColumn<int>("stored_port"); // read as unsigned
    QTest::addColumn<bool>("fingerprint_kept");

    QTest::newRow("SSL/TLS to None moves 995 to 110")
        << int(SECURITY_TLS) << 995 << "None" << 0 << 110 << true << int(SECURITY_NONE) << 110
        << false;
    // 995 goes with SSL/TLS; None and STARTTLS share 110, so a change between those two leaves the
    // port alone.
    QTest::newRow("None to SSL/TLS moves 110 to 995")
        << int(SECURITY_NONE) << 110 << "SSL/TLS" << 0 << 995 << false << int(SECURITY_TLS) << 995
        << false;
    QTest::newRow("SSL/TLS to STARTTLS moves 995 to 110")
        << int(SECURITY_TLS) << 995 << "STARTTLS" << 0 << 110 << false << int(SECURITY_STARTTLS)
        << 110 << false;
    QTest::newRow("STARTTLS to None keeps 110")
        << int(SECURITY_STARTTLS) << 110 << "None" << 0 << 110 << true << int(SECURITY_NONE) << 110
        << false;
    // 2110 is not the usual port of the old choice, so it counts as the user's own.
    QTest::newRow("a port the user chose stays")
        << int(SECURITY_NONE) << 2110 << "SSL/TLS" << 0 << 2110 << false << int(SECURITY_TLS)
        << 2110 << false;
    // Nothing is chosen here: the warning has to show from the start for an account stored without
    // encryption.
    QTest::newRow("an old account keeps None and its port, warned")
        << int(SECURITY_NONE) << 110 << "" << 0 << 110 << true << int(SECURITY_NONE) << 110 << true;
    // The port is stored in a signed 16-bit field, where 60995 becomes 60995 - 65536 = -4541. The
    // editor must still show and store it as 60995.
    QTest::newRow("a port above 32767 is shown and kept as unsigned")
        << int(SECURITY_TLS) << int(int16_t(uint16_t(60995))) << "" << 0 << 60995 << false
        << int(SECURITY_TLS) << 60995 << true;
    QTest::newRow("65535 typed is kept in the 16 bits")
        << int(SECURITY_TLS) << 995 << "" << 65535 << 65535 << false << int(SECURITY_TLS) << 65535
        << true;
}

// Security and port follow the row. The other settings get the same new values in every row, to
// show that OK stores them too.
void OptionsDialogTest::editor_security_and_port()
{
    QFETCH(int, security);
    QFETCH(int, port);
    QFETCH(QString, choose);
    QFETCH(int, typed_port);
    QFETCH(int, shown_port);
    QFETCH(bool, warned);
    QFETCH(int, stored_security);
    QFETCH(int, stored_port);
    QFETCH(bool, fingerprint_kept);

    Account *account = account_create();
    set_text(account->description, "Home");
    set_text(account->host, "pop.example.net");
    set_text(account->user_name, "ann");
    account->security = uint8_t(security);
    account->port = int16_t(port);
    // Starts switched on, so the 0 expected at the end can only come from the cleared check box.
    account->pipelining = 1;
    set_text(account->trusted_fingerprint, "ab12");
    TFAEdit editor(nullptr);
    int seen_port = -1;
    bool seen_warning = false;
    QString seen_auth;
    answerer->Expect("TFAEdit", [&](QWidget *dialog) {
        auto *combo = child<QComboBox>(dialog, "CbSecurity");
        // Chosen before the port is typed, so a typed port is not moved by the change of security.
        if (!choose.isEmpty())
            combo->setCurrentIndex(combo->findText(choose));
        auto *spin = child<QSpinBox>(dialog, "EdPort");
        if (typed_port != 0) {
            // Typed into the spin box's own line edit, as the user types it.
            auto *line = spin->findChild<QLineEdit *>();
            // Replaces the whole number. Without the selection the digits would be added to the
            // old port.
            line->selectAll();
            line->insert(QString::number(typed_port));
        }
        seen_port = spin->value();
        // Asks whether the label itself is shown within the dialog, without depending on the state
        // of the window around it.
        seen_warning = child<QLabel>(dialog, "LabelPlain")->isVisibleTo(dialog);
        auto *auth = child<QComboBox>(dialog, "CbAuth");
        // Read before it is changed two lines below, to catch the value a new account starts with.
        seen_auth = auth->currentText();
        auth->setCurrentIndex(auth->findText("CRAM-MD5"));
        // The blanks around the command are dropped on storing; those inside it and the quotes are
        // kept.
        child<QLineEdit>(dialog, "EdPassCmd")->setText("  pass show 'mail/ann'  ");
        child<QCheckBox>(dialog, "CbPipelining")->setChecked(false);
        child<QSpinBox>(dialog, "EdCheckMinutes")->setValue(15);
        child<QLineEdit>(dialog, "EdNewMailCommand")->setText("notify-me 'Neue Post f\u00fcr'");
        child<QLineEdit>(dialog, "EdMailProgram")->setText("https://mail.example.test/");
        post_click(child<QPushButton>(dialog, "Button1"));
    });
    answerer->Start();
    QCOMPARE(RunAccountEditor(&editor, account, "Edit", HELP_CONTEXT_OPTIONS), 1);
    const int got_security = account->security;
    // The cast undoes the signed storage: -1 in the field is port 65535.
    const int got_port = uint16_t(account->port);
    const bool kept = QString::fromLatin1(account->trusted_fingerprint) == "ab12";
    const int pipelining = account->pipelining;
    const int minutes = account->check_minutes;
    const int auth_method = account->auth_method;
    const QString password_command = QString::fromUtf8(account->password_command);
    const QString command = QString::fromUtf8(account->new_mail_command);
    const QString mail_program = QString::fromUtf8(account->mail_program);
    account_destroy(account);

    QVERIFY(!answerer->timed_out);
    QCOMPARE(seen_port, shown_port);
    QCOMPARE(seen_warning, warned);
    QCOMPARE(got_security, stored_security);
    QCOMPARE(got_port, stored_port);
    QCOMPARE(kept, fingerprint_kept);
    QCOMPARE(pipelining, 0);
    QCOMPARE(minutes, 15);
    QCOMPARE(seen_auth, QStringLiteral("Automatic")); // what every account starts with
    QCOMPARE(auth_method, int(AUTH_CRAM_MD5));
    // Trimmed at both ends, unchanged in between.
    QCOMPARE(password_command, QStringLiteral("pass show 'mail/ann'"));
    QCOMPARE(command, QString("notify-me 'Neue Post f\u00fcr'"));
    QCOMPARE(mail_program, QString("https://mail.example.test/"));
}

// Changing the protocol moves a usual port along with it, and an empty folder is stored as INBOX.
void OptionsDialogTest::editor_imap_account_data()
{
    QTest::addColumn<int>("protocol"); // the account's, before the editor opens
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("security"); // the CbSecurity entry chosen after the protocol
    QTest::addColumn<QString>("folder");   // typed into EdFolder
    QTest::addColumn<int>("stored_port");
    QTest::addColumn<QString>("stored_folder");

    QTest::newRow("IMAP moves 995 to 993") << int(PROTOCOL_POP3) << 995 << ""
                                           << "" << 993 << "INBOX";
    // Two moves in a row: the protocol takes 995 to 993, then STARTTLS takes 993 to 143. The
    // blanks around the folder name are dropped.
    QTest::newRow("IMAP with STARTTLS is 143") << int(PROTOCOL_POP3) << 995 << "STARTTLS"
                                               << " Lists/Qt " << 143 << "Lists/Qt";
    // The folder is stored even though the account ends up as POP3, so it is still there if the
    // user goes back to IMAP.
    QTest::newRow("back to POP3 moves 993 to 995") << int(PROTOCOL_IMAP) << 993 << ""
                                                   << "Work" << 995 << "Work";
    QTest::newRow("a port the user chose stays") << int(PROTOCOL_POP3) << 2110 << ""
                                                 << "" << 2110 << "INBOX";
}

// Each row switches the account to the other protocol, then picks the security and fills in the
// IMAP fields before OK.
void OptionsDialogTest::editor_imap_account()
{
    QFETCH(int, protocol);
    QFETCH(int, port);
    QFETCH(QString, security);
    QFETCH(QString, folder);
    QFETCH(int, stored_port);
    QFETCH(QString, stored_folder);

    Account *account = account_create();
    set_text(account->description, "Home");
    set_text(account->host, "mail.example.net");
    set_text(account->user_name, "ann");
    account->security = SECURITY_TLS;
    account->port = int16_t(port);
    account->protocol = uint8_t(protocol);
    TFAEdit editor(nullptr);
    bool folder_enabled_before = true;
    answerer->Expect("TFAEdit", [&](QWidget *dialog) {
        // Read before the switch, as it depends on the protocol the account came with: enabled for
        // IMAP, disabled for POP3.
        folder_enabled_before = child<QLineEdit>(dialog, "EdFolder")->isEnabled();
        auto *protocols = child<QComboBox>(dialog, "CbProtocol");
        // The other protocol than the account had (a port the user chose aside).
        protocols->setCurrentIndex(protocol == PROTOCOL_IMAP && port == 993 ? 0 : 1);
        // Comes after the protocol, because the port depends on both choices and the row expects
        // the result of this order.
        if (!security.isEmpty()) {
            auto *combo = child<QComboBox>(dialog, "CbSecurity");
            combo->setCurrentIndex(combo->findText(security));
        }
        // setText() also works on a disabled field, which the POP3 row needs.
        child<QLineEdit>(dialog, "EdFolder")->setText(folder);
        auto *deleting = child<QComboBox>(dialog, "CbImapDelete");
        deleting->setCurrentIndex(deleting->findText("Delete for good"));
        post_click(child<QPushButton>(dialog, "Button1"));
    });
    answerer->Start();
    QCOMPARE(RunAccountEditor(&editor, account, "Edit", HELP_CONTEXT_OPTIONS), 1);
    const int got_protocol = account->protocol;
    const int got_port = uint16_t(account->port);
    const QString got_folder = QString::fromUtf8(account->imap_folder);
    const int got_delete = account->imap_delete;
    account_destroy(account);

    QVERIFY(!answerer->timed_out);
    QCOMPARE(folder_enabled_before, protocol == PROTOCOL_IMAP);
    // Only the row that starts as IMAP on 993 ends as POP3; the other three end as IMAP.
    QCOMPARE(got_protocol,
             protocol == PROTOCOL_IMAP && port == 993 ? int(PROTOCOL_POP3) : int(PROTOCOL_IMAP));
    QCOMPARE(got_port, stored_port);
    QCOMPARE(got_folder, stored_folder);
    QCOMPARE(got_delete, int(IMAP_DELETE_FOR_GOOD));
}

// Each list repeats its first widget at the end, to prove that Tab comes round to the start.
void OptionsDialogTest::tab_order_data()
{
    QTest::addColumn<QString>("dialog"); // TFAEdit, or TFOptions with the page index after it
    QTest::addColumn<QStringList>("order");
    // Follows the fields of the editor down to its buttons, so a new field that takes the focus
    // needs a place here.
    QTest::newRow("account editor")
        << "TFAEdit"
        << QStringList({"EdDesc", "EdHost", "EdPort", "CbSecurity", "EdUser", "EdPass", "EdPassCmd",
                        "CbAuth", "CbPipelining", "EdCheckMinutes", "EdNewMailCommand",
                        "EdMailProgram", "CbProtocol", "EdFolder", "CbImapDelete", "Button1",
                        "Button2", "EdDesc"});
    // The tab bar of PageControl1 takes the focus between the buttons and the page.
    QTest::newRow("Options, Accounts page")
        << "TFOptions 0"
        << QStringList({"BOk", "BCancel", "qt_tabwidget_tabbar", "LVAcc", "BAdd", "BEdit",
                        "BDelete", "BOk"});
    QTest::newRow("Options, General page")
        << "TFOptions 1"
        << QStringList({"BOk", "BCancel", "qt_tabwidget_tabbar", "CBAbout", "EdLines",
                        "EdServerTimeout", "CBCloseToTray", "CBStartHidden", "CBStartAtLogin",
                        "CBNotificationSound", "BOk"});
}

void OptionsDialogTest::tab_order()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, order);

    // Either dialog is held as a QDialog and destroyed at the end of the test, before cleanup()
    // frees the settings.
    std::unique_ptr<QDialog> window;
    if (dialog == "TFAEdit") {
        window = std::make_unique<TFAEdit>(nullptr);
    } else {
        add_fixture_account(settings, "A"); // Edit and Delete take the focus only when enabled
        // The plain pointer is only for reaching the pages; `window` owns the dialog from the next
        // line on. The number after the blank in "TFOptions 1" is the page to show.
        auto *form = new TFOptions(nullptr, settings);
        window.reset(form);
        child<QTabWidget>(form, "PageControl1")->setCurrentIndex(dialog.section(' ', 1).toInt());
    }
    window->show();
    window->activateWindow();
    // Keyboard focus is only reliable in an active window.
    QVERIFY(QTest::qWaitForWindowActive(window.get(), WAIT_MS));
    // OK is the default button until a focused button takes Enter for itself.
    const char *ok_button = dialog == "TFAEdit" ? "Button1" : "BOk";
    QVERIFY(child<QPushButton>(window.get(), ok_button)->isDefault());
    // Starts from the first name in the list, so the test does not depend on where the dialog puts
    // the focus at opening.
    child<QWidget>(window.get(), order.first().toLatin1().constData())->setFocus();
    QStringList seen;
    // Notes the focused widget, then presses Tab. The press after the last name moves on once
    // more, but nothing reads the result.
    for (qsizetype i = 0; i < order.size(); i++) {
        QWidget *focused = QApplication::focusWidget();
        // No focus gives an empty name, which shows up as a difference in the comparison below.
        seen << (focused != nullptr ? focused->objectName() : QString());
        QTest::keyClick(focused != nullptr ? focused : window.get(), Qt::Key_Tab);
    }
    QCOMPARE(seen, order);
}

void OptionsDialogTest::f1_opens_the_options_help_topic()
{
    // F1 in the Options dialog, then F1 in an editor opened from it.
    add_fixture_account(settings, "A");
    // One account is needed because Edit is disabled on an empty list.
    options = std::make_unique<TFOptions>(nullptr, settings);
    QString anchor_from_options;
    QString anchor_from_editor;
    // Counts the dialogs from which the help window could be closed with its own Escape.
    int help_took_input = 0;
    // F1, then Escape given to the help window as the window system would: it closes only if
    // the open dialog leaves the help window free to take input.
    const auto press_f1 = [&help_took_input](QWidget *dialog, QString *anchor) {
        // Closes a viewer left from before, so the one found after F1 was opened by this key
        // press.
        CloseHelpViewer();
        QTest::keyClick(dialog, Qt::Key_F1);
        THelpViewer *viewer = HelpViewerWindow();
        *anchor =
            viewer != nullptr && !viewer->ShowsNotFound() ? viewer->CurrentAnchor() : QString();
        if (viewer != nullptr && QTest::qWaitForWindowActive(viewer, WAIT_MS)) {
            // Sent to the window and not to the widget, so it passes through the same modal
            // blocking as a real key press.
            QTest::keyClick(viewer->windowHandle(), Qt::Key_Escape);
            // Waits for the effect, as the closing need not be finished when the key call returns.
            if (QTest::qWaitFor([viewer] { return !viewer->isVisible(); }, 2000))
                help_took_input++;
        }
        CloseHelpViewer();
        // Gives the activation back to the dialog, which the help window had taken.
        dialog->activateWindow();
    };
    // No row is selected, so Edit opens the first account.
    answerer->Expect("TFOptions", [&](QWidget *dialog) {
        press_f1(dialog, &anchor_from_options);
        post_click(child<QPushButton>(dialog, "BEdit"));
    });
    answerer->Expect("TFAEdit", [&](QWidget *dialog) {
        press_f1(dialog, &anchor_from_editor);
        post_click(child<QPushButton>(dialog, "Button2"));
    });
    // Options is on top again once the editor has been cancelled; without this step it would stay
    // open until the deadline.
    answerer->Expect("TFOptions",
                     [](QWidget *dialog) { post_click(child<QPushButton>(dialog, "BCancel")); });
    answerer->Start();
    QVERIFY(!RunOptionsDialog(options.get()));
    QVERIFY(!answerer->timed_out);
    QVERIFY(answerer->AllAnswered());
    QCOMPARE(anchor_from_options, QStringLiteral("context-1300"));
    // The editor shows the same topic as the dialog it was opened from.
    QCOMPARE(anchor_from_editor, QStringLiteral("context-1300"));
    // One for Options and one for the editor.
    QCOMPARE(help_took_input, 2);
}

QTEST_MAIN(OptionsDialogTest)
#include "options_dialog_test.moc"
