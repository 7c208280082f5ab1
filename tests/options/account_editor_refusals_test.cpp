// SPDX-License-Identifier: GPL-3.0-or-later
// The account editor refuses what cannot work with the reason beside the field, keeps what was
// typed as it was typed, and takes the account once the field is put right.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "settings/dialogs/account_editor.h"
#include "settings/settings.h"
#include "win/text_convert.h"

namespace {

// How long the editor may stay open before the test gives up on it.
constexpr int WAIT_MS = 5000;

// The test walks this list to prove that no other reason shows beside the wrong field. A reason
// label left out here could appear unnoticed.
const char *const REASONS[] = {"ReasonDesc", "ReasonHost", "ReasonPort", "ReasonUser",
                               "ReasonPass"};

// Looks a widget up by object name below `window`. qFatal ends the whole run on a missing name, so
// callers use the result without a null check.
template <typename T>
T *part(QWidget *window, const QString &name)
{
    T *found = window->findChild<T *>(name);
    if (found == nullptr)
        qFatal("no widget named %s", qPrintable(name));
    return found;
}

// `text` typed into the field `name`: a line edit, or the port spin box's own line edit.
void type_into(QWidget *editor, const QString &name, const QString &text)
{
    // The port goes in through the spin box's inner line edit because setValue() would bound 70000
    // to the range, and the refusal under test would never be reached.
    QLineEdit *line = name == QLatin1String("EdPort")
                          ? part<QSpinBox>(editor, name)->findChild<QLineEdit *>()
                          : part<QLineEdit>(editor, name);
    // With the old text selected, either branch below replaces it whole instead of adding to it.
    line->selectAll();
    if (text.isEmpty())
        line->del();
    else
        line->insert(text);
}

// `field` must have room for TEXT_CAPACITY bytes; snprintf cuts longer text to fit and ends it
// with a null byte.
void set_text(char *field, const char *text)
{
    std::snprintf(field, TEXT_CAPACITY, "%s", text);
}

} // namespace

// Each row types one bad value into an otherwise valid account, presses OK, looks at the editor
// that should still be open, then types a good value and presses OK again.
class AccountEditorRefusalsTest : public QObject
{
    Q_OBJECT

  private slots:
    void refuses_with_the_reason_beside_the_field_data();
    void refuses_with_the_reason_beside_the_field();
};

void AccountEditorRefusalsTest::refuses_with_the_reason_beside_the_field_data()
{
    QTest::addColumn<QString>("field");  // the field typed into
    QTest::addColumn<QString>("typed");  // what is typed there
    QTest::addColumn<QString>("reason"); // the label that must show, beside that field
    QTest::addColumn<QString>("says");   // a part of its text
    QTest::addColumn<QString>("fixed");  // typed then, which OK takes

    QTest::newRow("no description") << "EdDesc"
                                    << ""
                                    << "ReasonDesc"
                                    << "description"
                                    << "Home";
    QTest::newRow("a description of blanks") << "EdDesc"
                                             << "   "
                                             << "ReasonDesc"
                                             << "description"
                                             << "Home";
    QTest::newRow("no host") << "EdHost"
                             << ""
                             << "ReasonHost"
                             << "host name"
                             << "pop.example.net";
    QTest::newRow("no user name") << "EdUser"
                                  << ""
                                  << "ReasonUser"
                                  << "user name"
                                  << "ann";
    QTest::newRow("port 0") << "EdPort"
                            << "0"
                            << "ReasonPort"
                            << "1 to 65535"
                            << "110";
    // 65535 as the cure also proves that the top of the range is taken; the row below does the
    // same for 1.
    QTest::newRow("port 70000, kept as typed") << "EdPort"
                                               << "70000"
                                               << "ReasonPort"
                                               << "1 to 65535"
                                               << "65535";
    QTest::newRow("no port") << "EdPort"
                             << ""
                             << "ReasonPort"
                             << "1 to 65535"
                             << "1";
    // One byte per character here, so 5,000 characters are reported as 5000 bytes. The cure is the
    // longest text that is taken, 199 bytes.
    QTest::newRow("a password of 5,000 characters")
        << "EdPass" << QString(5000, 'p') << "ReasonPass"
        << "5000 bytes, at most 199" << QString(199, 'p');
    // The two sides of the limit: 200 bytes are refused and 199 are taken.
    QTest::newRow("a description of 200 characters")
        << "EdDesc" << QString(200, 'd') << "ReasonDesc"
        << "200 bytes" << QString(199, 'd');
    // 198 ASCII characters and a three-byte one: 201 bytes, refused rather than cut.
    QTest::newRow("a user name that fits as characters, not as bytes")
        << "EdUser" << QString(198, 'u') + QString::fromUtf8("\u20ac") << "ReasonUser"
        << "201 bytes" << QString(196, 'u') + QString::fromUtf8("\u20ac");
}

void AccountEditorRefusalsTest::refuses_with_the_reason_beside_the_field()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    QFETCH(QString, says);
    QFETCH(QString, fixed);

    // All five fields start out valid, so a refusal can only come from the one the row changes.
    Account *account = account_create();
    set_text(account->description, "Home");
    set_text(account->host, "pop.example.net");
    set_text(account->user_name, "ann");
    set_text(account->password, "secret");
    account->port = 995;
    TFAEdit editor(nullptr);
    bool stayed_open = false;
    QString shown, port_shown;
    QStringList others_shown;
    bool focus_on_field = false;
    // RunAccountEditor() blocks until the editor closes, so the typing is queued first and runs
    // inside the editor's own event loop. The captured locals outlive that loop.
    QTimer::singleShot(0, &editor, [&] {
        type_into(&editor, field, typed);
        // Read before OK is pressed, to show that the spin box itself did not correct the number
        // while it was typed.
        port_shown = part<QSpinBox>(&editor, "EdPort")->text();
        // click() runs its handlers before it returns, so the next line already sees whether OK
        // was refused.
        part<QPushButton>(&editor, "Button1")->click();
        stayed_open = editor.isVisible();
        auto *label = part<QLabel>(&editor, reason);
        shown = label->isVisibleTo(&editor) ? label->text() : QString();
        for (const char *name : REASONS)
            if (reason != QLatin1String(name) && part<QLabel>(&editor, name)->isVisibleTo(&editor))
                others_shown << name;
        QWidget *focus = editor.focusWidget();
        // For the port the focus may sit on the spin box or on the line edit inside it, hence the
        // look at the parent's name.
        focus_on_field = focus != nullptr && (focus->objectName() == field ||
                                              focus->parentWidget()->objectName() == field);
        type_into(&editor, field, fixed);
        part<QPushButton>(&editor, "Button1")->click();
    });
    QTimer guard;
    guard.setSingleShot(true);
    // If the second OK is refused too, nothing else would close the editor and the test would
    // hang.
    connect(&guard, &QTimer::timeout, &editor, &QDialog::reject);
    guard.start(WAIT_MS);
    const int result = RunAccountEditor(&editor, account, "Edit", 0);
    // Copied out and the account freed before the first check, because a failing QVERIFY or
    // QCOMPARE returns from the function at once.
    const QStringList stored = {TextFromBytes(account->description), TextFromBytes(account->host),
                                QString::number(uint16_t(account->port)),
                                TextFromBytes(account->user_name),
                                TextFromBytes(account->password)};
    account_destroy(account);

    QVERIFY(stayed_open);
    QVERIFY2(shown.contains(says), qPrintable(shown));
    QCOMPARE(others_shown, QStringList());
    QVERIFY(focus_on_field);
    // Only typed port text is compared; the row with an empty port has no number to keep.
    if (field == QLatin1String("EdPort") && !typed.isEmpty())
        QCOMPARE(port_shown, typed);
    // A single-shot timer is no longer active once it has fired.
    QVERIFY(guard.isActive()); // closed by OK, not by the guard
    QCOMPARE(result, 1);
    QStringList expected = {"Home", "pop.example.net", "995", "ann", "secret"};
    const QStringList fields = {"EdDesc", "EdHost", "EdPort", "EdUser", "EdPass"};
    // Only the field under test may differ from the start values: for "EdHost" indexOf gives 1,
    // which replaces the host and leaves the other four as they were.
    expected[fields.indexOf(field)] = fixed;
    QCOMPARE(stored, expected);
}

QTEST_MAIN(AccountEditorRefusalsTest)
#include "account_editor_refusals_test.moc"
