// TTFPro: the modal progress window of a running job, with its Cancel button. Its two labels
// are 16 pixels high, not 13, so that the descenders of the desktop font are not cut off.
//
// run_job (jobs/job_control.h) creates one per job and makes it the current progress window.
// Once the window is shown the worker runs (FormActivate); when the worker returns the window
// closes itself. While the worker runs, neither the close box nor Escape closes the window:
// Escape presses Cancel, which asks first (on_cancel), and the close box is ignored.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include "jobs/job_control.h"

// The shortest time between two showings of a count in the progress window.
constexpr int PROGRESS_PAINT_MS = 100;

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

    bool running = true;             // the job is to go on; cleared by the worker's end or Cancel
    JobFunction worker = nullptr;    // the job's body
    JobFunction on_cancel = nullptr; // asked when Cancel is clicked
    void *job_data = nullptr;        // the job's parameter block
    int32_t job_result = 0;          // what worker returned

    // Runs the worker once (first showing), then closes the window.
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

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  public slots:
    void reject() override;

  private:
    void ShowPendingProgress();

    QTimer progress_timer_;      // shows the waiting count when the interval is over
    QElapsedTimer progress_age_; // since the count was last shown; invalid before the first
    QString pending_status_;
    int pending_per_mille_ = 0;
    bool activated_ = false;   // FormActivate has been queued
    bool worker_done_ = false; // the worker has returned; the window may close
};

// The current progress window, or null when no job runs.
[[nodiscard]] QWidget *job_window_handle();

// Handles one batch of the thread's pending events (posted events, timers, window-system and
// socket events), without waiting. `window` is accepted for the calling form of the job hook
// and not needed by Qt, whose dialogs take their keys through ordinary event delivery. Returns
// non-zero if any event was handled.
int pump_one_message(QWidget *window);
