#include "jobs/progress_window.h"

#include "ui_TFPro.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <vector>

#include "base/texts.h"
#include "jobs/input_guard.h"
#include "net/blocking_hook.h"
#include "net/pop3_link.h"
#include "win/message_box.h"
#include "win/text_convert.h"

namespace {

// The window of the running job; set by run_job for the length of the job.
TTFPro *CurrentJob = nullptr;
// How long the jobs to come run before their window appears.
int ShowDelayMs = PROGRESS_SHOW_DELAY_MS;
// A count is shown as the stage text: the sending stage leaves it in place.
bool CountShown = false;
// The receiver of rows added while a listing runs.
JobRowsFn RowsSink = nullptr;
void *RowsContext = nullptr;

// `value` with its thousands grouped by commas, into `out` (room for 32 bytes).
void group_thousands(long value, char *out)
{
    char digits[24];
    int n = snprintf(digits, sizeof digits, "%ld", value < 0 ? -value : value);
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
    if (show_delay_ms <= 0)
        show();
    else
        show_timer_.start(show_delay_ms);
    // The worker's waits handle the events meanwhile: the delay ends in one of them.
    FormActivate();
    show_timer_.stop();
}

void TTFPro::FormActivate()
{
    running = true;
    if (worker)
        job_result = worker(job_data);
    running = false;
    worker_done_ = true;
    FormPaint();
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
    CountShown = false;
    window.Run(ShowDelayMs);
    CurrentJob = nullptr;
    CountShown = false;
    return window.job_result;
}

int job_set_show_delay(int delay_ms)
{
    const int before = ShowDelayMs;
    ShowDelayMs = delay_ms > 0 ? delay_ms : 0;
    return before;
}

bool job_running()
{
    return CurrentJob ? CurrentJob->running : true;
}

QWidget *job_window_handle()
{
    return CurrentJob;
}

void job_abort()
{
    if (!CurrentJob)
        return;
    CurrentJob->running = false;
    if (net_is_blocking())
        net_cancel_blocking_call();
}

namespace {

// A printf-style text cut to JOB_TEXT_SIZE - 1 characters, as the window shows it.
QString format_job_text(const char *format, va_list args)
{
    char text[JOB_TEXT_SIZE];
    if (vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    return from_bytes(text);
}

} // namespace

void job_set_title(const char *format, ...)
{
    if (!CurrentJob)
        return;
    va_list args;
    va_start(args, format);
    CurrentJob->setWindowTitle(format_job_text(format, args));
    va_end(args);
}

void job_set_status(const char *format, ...)
{
    if (!CurrentJob)
        return;
    va_list args;
    va_start(args, format);
    CurrentJob->DropProgress();
    CurrentJob->ui->Label1->setText(format_job_text(format, args));
    va_end(args);
}

void job_set_detail(const char *text)
{
    if (!CurrentJob)
        return;
    CurrentJob->ui->Label2->setText(from_bytes(text));
}

void job_set_progress(const char *verb, long done, long total)
{
    if (!CurrentJob)
        return;
    char done_text[32];
    char total_text[32];
    group_thousands(done, done_text);
    group_thousands(total, total_text);
    char status[JOB_TEXT_SIZE];
    snprintf(status, sizeof status, "%s %s of %s", verb, done_text, total_text);
    CountShown = true;
    // The bar counts in per mille, so any count fits its int range.
    const int per_mille = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
    CurrentJob->ShowProgress(from_bytes(status), per_mille);
}

void job_set_rows_sink(JobRowsFn sink, void *context)
{
    RowsSink = sink;
    RowsContext = context;
}

void job_rows_arrived()
{
    if (RowsSink)
        RowsSink(RowsContext);
}

int job_progress(Pop3Link *link)
{
    switch (link->stage) {
    case STAGE_RESOLVING:
        job_set_status("Resolving name '%s'", link->text);
        break;
    case STAGE_CONNECTING:
        job_set_status("Connecting");
        break;
    case STAGE_CONNECTED:
        job_set_status("Connected to '%s' port %d", link->text, static_cast<int>(link->port));
        break;
    case STAGE_SENDING:
        if (!CountShown)
            job_set_status("Sending resquest");
        job_set_detail(link->text);
        break;
    default:
        break;
    }
    return 1;
}

int32_t confirm_cancel(void *)
{
    if (AskMessage(MB_YESNO | MB_ICONQUESTION, ProgramTitle, "%s", text_of(TEXT_CANCEL_QUESTION)) ==
        IDYES) {
        if (net_is_blocking())
            net_cancel_blocking_call();
        return 1;
    }
    return 0;
}

int pump_one_message(QWidget *)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return 0;
    return dispatcher->processEvents(QEventLoop::AllEvents) ? 1 : 0;
}

int job_blocking_hook()
{
    return pump_one_message(job_window_handle());
}

void job_pump_pending()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

namespace {

// What one level of waiting keeps for the job's life: its event loop and its three notifiers
// (the socket for reading, for writing, the cancel descriptor). Made once per nesting depth
// and re-armed at every wait, so a wait costs a few enable calls, not a loop and three
// notifiers built and torn down.
struct WaitSlot
{
    QEventLoop loop;
    QSocketNotifier read{QSocketNotifier::Read};
    QSocketNotifier write{QSocketNotifier::Write};
    QSocketNotifier cancel{QSocketNotifier::Read};

    WaitSlot()
    {
        for (QSocketNotifier *notifier : {&read, &write, &cancel})
            QObject::connect(notifier, &QSocketNotifier::activated, &loop, [this] {
                // The first ready descriptor ends the wait. The notifiers go quiet at once:
                // when the wait cannot return yet because a nested loop runs (the cancel
                // question is open), a notifier left enabled would fire again at every pass
                // of that loop, as the descriptor stays ready.
                quiet();
                loop.quit();
            });
    }

    void quiet()
    {
        for (QSocketNotifier *notifier : {&read, &write, &cancel})
            notifier->setEnabled(false);
    }
};

// The wait slots of the thread, one per nesting depth in use so far, and the depth of the wait
// now running (0: none). Slot d serves the waits at depth d + 1.
thread_local std::vector<std::unique_ptr<WaitSlot>> WaitSlots;
thread_local size_t WaitDepth = 0;

// Points `notifier` (quiet) at `fd` and enables it.
void arm(QSocketNotifier &notifier, int fd)
{
    if (notifier.socket() != fd)
        notifier.setSocket(fd);
    notifier.setEnabled(true);
}

} // namespace

void job_blocking_wait(int fd, int events, int cancel_fd, void *)
{
    if (!QCoreApplication::instance()) {
        // No event loop to service: just sleep until something is ready.
        pollfd fds[2] = {{fd, 0, 0}, {cancel_fd, POLLIN, 0}};
        if (events & NET_WAIT_READ)
            fds[0].events |= POLLIN;
        if (events & NET_WAIT_WRITE)
            fds[0].events |= POLLOUT;
        (void)poll(fds, cancel_fd >= 0 ? 2 : 1, -1);
        return;
    }
    if (WaitSlots.size() <= WaitDepth)
        WaitSlots.push_back(std::make_unique<WaitSlot>());
    WaitSlot &slot = *WaitSlots[WaitDepth];
    if (events & NET_WAIT_READ)
        arm(slot.read, fd);
    if (events & NET_WAIT_WRITE)
        arm(slot.write, fd);
    if (cancel_fd >= 0)
        arm(slot.cancel, cancel_fd);
    WaitDepth++;
    slot.loop.exec();
    WaitDepth--;
    // The loop may also have ended without a notifier (the application quits).
    slot.quiet();
}

void job_hook()
{
    const BlockingHook hook = {job_blocking_wait, nullptr};
    (void)net_set_blocking_hook(&hook);
}

void job_unhook()
{
    net_unhook_blocking_hook();
    // The job is over: its wait slots go with it (never while a wait of the thread runs).
    if (WaitDepth == 0)
        WaitSlots.clear();
}
