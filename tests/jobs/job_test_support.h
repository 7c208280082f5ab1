// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the job tests: a recorder that answers the message boxes, a poller that looks at
// the progress window while a job runs, and the POP3 log-in of the scripted server.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "jobs/progress_window.h"
#include "tests/support/script_server.h"
#include "win/message_box.h"

// Runs `call` on the window's thread and waits for it: for a job's worker, which runs on a
// thread of its own, to look at or act on the windows as the user would.
inline void on_window_thread(const std::function<void()> &call)
{
    QMetaObject::invokeMethod(qApp, call, Qt::BlockingQueuedConnection);
}

// The form's component `name` (its objectName), or null.
template <class T>
T *part(QWidget *form, const char *name)
{
    return form->findChild<T *>(QString::fromLatin1(name));
}

// One message box as the seam saw it.
struct SeenBox
{
    uint16_t flags;
    std::string caption;
    std::string text;
    bool progress_window_up; // a progress window was shown at that moment
    std::string detail;      // the detail paragraph of a warning box, else empty
};

// Answers every box (questions with `answer`, information boxes with OK) and records them.
class BoxRecorder
{
  public:
    explicit BoxRecorder(int answer = IDYES) : answer_(answer)
    {
        SetMessageBoxAnswer(&BoxRecorder::answer, this);
    }
    ~BoxRecorder()
    {
        SetMessageBoxAnswer(nullptr, nullptr);
    }
    std::vector<SeenBox> boxes;

  private:
    static int answer(uint16_t flags, const char *caption, const char *text, void *context)
    {
        auto *self = static_cast<BoxRecorder *>(context);
        QWidget *window = job_window_handle();
        self->boxes.push_back(
            {flags, caption, text, window && window->isVisible(), MessageBoxDetail()});
        return (flags & 0x0f) == MB_OK ? IDOK : self->answer_;
    }
    int answer_;
};

// Calls `look` with the current progress window every few milliseconds while one is up, from
// inside the job's own event handling. Stops when destroyed.
class WindowPoller
{
  public:
    explicit WindowPoller(std::function<void(TTFPro *)> look) : look_(std::move(look))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto *window = static_cast<TTFPro *>(job_window_handle()))
                look_(window);
        });
        timer_.start(5);
    }

  private:
    std::function<void(TTFPro *)> look_;
    QTimer timer_;
};

// A CAPA reply without PIPELINING (nor UIDL, so a listing is LIST and TOP alone): the client
// then speaks one command at a time.
const char NO_PIPELINING_CAPA[] = "+OK\r\nUSER\r\nTOP\r\n.\r\n";

// The greeting, CAPA without PIPELINING and a successful USER and PASS on the scripted server.
inline ScriptServer &script_login(ScriptServer &server)
{
    return server.send("+OK ready\r\n")
        .expect_line()
        .send(NO_PIPELINING_CAPA)
        .expect_line()
        .send("+OK user\r\n")
        .expect_line()
        .send("+OK logged in\r\n");
}

// The status line and text of a TOP reply for a message with these fields and body lines.
inline std::string top_reply_of(const std::string &from, const std::string &subject,
                                const std::string &body = "")
{
    return "+OK\r\nFrom: " + from + "\r\nSubject: " + subject +
           "\r\nDate: Tue, 15 Nov 1994 08:12:31 GMT\r\n\r\n" + body + ".\r\n";
}
