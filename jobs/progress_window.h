// SPDX-License-Identifier: GPL-3.0-or-later
// TTFPro: the modal progress window of a running job, with its Cancel button. Its two labels
// are 16 pixels high, not 13, so that the descenders of the desktop font are not cut off.
//
// run_job (jobs/job_control.h) creates one per job, makes it the current progress window and
// runs the worker on the job thread (FormActivate) while the window's thread serves the
// user interface; when the worker returns the window closes itself. The window appears only
// once the job has run for the show delay: most listings end sooner, and a window that flashes
// up and away tells the user nothing. Until then a JobInputGuard keeps the user's input from
// the other windows, as the modal window does once it is up. A question the worker asks (a
// certificate to trust) hides the window and holds back its showing until it is answered, so
// the window never covers it. While the worker runs, neither the close box nor Escape closes
// the window: Escape presses Cancel, which asks first (on_cancel), and the close box is
// ignored.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>

#include "jobs/job_control.h"

// The shortest time between two showings of a count in the progress window.
constexpr int PROGRESS_PAINT_MS = 100;

// How long a job runs before its progress window appears.
constexpr int PROGRESS_SHOW_DELAY_MS = 500;

// Sets the show delay of the jobs to come (0: the window is up before the worker starts);
// returns the one it replaces.
int job_set_show_delay(int delay_ms);

struct NetWaiter;

namespace Ui {
class TFPro;
}

class TTFPro : public QDialog
{
    Q_OBJECT

  public:
    explicit TTFPro(QWidget *parent = nullptr);
    ~TTFPro() override;

    Ui::TFPro *ui; // BCancel, Label1, ProgressBar1, Label2

    // The job is to go on; cleared by the worker's end or Cancel. Read by the worker's thread.
    std::atomic<bool> running{true};
    JobFunction worker = nullptr;    // the job's body
    JobFunction on_cancel = nullptr; // asked when Cancel is clicked
    void *job_data = nullptr;        // the job's parameter block
    int32_t job_result = 0;          // what worker returned

    // Runs the job: arms the showing after `show_delay_ms` (at once for 0), runs the worker
    // and closes the window. The caller has made this the current progress window.
    void Run(int show_delay_ms);
    // Runs the worker once on the job thread, serving the events meanwhile, then closes
    // the window.
    void FormActivate();
    // Closes the window once the worker has returned; before that it does nothing.
    void FormPaint();
    // Asks on_cancel (if set) and clears `running` when the job is to stop.
    void BCancelClick();

    // Shows `status` and `per_mille` in Label1 and the bar, at most once per
    // PROGRESS_PAINT_MS: a count that comes sooner waits in the window and is shown when the
    // interval is over (the last one wins). Each showing repaints the bar at once, so a
    // listing that hears of progress at every wait would otherwise paint at every wait.
    void ShowProgress(const QString &status, int per_mille);
    // Forgets a count that waits to be shown (a stage text replaces it).
    void DropProgress();
    // Widens the window so that the frame can show its whole title.
    void FitTitle();
    // Stops the job without asking: clears `running` and ends the worker's socket waits, the
    // one in progress and every later one. Callable from any thread.
    void Stop();
    // The worker's certificate question, asked on the window's thread with the window hidden;
    // its showing is armed anew afterwards while the job goes on. 1 to trust.
    int AskTrust(const char *host, const NetCertificate *certificate);

  protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

  public slots:
    void reject() override;

  private:
    void ShowPendingProgress();
    void WorkerDone(int32_t result);

    int show_delay_ms_ = 0;
    QEventLoop loop_;             // the job's one event loop, while the worker runs
    std::mutex waiter_lock_;      // guards waiter_, which the worker's thread sets and clears
    NetWaiter *waiter_ = nullptr; // the worker thread's socket waits, while it runs
    QTimer show_timer_;           // shows the window once the job has run for the delay
    QTimer progress_timer_;       // shows the waiting count when the interval is over
    QElapsedTimer progress_age_;  // since the count was last shown; invalid before the first
    QString pending_status_;
    int pending_per_mille_ = 0;
    bool worker_done_ = false; // the worker has returned; the window may close
};

// Calls `then` on `context`'s thread once no job runs (at once when none does), looking again
// every few milliseconds; nothing when `context` is gone by then.
void job_when_idle(QObject *context, std::function<void()> then);

// The current progress window, or null when no job runs.
[[nodiscard]] QWidget *job_window_handle();
