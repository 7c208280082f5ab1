// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/progress_window.h"

#include "ui_TFPro.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <new>

#include "base/alloc.h"
#include "base/texts.h"
#include "jobs/input_guard.h"
#include "jobs/job_thread.h"
#include "net/blocking_hook.h"
#include "win/message_box.h"
#include "win/text_convert.h"
#include "win/translation.h"

namespace {

// The window of the running job; set by run_job for the length of the job.
TTFPro *CurrentJob = nullptr;
// How long the jobs to come run before their window appears.
int ShowDelayMs = PROGRESS_SHOW_DELAY_MS;
// The receiver of rows added while a listing runs.
JobRowsFn RowsSink = nullptr;
void *RowsContext = nullptr;

// `value` with its thousands grouped by commas, into `out` (room for 32 bytes).
void group_thousands(long value, char *out)
{
    char digits[24];
    // The magnitude as unsigned: negating the most negative long would overflow.
    const unsigned long magnitude =
        value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    int n = snprintf(digits, sizeof digits, "%lu", magnitude);
    int o = 0;
    if (value < 0)
        out[o++] = '-';
    for (int i = 0; i < n; i++) {
        if (i > 0 && (n - i) % 3 == 0)
            out[o++] = ',';
        out[o++] = digits[i];
    }
    out[o] = '\0';
}

QString from_bytes(const char *text)
{
    return TextFromBytes(text);
}

// A text of the logic layer in the user's language; untranslated, its bytes as they came
// (a server's or a host's name need not be UTF-8).
QString shown_or_bytes(const char *text)
{
    const QString shown = ShownText(text);
    return shown == QString::fromUtf8(text) ? from_bytes(text) : shown;
}

// The logic layer's words for its stages and counts, for the translations; the window shows
// them in the user's language (win/translation.h); the formats of texts with names and numbers
// are translated before the names and numbers go in.
[[maybe_unused]] const char *const STAGE_WORDS[] = {
    QT_TRANSLATE_NOOP("Texts", "Connecting"),
    QT_TRANSLATE_NOOP("Texts", "Sending resquest"),
    QT_TRANSLATE_NOOP("Texts", "Resolving name '%s'"),
    QT_TRANSLATE_NOOP("Texts", "Connected to '%s' port %d"),
    QT_TRANSLATE_NOOP("Texts", "Running the password command"),
    QT_TRANSLATE_NOOP("Texts", "Listing"),
    QT_TRANSLATE_NOOP("Texts", "Deleting"),
    QT_TRANSLATE_NOOP("Texts", "%1 %2 of %3")};

// The job's session events: what the worker's thread reports goes to the window on its own
// thread; rows and questions wait there for the window's answer. The texts are kept as they
// stand and the window takes them in one go: a burst of commands wakes the window's thread
// once, not once for each text.
class WindowEvents final : public SessionEvents
{
  public:
    explicit WindowEvents(TTFPro *window) : window_(window) {}

    bool running() const override
    {
        return window_->running;
    }

    void title(const char *text) override
    {
        change([&](Texts &t) {
            t.title = ShownText(text);
            t.has_title = true;
        });
    }

    void status(const char *text) override
    {
        change([&](Texts &t) {
            t.status = shown_or_bytes(text);
            t.has_status = true;
            t.has_progress = false; // a stage text replaces a count not yet shown
        });
    }

    void wording(const char *format, char *out, size_t size) override
    {
        QByteArray keep;
        snprintf(out, size, "%s", ShownFormat(format, &keep));
    }

    void detail(const char *text) override
    {
        change([&](Texts &t) {
            t.detail = from_bytes(text);
            t.has_detail = true;
        });
    }

    void progress(const char *verb, long done, long total) override
    {
        char done_text[32];
        char total_text[32];
        group_thousands(done, done_text);
        group_thousands(total, total_text);
        const QString status =
            ShownText("%1 %2 of %3")
                .arg(ShownText(verb), QLatin1String(done_text), QLatin1String(total_text));
        // The bar counts in per mille, so any count fits its int range.
        const int per_mille =
            total > 0 && done >= 0 && done <= total ? static_cast<int>(done * 1000 / total) : 0;
        change([&](Texts &t) {
            t.progress = status;
            t.per_mille = per_mille;
            t.has_progress = true;
        });
    }

    void rows_arrived() override
    {
        wait_for([] {
            if (RowsSink)
                RowsSink(RowsContext);
        });
    }

    bool trust_certificate(const char *host, const NetCertificate *certificate) override
    {
        int trusted = 0;
        wait_for([&] { trusted = window_->AskTrust(host, certificate); });
        return trusted != 0;
    }

  private:
    // The texts reported since the window last took them.
    struct Texts
    {
        QString title, status, detail, progress;
        int per_mille = 0;
        bool has_title = false, has_status = false, has_detail = false, has_progress = false;
    };

    // Changes the texts; the first change since the window took them asks it to take them.
    template <typename Change>
    void change(Change change)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        change(texts_);
        if (asked_)
            return;
        asked_ = true;
        QMetaObject::invokeMethod(
            window_, [this] { show_texts(); }, Qt::QueuedConnection);
    }

    // On the window's thread: shows the texts as they stand, a stage text before a count.
    void show_texts()
    {
        Texts t;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            t = std::move(texts_);
            texts_ = Texts{};
            asked_ = false;
        }
        if (t.has_title)
            window_->setWindowTitle(t.title);
        if (t.has_status) {
            window_->DropProgress();
            window_->ui->Label1->setText(t.status);
        }
        if (t.has_progress)
            window_->ShowProgress(t.progress, t.per_mille);
        if (t.has_detail)
            window_->ui->Label2->setText(t.detail);
    }

    template <typename Call>
    void wait_for(Call call)
    {
        QMetaObject::invokeMethod(window_, std::move(call), Qt::BlockingQueuedConnection);
    }

    TTFPro *window_;
    std::mutex lock_; // guards texts_ and asked_, set on the worker's thread
    Texts texts_;
    bool asked_ = false; // a call of show_texts is on its way
};

} // namespace

TTFPro::TTFPro(QWidget *parent) : QDialog(parent), ui(new Ui::TFPro)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(ui->BCancel, &QPushButton::clicked, this, &TTFPro::BCancelClick);
    setWindowModality(Qt::ApplicationModal);
    show_timer_.setSingleShot(true);
    connect(&show_timer_, &QTimer::timeout, this, [this] { show(); });
    progress_timer_.setSingleShot(true);
    connect(&progress_timer_, &QTimer::timeout, this, &TTFPro::ShowPendingProgress);
}

TTFPro::~TTFPro()
{
    delete ui;
}

void TTFPro::Run(int show_delay_ms)
{
    const JobInputGuard guard;
    show_delay_ms_ = show_delay_ms;
    if (show_delay_ms <= 0)
        show();
    else
        show_timer_.start(show_delay_ms);
    FormActivate();
    show_timer_.stop();
}

void TTFPro::FormActivate()
{
    running = true;
    WindowEvents events(this);
    job_thread_run([this, &events] {
        {
            const std::lock_guard<std::mutex> hold(waiter_lock_);
            waiter_ = net_this_waiter();
            net_resume_waiter(waiter_); // an earlier job's Cancel is over
            if (!running)
                net_stop_waiter(waiter_);
        }
        (void)session_set_events(&events);
        // Memory running out ends the operation, not the program (the listing says so).
        alloc_throw_on_exhaustion(true);
        int32_t result = 0;
        try {
            result = worker ? worker(job_data) : 0;
        } catch (const std::bad_alloc &) {
            result = 0;
        }
        (void)session_set_events(nullptr);
        {
            // The job's waits are over: nothing may stop the next job's.
            const std::lock_guard<std::mutex> hold(waiter_lock_);
            waiter_ = nullptr;
        }
        QMetaObject::invokeMethod(
            this, [this, result] { WorkerDone(result); }, Qt::QueuedConnection);
    });
    // Served until the worker is done, even once the application was told to quit: the
    // worker may be waiting for an answer of this thread.
    while (!worker_done_)
        (void)loop_.processEvents(QEventLoop::WaitForMoreEvents);
}

void TTFPro::WorkerDone(int32_t result)
{
    job_result = result;
    running = false;
    worker_done_ = true;
    FormPaint();
}

void TTFPro::Stop()
{
    running = false;
    const std::lock_guard<std::mutex> hold(waiter_lock_);
    net_stop_waiter(waiter_);
}

int TTFPro::AskTrust(const char *host, const NetCertificate *certificate)
{
    // The question comes first: the window neither covers it nor appears while it is open.
    show_timer_.stop();
    hide();
    const int trusted = certificate_dialog_ask(host, certificate);
    if (running && !worker_done_) {
        if (show_delay_ms_ <= 0)
            show();
        else
            show_timer_.start(show_delay_ms_);
    }
    return trusted;
}

void TTFPro::FormPaint()
{
    if (!running && worker_done_)
        done(QDialog::Accepted);
}

void TTFPro::ShowProgress(const QString &status, int per_mille)
{
    pending_status_ = status;
    pending_per_mille_ = per_mille;
    if (progress_timer_.isActive())
        return;
    const qint64 age = progress_age_.isValid() ? progress_age_.elapsed() : PROGRESS_PAINT_MS;
    if (age >= PROGRESS_PAINT_MS)
        ShowPendingProgress();
    else
        progress_timer_.start(static_cast<int>(PROGRESS_PAINT_MS - age));
}

void TTFPro::DropProgress()
{
    progress_timer_.stop();
}

void TTFPro::ShowPendingProgress()
{
    ui->Label1->setText(pending_status_);
    QProgressBar *bar = ui->ProgressBar1;
    if (bar->maximum() != 1000)
        bar->setRange(0, 1000);
    bar->setValue(pending_per_mille_);
    progress_age_.start();
}

void TTFPro::FitTitle()
{
    // The window manager draws the title in a bold face beside its buttons; the room asked for
    // is the title in this font made bold, and about five line heights for the buttons and
    // the frame's margins.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int wanted = metrics.horizontalAdvance(windowTitle()) + 5 * metrics.height();
    const QMargins margins = layout()->contentsMargins();
    ui->Label1->setMinimumWidth(std::max(0, wanted - margins.left() - margins.right()));
    if (isVisible() && width() < minimumSizeHint().width())
        resize(minimumSizeHint().width(), height());
}

void TTFPro::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::FontChange)
        FitTitle();
    QDialog::changeEvent(event);
}

void TTFPro::BCancelClick()
{
    if (worker_done_)
        return;
    if (on_cancel) {
        if (on_cancel(job_data) != 0)
            running = false;
    } else {
        running = false;
    }
}

void TTFPro::closeEvent(QCloseEvent *event)
{
    // The close box does nothing while the job runs: the window waits for its worker.
    if (worker_done_)
        event->accept();
    else
        event->ignore();
}

void TTFPro::reject()
{
    // Escape presses Cancel, which asks before it stops anything.
    if (worker_done_)
        QDialog::reject();
    else
        BCancelClick();
}

int32_t run_job(JobFunction worker, JobFunction on_cancel, void *job_data)
{
    TTFPro window;
    window.worker = worker;
    window.on_cancel = on_cancel;
    window.job_data = job_data;
    CurrentJob = &window;
    window.Run(ShowDelayMs);
    CurrentJob = nullptr;
    return window.job_result;
}

int job_set_show_delay(int delay_ms)
{
    const int before = ShowDelayMs;
    ShowDelayMs = delay_ms > 0 ? delay_ms : 0;
    return before;
}

bool job_active()
{
    return CurrentJob != nullptr;
}

void job_when_idle(QObject *context, std::function<void()> then)
{
    if (!job_active()) {
        then();
        return;
    }
    QTimer::singleShot(20, context, [context, then = std::move(then)]() mutable {
        job_when_idle(context, std::move(then));
    });
}

QWidget *job_window_handle()
{
    return CurrentJob;
}

void job_abort()
{
    if (CurrentJob)
        CurrentJob->Stop();
}

void job_set_rows_sink(JobRowsFn sink, void *context)
{
    RowsSink = sink;
    RowsContext = context;
}

int32_t confirm_cancel(void *)
{
    if (AskMessage(MB_YESNO | MB_ICONQUESTION, ProgramTitle, "%s", text_of(TEXT_CANCEL_QUESTION)) ==
        IDYES) {
        job_abort();
        return 1;
    }
    return 0;
}
