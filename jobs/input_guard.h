// SPDX-License-Identifier: GPL-3.0-or-later
// JobInputGuard: keeps the user's input away from the program's windows while a job runs and
// its progress window has not appeared yet.
//
// A job runs on the GUI thread: its waits handle events, so a click on the main window would
// start a second operation inside the first. Once the modal progress window is up, Qt's modality
// keeps such input out. Before that (a job shows its window only after a short delay), the
// guard does the same: clicks, keys, wheel turns, shortcuts and drops are dropped, and a close
// asked by the window system is refused. Windows that appear during the job (a question, the
// certificate dialog, the progress window itself) are modal and take their input as usual.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class JobInputGuard : public QObject
{
  public:
    // Watches every event of the application from now until the guard is destroyed.
    JobInputGuard();
    ~JobInputGuard() override;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // The modal window that was up when the job began (a dialog that started it), if any:
    // it does not make the job's own input safe.
    QPointer<QWidget> outer_modal_;
};
