// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window's and the viewer's forms, and the viewer's behaviour.
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <cstring>
#include <functional>
#include <poll.h>
#include <unistd.h>

#include "jobs/certificate_dialog.h"
#include "jobs/progress_window.h"
#include "jobs/view_message.h"
#include "net/blocking_hook.h"
#include "net/pop3_link.h"
#include "net/tls.h"
#include "tests/jobs/job_test_support.h"

namespace {

// Runs `act` on the dialog as soon as it is up inside its modal loop (bounded wait).
void when_shown(QDialog *dialog, std::function<void()> act)
{
    // The timer is a child of the dialog and the dialog is also the connection's context, so a
    // dialog destroyed early takes the pending action with it.
    auto *timer = new QTimer(dialog);
    // The count lives on the heap because the callback runs after this function has returned, and
    // its captures are copies that it could not increment.
    auto *tries = new int(0);
    QObject::connect(timer, &QTimer::timeout, dialog, [=] {
        // A visible dialog ends the wait at once. Otherwise 400 ticks of 5 ms pass, about two
        // seconds, and the next tick runs `act` anyway, so that a test records its failure instead
        // of waiting on.
        if (dialog->isVisible() || ++*tries > 400) {
            // The stop must come first: `act` may process events, and another tick would then read
            // the freed count and run `act` a second time.
            timer->stop();
            delete tries;
            act();
        }
    });
    timer->start(5);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows of its
// namesake. Calls that block until a dialog or job ends are prepared beforehand: a timer or a
// worker looks at the widgets and copies what it finds into locals. The checks follow after the
// call, because a failing QCOMPARE only returns from the function it stands in, which inside a
// callback would not end the test.
class FormsTest : public QObject
{
    Q_OBJECT

  private slots:
    void progress_window_form()
    {
        // No job runs here, so the values checked below are those the constructor gives.
        TTFPro window;
        QCOMPARE(window.windowTitle(), QString("Processing"));
        // Laid out top to bottom: the stage, the command, the bar, Cancel in the middle.
        window.show();
        // Geometry is read only after show(), when the layout has placed the children. Before that
        // the rectangles are defaults and their order means nothing.
        const QRect stage = part<QLabel>(&window, "Label1")->geometry();
        const QRect command = part<QLabel>(&window, "Label2")->geometry();
        const QRect bar = part<QProgressBar>(&window, "ProgressBar1")->geometry();
        const QRect cancel = part<QPushButton>(&window, "BCancel")->geometry();
        QVERIFY(stage.bottom() < command.top() && command.bottom() < bar.top() &&
                bar.bottom() < cancel.top());
        // One pixel is allowed for integer centres. In a window 301 wide the centre is 150, while
        // a button 80 wide placed at 110 spans 110 to 189 and has its centre at 149.
        QVERIFY(qAbs(cancel.center().x() - window.rect().center().x()) <= 1);
        QCOMPARE(part<QProgressBar>(&window, "ProgressBar1")->minimum(), 0);
        QCOMPARE(part<QProgressBar>(&window, "ProgressBar1")->maximum(), 100);
        QCOMPARE(part<QProgressBar>(&window, "ProgressBar1")->value(), 0);
        // A job's title gets room in the frame: the window widens to it, in bold, and more.
        const QString title = QStringLiteral("Connecting to mail server, a long way off");
        window.setWindowTitle(title);
        QFont bold = window.font();
        bold.setBold(true);
        // No events are processed between setting the title and reading the width, so the window
        // has to widen inside setWindowTitle itself. The 60 pixels are room beyond the text.
        QVERIFY2(window.width() > QFontMetrics(bold).horizontalAdvance(title) + 60,
                 qPrintable(QString::number(window.width())));
        QCOMPARE(part<QPushButton>(&window, "BCancel")->text(), QString("&Cancel"));
        // A QLabel guesses the format by default and would render text that looks like markup.
        // Plain text shows a command's characters as they are.
        QCOMPARE(part<QLabel>(&window, "Label2")->textFormat(), Qt::PlainText);
        // The flag is set from construction, before any job uses the window. The end of a job
        // clears it.
        QVERIFY(window.running);
    }

    // Each stage of the transport becomes the window's texts; other stages change nothing.
    void stages_become_the_window_texts_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        // The word "before" is what the worker puts in both labels first, so a column that expects
        // it says that the stage must leave that label alone.
        QTest::newRow("resolving")
            << 1 << QByteArray("mail.example") << 0 << "Resolving name 'mail.example'"
            << "before";
        // Conversions in a host name must come through as typed. Used as a format, this text would
        // make printf read arguments that do not exist.
        QTest::newRow("resolving a host with formats")
            << 1 << QByteArray("%s%n.example") << 0 << "Resolving name '%s%n.example'"
            << "before";
        QTest::newRow("connecting") << 2 << QByteArray("mail.example") << 0 << "Connecting"
                                    << "before";
        QTest::newRow("connected")
            << 3 << QByteArray("10.1.2.3") << 995 << "Connected to '10.1.2.3' port 995"
            << "before";
        // The command arrives in the label with its CR LF still attached.
        QTest::newRow("sending") << 7 << QByteArray("LIST 3\r\n") << 0 << "Sending resquest"
                                 << "LIST 3\r\n";
        QTest::newRow("sending the password")
            << 7 << QByteArray("PASS xxxx") << 0 << "Sending resquest"
            << "PASS xxxx";
        QTest::newRow("another stage") << 5 << QByteArray("x") << 0 << "before"
                                       << "before";
    }

    void stages_become_the_window_texts()
    {
        QFETCH(int, stage);
        QFETCH(QByteArray, text);
        QFETCH(int, port);
        // This struct carries the input to the worker and the label texts back. It can live on the
        // stack because run_job returns only after the worker has given its result.
        struct Job
        {
            Pop3Link link{};
            QString status, detail;
            int result;
        } job{};
        job.link.stage = stage;
        // Only the pointer is stored, so `text` has to outlive the job, which it does as a local
        // of the test.
        job.link.text = text.constData();
        job.link.port = uint32_t(port);
        auto worker = [](void *data) -> int32_t {
            auto *job = static_cast<Job *>(data);
            // Known texts go in first, otherwise a label that the stage leaves alone could not be
            // told from one it has cleared.
            job_set_status("before");
            job_set_detail("before");
            job->result = job_progress(&job->link);
            // Widgets may be touched only on their own thread. The call blocks until the lambda
            // has run there, so both strings are complete before the worker returns. Called from
            // the window's own thread it would deadlock.
            on_window_thread([job] {
                QWidget *window = job_window_handle();
                job->status = part<QLabel>(window, "Label1")->text();
                job->detail = part<QLabel>(window, "Label2")->text();
            });
            return 1;
        };
        // The worker's return value comes back through run_job, so 1 shows that the worker ran to
        // its end.
        QCOMPARE(run_job(worker, nullptr, &job), 1);
        QCOMPARE(job.result, 1);
        QTEST(job.status, "status");
        QTEST(job.detail, "detail");
    }

    // In German the stage texts with a host and a port are German too, the host and port put
    // in after the translation (a host holding printf conversions stays text).
    void stages_speak_the_users_language()
    {
        QTranslator german;
        // Checked before installing: with no catalogue loaded the texts would stay English and the
        // comparison below would fail for a misleading reason.
        QVERIFY(german.load(QStringLiteral(VARNOK_QM_FOLDER "/varnok-checker_de.qm")));
        QCoreApplication::installTranslator(&german);
        struct Job
        {
            QStringList shown;
        } job{};
        auto worker = [](void *data) -> int32_t {
            auto *job = static_cast<Job *>(data);
            Pop3Link link{};
            link.text = "%s%n.example";
            // Stage 1 puts in the host alone and stage 3 the host and the port, so both kinds of
            // text are covered. The port set for stage 1 does not appear in its text.
            for (int stage : {1, 3}) {
                link.stage = stage;
                link.port = 995;
                (void)job_progress(&link);
                on_window_thread(
                    [job] { job->shown << part<QLabel>(job_window_handle(), "Label1")->text(); });
            }
            return 1;
        };
        QCOMPARE(run_job(worker, nullptr, &job), 1);
        // Removed before the comparison, since a failing QCOMPARE leaves the test at once and
        // other tests compare English texts.
        QCoreApplication::removeTranslator(&german);
        QCOMPARE(job.shown, QStringList({QString::fromUtf8("Name '%s%n.example' wird aufgelöst"),
                                         "Verbunden mit '%s%n.example' Port 995"}));
    }

    // A job with no worker and no show delay: the window comes up, is the current job's window
    // while it is up, and closes by itself with its running flag cleared.
    void a_job_without_worker_closes_at_once()
    {
        // The setter returns the old delay. It is put back before the first check, so a failure
        // here does not change the timing of later tests.
        const int delay = job_set_show_delay(0);
        // Installed on the application, the filter sees the events of every object, and the cast
        // picks out progress windows. It is needed because the window comes and goes entirely
        // within run_job.
        struct Watch : QObject
        {
            int shown = 0, hidden = 0;
            // Both flags start at the opposite of what is expected, so they pass only if the
            // filter has seen the events.
            bool current_when_shown = false, running_when_hidden = true;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                auto *window = qobject_cast<TTFPro *>(watched);
                if (window && event->type() == QEvent::Show) {
                    shown++;
                    // This is read during the Show event, so the window must already be registered
                    // as the job's window when it appears.
                    current_when_shown = job_window_handle() == window;
                } else if (window && event->type() == QEvent::Hide) {
                    hidden++;
                    // The flag has to be cleared before the window hides, not afterwards, because
                    // it is read while the Hide event is delivered.
                    running_when_hidden = window->running;
                }
                // False passes the event on to its receiver. True would swallow it and change the
                // behaviour being watched.
                return false;
            }
        } watch;
        qApp->installEventFilter(&watch);
        // With no worker there is no result to hand back, and run_job returns 0.
        const int32_t result = run_job(nullptr, nullptr, nullptr);
        qApp->removeEventFilter(&watch);
        job_set_show_delay(delay);
        QCOMPARE(result, 0);
        QCOMPARE(watch.shown, 1);
        QCOMPARE(watch.hidden, 1);
        QVERIFY(watch.current_when_shown);
        QVERIFY(!watch.running_when_hidden);
        QVERIFY(job_window_handle() == nullptr);
    }

    // The window appears once the job has run for the show delay, and not for a job that ends
    // sooner. The worker waits for a descriptor, as a listing does.
    void the_window_appears_after_the_delay_data()
    {
        QTest::addColumn<int>("delay_ms");
        QTest::addColumn<int>("job_ms");
        QTest::addColumn<bool>("shown");
        // The job ends 370 ms before the delay is over, and in the next row it lasts 340 ms beyond
        // it. Gaps this wide keep a slow machine from turning the outcome round.
        QTest::newRow("a job shorter than the delay") << 400 << 30 << false;
        QTest::newRow("a job longer than the delay") << 60 << 400 << true;
        // This row holds only while the default delay stays well above 30 ms.
        QTest::newRow("the default delay, a short job") << PROGRESS_SHOW_DELAY_MS << 30 << false;
    }

    void the_window_appears_after_the_delay()
    {
        QFETCH(int, delay_ms);
        QFETCH(int, job_ms);
        QFETCH(bool, shown);
        const int before = job_set_show_delay(delay_ms);
        // The pipe's read end is what the worker waits on, and its write end is used by the
        // window's thread. A `shown_at` of -1 means that the window never appeared.
        struct Job
        {
            int job_ms;
            int fds[2];
            QElapsedTimer clock;
            qint64 shown_at = -1;
            bool running_when_shown = false;
        } job{job_ms, {-1, -1}, {}};
        QVERIFY(pipe(job.fds) == 0);
        struct Watch : QObject
        {
            Job *job;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                auto *window = qobject_cast<TTFPro *>(watched);
                // Only the first Show counts, so a later one cannot overwrite the time.
                if (window && event->type() == QEvent::Show && job->shown_at < 0) {
                    job->shown_at = job->clock.elapsed();
                    job->running_when_shown = window->running;
                }
                return false;
            }
        } watch;
        watch.job = &job;
        qApp->installEventFilter(&watch);
        auto worker = [](void *data) -> int32_t {
            auto *job = static_cast<Job *>(data);
            // The timer is started on the window's thread because a single shot needs a running
            // event loop, and the worker is about to block in poll. The byte therefore arrives
            // only if the window's thread goes on handling events during the job.
            on_window_thread([job] {
                QTimer::singleShot(job->job_ms, [job] { (void)!write(job->fds[1], "x", 1); });
            });
            // The wait is bounded at a minute, so a lost byte ends in a failed check and not in a
            // hang.
            pollfd ready = {job->fds[0], POLLIN, 0};
            (void)poll(&ready, 1, 60000);
            bool windowed = false;
            // This asks whether a window exists, not whether it is visible: a job shorter than the
            // delay has one too.
            on_window_thread([&windowed] { windowed = job_window_handle() != nullptr; });
            return windowed ? 1 : 0;
        };
        // Started just before the job, so the measured time takes in the job's start-up and can
        // only be longer than the delay itself.
        job.clock.start();
        const int32_t result = run_job(worker, nullptr, &job);
        qApp->removeEventFilter(&watch);
        job_set_show_delay(before);
        close(job.fds[0]);
        close(job.fds[1]);
        QCOMPARE(result, 1); // the job had its window, shown or not
        QCOMPARE(job.shown_at >= 0, shown);
        // For the delay of 60 ms the earliest time accepted is 60 * 19 / 20 = 57 ms.
        if (shown) {
            // A coarse timer may fire up to a twentieth early.
            QVERIFY2(job.shown_at >= delay_ms * 19 / 20, qPrintable(QString::number(job.shown_at)));
            QVERIFY(job.running_when_shown);
        }
        QVERIFY(job_window_handle() == nullptr);
    }

    // Before the window is up, the user's clicks, keys and close requests do not reach the
    // program's windows (the dialog that started the job included); a window the job opens
    // takes them; after the job every window takes them again.
    void input_waits_for_the_window_data()
    {
        QTest::addColumn<bool>("from_dialog");
        QTest::newRow("started from the main window") << false;
        QTest::newRow("started from a modal dialog") << true;
    }

    void input_waits_for_the_window()
    {
        QFETCH(bool, from_dialog);
        const int before = job_set_show_delay(60000); // not shown during this test
        QWidget main_window;
        auto *main_button = new QPushButton("main", &main_window);
        main_window.show();
        QDialog starter;
        // A modal dialog blocks the other windows only while it is shown, so in the row for the
        // main window this setting has no effect.
        starter.setWindowModality(Qt::ApplicationModal);
        auto *starter_button = new QPushButton("starter", &starter);
        if (from_dialog)
            starter.show();
        QVERIFY(QTest::qWaitForWindowExposed(from_dialog ? static_cast<QWidget *>(&starter)
                                                         : &main_window));
        QPushButton *target = from_dialog ? starter_button : main_button;
        // The spy counts from before the job until after it, so one counter serves both checks.
        QSignalSpy clicks(target, &QPushButton::clicked);

        Seen seen{target, &main_window};
        auto worker = [](void *data) -> int32_t {
            // The worker waits here until every attempt has been made, which keeps the job running
            // for all of them.
            on_window_thread([data] { act_during_the_job(static_cast<Seen *>(data)); });
            return 1;
        };
        QCOMPARE(run_job(worker, nullptr, &seen), 1);
        job_set_show_delay(before);
        QCOMPARE(clicks.count(), 0);
        QVERIFY(seen.close_refused);
        QVERIFY(seen.question_clicked);
        QTest::mouseClick(target, Qt::LeftButton);
        // One click in all: what was tried during the job was dropped, not held back and delivered
        // later.
        QCOMPARE(clicks.count(), 1);
    }

  private:
    // The flags start false, so a step that is never reached fails its check.
    struct Seen
    {
        QPushButton *target;
        QWidget *main_window;
        bool close_refused = false, question_clicked = false;
    };

    // What the user tries while the job runs, before its window is up.
    static void act_during_the_job(Seen *seen)
    {
        {
            QTest::mouseClick(seen->target, Qt::LeftButton);
            QTest::keyClick(seen->target, Qt::Key_Space);
            QCloseEvent close;
            QSpontaneKeyEvent::setSpontaneous(&close);     // as the window system sends it
            (void)qApp->notify(seen->main_window, &close); // sendEvent would clear the mark
            // A new QCloseEvent counts as accepted, so finding it not accepted shows that the
            // request was turned down on the way.
            seen->close_refused = !close.isAccepted() && seen->main_window->isVisible();
            // A question that the job asks is modal and takes its clicks.
            QDialog question;
            // The question is opened with show(), not exec(), so this function goes on and can
            // click the button itself.
            question.setWindowModality(Qt::ApplicationModal);
            auto *yes = new QPushButton("yes", &question);
            QObject::connect(yes, &QPushButton::clicked, [seen] { seen->question_clicked = true; });
            question.show();
            QTest::mouseClick(yes, Qt::LeftButton);
        }
    }

  private slots:

    void certificate_dialog_data()
    {
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("finish"); // ButtonTrust, ButtonCancel or Escape
        QTest::addColumn<int>("trusted");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("says");
        // Only ButtonTrust gives 1. Cancel and Escape both give 0, so leaving the dialog by the
        // keyboard never grants trust.
        QTest::newRow("unknown issuer, trusted")
            << int(NET_CERT_UNTRUSTED) << "ButtonTrust" << 1 << "Certificate Not Trusted"
            << "not issued by an authority";
        QTest::newRow("expired, cancelled")
            << int(NET_CERT_EXPIRED) << "ButtonCancel" << 0 << "Certificate Not Trusted"
            << "expired";
        QTest::newRow("name mismatch, Escape")
            << int(NET_CERT_NAME_MISMATCH) << "Escape" << 0 << "Certificate Not Trusted"
            << "another server";
        QTest::newRow("changed") << int(NET_CERT_CHANGED) << "ButtonCancel" << 0
                                 << "Certificate Changed"
                                 << "has changed since you trusted it";
    }

    void certificate_dialog()
    {
        QFETCH(int, problem);
        QFETCH(QString, finish);
        QFETCH(int, trusted);
        NetCertificate certificate{};
        certificate.problem = problem;
        // The reason is the same in each row while the expected wording differs, so the wording
        // has to follow from `problem`.
        strcpy(certificate.reason, "certificate has expired");
        strcpy(certificate.subject, "CN=mail.example.net");
        strcpy(certificate.issuer, "CN=Example CA,O=Example");
        strcpy(certificate.not_before, "2026-01-01 00:00 UTC");
        strcpy(certificate.not_after, "2027-01-01 00:00 UTC");
        // The 64 characters are the hex digits of 32 bytes, the 32 pairs counted at the end.
        memset(certificate.fingerprint, 'a', 64);
        QString title, problem_text, fields;
        // Queued before the dialog opens, because certificate_dialog_ask blocks. The timer fires
        // inside the dialog's own modal loop.
        QTimer::singleShot(0, [&] {
            // qWait handles events between looks, which lets the dialog come up. The search ends
            // after 400 waits of 5 ms, about two seconds.
            for (int i = 0; i < 400 && !QApplication::activeModalWidget(); i++)
                QTest::qWait(5);
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // The texts are copied out before the key or click that ends the dialog, and compared
            // once the call has returned.
            title = dialog->windowTitle();
            problem_text = dialog->findChild<QLabel *>("LabelProblem")->text();
            // A bar after each text lets one comparison check the four values, their order and
            // where each one ends.
            for (const char *name :
                 {"LabelSubject", "LabelIssuer", "LabelValidity", "LabelFingerprint"})
                fields += dialog->findChild<QLabel *>(name)->text() + "|";
            if (finish == "Escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->findChild<QPushButton *>(finish)->click();
        });
        QCOMPARE(certificate_dialog_ask("mail.example.net", &certificate), trusted);
        QTEST(title, "title");
        QFETCH(QString, says);
        QVERIFY2(problem_text.contains(says), qPrintable(problem_text));
        // The host asked for must appear in the text, except in the mismatch row, where its
        // absence is accepted.
        QVERIFY(problem_text.contains("mail.example.net") || problem == NET_CERT_NAME_MISMATCH);
        const QString pairs = FingerprintText(certificate.fingerprint);
        QCOMPARE(fields, QStringLiteral("CN=mail.example.net|CN=Example CA,O=Example|"
                                        "from 2026-01-01 00:00 UTC to 2027-01-01 00:00 UTC|") +
                             pairs + "|");
        // Each line of 16 pairs has 15 colons, which makes 30, and the line break stands where the
        // colon between the lines would be.
        QCOMPARE(pairs.count(':'), 30); // 32 pairs, in two lines of 16
        QCOMPARE(pairs.count('\n'), 1);
    }

    void viewer_form()
    {
        TFViewMsg viewer;
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QCOMPARE(viewer.windowTitle(), QString("View Message"));
        QCOMPARE(viewer.size(), QSize(560, 360));
        // The memo fills the window above the panel of the views and OK.
        const QRect panel = part<QFrame>(&viewer, "Panel1")->geometry();
        const QRect memo = part<QPlainTextEdit>(&viewer, "MMsg")->geometry();
        // The memo's height equals the panel's top, so the two meet with no gap and no overlap.
        QCOMPARE(memo, QRect(0, 0, 560, panel.top()));
        // QRect counts its last pixel as inside, so a window of 560 by 360 ends at (559, 359).
        QCOMPARE(panel.bottomRight(), QPoint(559, 359));
        QVERIFY(panel.left() == 0 && panel.height() < 60);
        const QRect raw = part<QRadioButton>(&viewer, "RBRaw")->geometry();
        const QRect ok = part<QPushButton>(&viewer, "Button1")->geometry();
        QVERIFY(part<QRadioButton>(&viewer, "RBReadable")->geometry().right() < raw.left());
        QVERIFY(raw.right() < ok.left());
        // A button narrower than its size hint would cut off its label.
        QVERIFY(ok.width() >= part<QPushButton>(&viewer, "Button1")->sizeHint().width());
        QCOMPARE(part<QPushButton>(&viewer, "Button1")->text(), QString("&OK"));
        QVERIFY(part<QPlainTextEdit>(&viewer, "MMsg")->isReadOnly());
        QCOMPARE(part<QPlainTextEdit>(&viewer, "MMsg")->lineWrapMode(),
                 QPlainTextEdit::WidgetWidth);
    }

    // The memo holds the text's lines byte for byte; a long text can be scrolled to its end.
    void viewer_shows_every_line_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("scrolls");
        // The line end after the dot closes that line and does not add an empty one. The dot
        // itself is shown.
        QTest::newRow("headers only") << QByteArray(".\r\n") << "." << false;
        QTest::newRow("two lines") << QByteArray("a b\r\n\r\n.\r\n") << "a b\n\n." << false;
        // A lone LF and a lone CR each end a line, just as CR LF does.
        QTest::newRow("bare line ends") << QByteArray("x\ny\rz\r\n") << "x\ny\nz" << false;
        // Each byte becomes the Latin-1 character of the same value, so 0xE9 is shown as one
        // letter, and the tags stay visible as text.
        QTest::newRow("8-bit and markup bytes")
            << QByteArray("caf\xe9 <b>%s</b>\r\n") << QString::fromLatin1("caf\xe9 <b>%s</b>")
            << false;
        QByteArray many;
        QString many_shown;
        for (int i = 1; i <= 60; i++) {
            many += "line " + QByteArray::number(i) + "\r\n";
            many_shown += "line " + QString::number(i) + (i < 60 ? "\n" : "");
        }
        QTest::newRow("more lines than the window") << many << many_shown << true;
        QTest::newRow("null text") << QByteArray() << "" << false;
    }

    void viewer_shows_every_line()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        QFETCH(bool, scrolls);
        TFViewMsg viewer;
        QString seen;
        bool bar_visible = false;
        int bar_maximum = 0;
        // Set up before show_message_text, which does not return until the viewer is closed.
        when_shown(&viewer, [&] {
            seen = part<QPlainTextEdit>(&viewer, "MMsg")->toPlainText();
            QScrollBar *bar = part<QPlainTextEdit>(&viewer, "MMsg")->verticalScrollBar();
            // Read while the viewer is still up, as the children of a hidden window do not count
            // as visible.
            bar_visible = bar->isVisible();
            bar_maximum = bar->maximum();
            part<QPushButton>(&viewer, "Button1")->click();
        });
        // constData() of a null QByteArray points to an empty string, so the null pointer has to
        // be passed explicitly to test that case.
        show_message_text(&viewer, text.isNull() ? nullptr : text.constData());
        QCOMPARE(seen, shown);
        QCOMPARE(bar_visible, scrolls);
        // A maximum of 0 means that there is nothing to scroll to, so it must agree with the bar
        // being hidden.
        QCOMPARE(bar_maximum > 0, scrolls);
    }

    // Enter and Escape in the memo are the memo handler's (MMsgKeyDown closes, which rejects);
    // the dialog's default button never sees them. OK accepts.
    void viewer_closes_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter in the memo") << int(Qt::Key_Return) << int(QDialog::Rejected);
        QTest::newRow("keypad Enter in the memo") << int(Qt::Key_Enter) << int(QDialog::Rejected);
        QTest::newRow("Escape in the memo") << int(Qt::Key_Escape) << int(QDialog::Rejected);
        // A key of 0 stands for clicking the OK button.
        QTest::newRow("OK button") << 0 << int(QDialog::Accepted);
    }

    void viewer_closes()
    {
        QFETCH(int, key);
        TFViewMsg viewer;
        bool acted = false;
        when_shown(&viewer, [&] {
            acted = true;
            if (key)
                QTest::keyClick(part<QPlainTextEdit>(&viewer, "MMsg"), Qt::Key(key));
            else
                QTest::mouseClick(part<QPushButton>(&viewer, "Button1"), Qt::LeftButton);
        });
        // A dialog that did not close would keep the modal loop running: end it after a bound
        // so the failure shows instead of a hang.
        QTimer::singleShot(4000, &viewer, [&] { viewer.done(99); });
        show_message_text(&viewer, "some\r\ntext\r\n.\r\n");
        // Shows that the viewer was closed by the key or the click and not by something earlier.
        QVERIFY(acted);
        QTEST(viewer.result(), "result");
        QVERIFY(!viewer.isVisible());
    }

    // Other keys do not close the viewer.
    void viewer_stays_for_other_keys()
    {
        TFViewMsg viewer;
        bool still_up = false;
        when_shown(&viewer, [&] {
            QTest::keyClick(part<QPlainTextEdit>(&viewer, "MMsg"), Qt::Key_Down);
            QTest::keyClick(part<QPlainTextEdit>(&viewer, "MMsg"), Qt::Key_A);
            // Recorded before the click on OK, which is what ends the modal loop here.
            still_up = viewer.isVisible();
            part<QPushButton>(&viewer, "Button1")->click();
        });
        show_message_text(&viewer, "text\r\n.\r\n");
        QVERIFY(still_up);
    }
};

// Supplies main() with a QApplication, which the widgets need before the first of them is built.
QTEST_MAIN(FormsTest)
#include "forms_test.moc"
