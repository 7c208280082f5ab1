// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes: the buttons and icon each flag value gives, the results, plain-text display,
// the 4000-byte cut and the answer seam; and full-row list views.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <string>

#include "base/texts.h"
#include "win/list_view.h"
#include "win/message_box.h"

namespace {

// What the poller saw of the box it answered.
struct SeenBox
{
    // Stays false if no box came up, which tells that case from a box with empty texts.
    bool seen = false;
    QString title;
    QString text;
    QString detail;
    Qt::TextFormat format = Qt::AutoText;
    // Keeps this default when the box has no label for the detail.
    Qt::TextFormat detail_format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
};

// How the poller answers: press a button, press Escape, or close the box.
enum class Answer { Press, Escape, CloseBox };

// What record_and_answer received on its latest call, and how often it was called. The texts are
// copied, so they can be checked after the message function has returned.
struct SeamCall
{
    int calls = 0;
    uint16_t flags = 0;
    std::string caption;
    std::string text;
    std::string detail;
};

// Stands in for a real box; context must point to a SeamCall. It answers IDYES whatever the flags
// are, so an InfoMessage that returns IDYES was answered here and not by its OK button.
int record_and_answer(uint16_t flags, const char *caption, const char *text, void *context)
{
    SeamCall *call = static_cast<SeamCall *>(context);
    call->calls++;
    call->flags = flags;
    call->caption = caption;
    call->text = text;
    // The detail is not among the parameters; it has to be fetched while the call is running.
    call->detail = MessageBoxDetail();
    return IDYES;
}

} // namespace

// A message function returns only once its box is answered, so each test that shows a real box
// calls AnswerNextBox first. The timer then fires inside the box's own event loop, where the
// poller copies the box into last_seen and answers it. Tests of the seam install record_and_answer
// instead, and no box appears.
class MessageBoxTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        texts_unscramble();
    }

    // Runs after each test function, also when a check has ended it early. A poller left running
    // could answer a box of the next test, and the seam would keep pointing to a SeamCall that
    // went out of scope with its test.
    void cleanup()
    {
        poller.stop();
        poller.disconnect();
        SetMessageBoxAnswer(nullptr, nullptr);
    }

    // With 0x24 there is no Cancel button, and Escape or closing the box counts as No; with 0x23
    // both count as Cancel. Those rows give 0 as the button because the poller uses it just for
    // Answer::Press.
    void AskMessageAnswers_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("buttons");
        using B = QMessageBox;
        const int yes_no = B::Yes | B::No;
        const int yes_no_cancel = B::Yes | B::No | B::Cancel;
        const int press = int(Answer::Press);
        QTest::newRow("0x24 Yes") << 0x24 << press << int(B::Yes) << IDYES << yes_no;
        QTest::newRow("0x24 No") << 0x24 << press << int(B::No) << IDNO << yes_no;
        QTest::newRow("0x24 Escape") << 0x24 << int(Answer::Escape) << 0 << IDNO << yes_no;
        QTest::newRow("0x24 close box") << 0x24 << int(Answer::CloseBox) << 0 << IDNO << yes_no;
        QTest::newRow("0x23 Yes") << 0x23 << press << int(B::Yes) << IDYES << yes_no_cancel;
        QTest::newRow("0x23 No") << 0x23 << press << int(B::No) << IDNO << yes_no_cancel;
        QTest::newRow("0x23 Cancel")
            << 0x23 << press << int(B::Cancel) << IDCANCEL << yes_no_cancel;
        QTest::newRow("0x23 Escape")
            << 0x23 << int(Answer::Escape) << 0 << IDCANCEL << yes_no_cancel;
        QTest::newRow("0x23 close box")
            << 0x23 << int(Answer::CloseBox) << 0 << IDCANCEL << yes_no_cancel;
    }

    void AskMessageAnswers()
    {
        QFETCH(int, flags);
        QFETCH(int, answer);
        QFETCH(int, button);
        QFETCH(int, expected);
        QFETCH(int, buttons);
        AnswerNextBox(Answer(answer), QMessageBox::StandardButton(button));
        int result = AskMessage(uint16_t(flags), ProgramTitle, "Delete the %d marked e-mails?", 2);
        QCOMPARE(result, expected);
        QVERIFY(last_seen.seen);
        QCOMPARE(last_seen.title, QString::fromLocal8Bit(ProgramTitle));
        QCOMPARE(last_seen.text, QStringLiteral("Delete the 2 marked e-mails?"));
        QCOMPARE(last_seen.icon, QMessageBox::Question);
        QCOMPARE(int(last_seen.buttons), buttons);
        QCOMPARE(last_seen.modality, Qt::ApplicationModal);
    }

    void InfoMessageShowsArgumentsAsPlainText()
    {
        AnswerNextBox(Answer::Press, QMessageBox::Ok);
        // The argument itself holds markup and format signs. It must be inserted once and not
        // formatted again: "From %s: %d" becomes "From <b>100%s</b> %d: 7", with the tags shown as
        // characters.
        int result = InfoMessage("Caption", "From %s: %d", "<b>100%s</b> %d", 7);
        QCOMPARE(result, IDOK);
        QVERIFY(last_seen.seen);
        QCOMPARE(last_seen.title, QStringLiteral("Caption"));
        QCOMPARE(last_seen.text, QStringLiteral("From <b>100%s</b> %d: 7"));
        QCOMPARE(last_seen.format, Qt::PlainText);
        QCOMPARE(last_seen.icon, QMessageBox::Information);
        QCOMPARE(int(last_seen.buttons), int(QMessageBox::Ok));
        QCOMPARE(last_seen.modality, Qt::ApplicationModal);
    }

    void SeamTakesTheBoxAndCutsLongTexts()
    {
        SeamCall call;
        SetMessageBoxAnswer(&record_and_answer, &call);
        QCOMPARE(InfoMessage("Link", "Socket not connected"), IDYES);
        QCOMPARE(call.calls, 1);
        QCOMPARE(call.flags, INFO_MESSAGE_FLAGS);
        // Pins the number itself, so a changed constant does not go unnoticed.
        QCOMPARE(call.flags, uint16_t(0x2040));
        QCOMPARE(call.caption, std::string("Link"));
        QCOMPARE(call.text, std::string("Socket not connected"));

        std::string long_text(MESSAGE_TEXT_SIZE + 500, 'x');
        QCOMPARE(AskMessage(0x24, "Q", "%s!", long_text.c_str()), IDYES);
        QCOMPARE(call.flags, uint16_t(0x24));
        // The room includes the closing NUL, so MESSAGE_TEXT_SIZE - 1 characters remain. The other
        // x's and the "!" from the format are cut off.
        QCOMPARE(call.text, std::string(MESSAGE_TEXT_SIZE - 1, 'x'));

        // Without a handler the real box is back. The count stays at 2, from the InfoMessage and
        // the AskMessage above.
        SetMessageBoxAnswer(nullptr, nullptr);
        AnswerNextBox(Answer::Press, QMessageBox::Ok);
        InfoMessage("Real again", "text");
        QVERIFY(last_seen.seen);
        QCOMPARE(call.calls, 2);
    }

    void WarningMessageShowsTextAndDetailPlain()
    {
        AnswerNextBox(Answer::Press, QMessageBox::Ok);
        // Unlike InfoMessage, the text is no format here: the "%s" must arrive unchanged.
        QCOMPARE(WarningMessage(MB_OK, "Caption", "Log-in refused %s", "Reply: -ERR <b>no</b>"),
                 IDOK);
        QVERIFY(last_seen.seen);
        QCOMPARE(last_seen.icon, QMessageBox::Warning);
        QCOMPARE(last_seen.text, QStringLiteral("Log-in refused %s"));
        QCOMPARE(last_seen.format, Qt::PlainText);
        QCOMPARE(last_seen.detail, QStringLiteral("Reply: -ERR <b>no</b>"));
        QCOMPARE(last_seen.detail_format, Qt::PlainText);
        QCOMPARE(int(last_seen.buttons), int(QMessageBox::Ok));

        AnswerNextBox(Answer::Press, QMessageBox::No);
        QCOMPARE(WarningMessage(MB_YESNO, "Caption", "Connect again?", nullptr), IDNO);
        QCOMPARE(int(last_seen.buttons), int(QMessageBox::Yes | QMessageBox::No));
        QCOMPARE(last_seen.detail, QString());

        SeamCall call;
        SetMessageBoxAnswer(&record_and_answer, &call);
        QCOMPARE(WarningMessage(MB_YESNO, "C", "what failed", "the detail"), IDYES);
        QCOMPARE(call.flags, uint16_t(WARNING_MESSAGE_FLAGS | MB_YESNO));
        QCOMPARE(call.text, std::string("what failed"));
        QCOMPARE(call.detail, std::string("the detail"));
        QCOMPARE(InfoMessage("C", "no detail"), IDYES);
        // The detail of the warning before must not carry over to a box that has none.
        QCOMPARE(call.detail, std::string());
        QCOMPARE(std::string(MessageBoxDetail()), std::string());
    }

    void ActiveWindowComesBack()
    {
        QWidget window;
        window.show();
        window.activateWindow();
        // The window must really be active before the box opens, or the last check would prove
        // nothing.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        AnswerNextBox(Answer::Press, QMessageBox::Yes);
        QCOMPARE(AskMessage(0x24, "Q", "Abort this task?"), IDYES);
        QTRY_VERIFY(window.isActiveWindow());
    }

    void FullRowSelect()
    {
        QTreeWidget list;
        list.setColumnCount(3);
        SetFullRowSelect(&list);
        QCOMPARE(list.selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(list.allColumnsShowFocus());
        // A null list must be accepted without a crash.
        SetFullRowSelect(nullptr);
    }

  private:
    // Starts the poller that answers the next box; what it saw lands in last_seen.
    void AnswerNextBox(Answer answer, QMessageBox::StandardButton button)
    {
        // Clears what an earlier box left, so that seen speaks for the coming box alone.
        last_seen = SeenBox();
        // Drops the handler of an earlier call; otherwise both would run at each tick, with
        // different answers.
        poller.disconnect();
        connect(&poller, &QTimer::timeout, this, [this, answer, button] {
            QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Until the box is up there is nothing to answer, and the next tick tries again.
            if (box == nullptr || !box->isVisible())
                return;
            // Stopped before answering, so that no later tick answers a second box. The fields are
            // also read first, since the answer ends the box.
            poller.stop();
            last_seen.seen = true;
            last_seen.title = box->windowTitle();
            last_seen.text = box->text();
            last_seen.format = box->textFormat();
            last_seen.detail = box->informativeText();
            // Qt gives the label of the informative text this object name; QMessageBox has no
            // getter for that label's format.
            if (auto *label =
                    box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
                last_seen.detail_format = label->textFormat();
            last_seen.icon = box->icon();
            last_seen.buttons = box->standardButtons();
            last_seen.modality = box->windowModality();
            switch (answer) {
            case Answer::Press:
                // The button must be one the box has, as button() gives null for others.
                box->button(button)->click();
                break;
            case Answer::Escape:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case Answer::CloseBox:
                box->close();
                break;
            }
        });
        poller.start(20);
    }

    QTimer poller;
    SeenBox last_seen;
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
