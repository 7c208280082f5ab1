// SPDX-License-Identifier: GPL-3.0-or-later
// The program's application object: an event whose handling runs out of memory ends the
// program through its normal quitting (the settings are written), with a word on standard error,
// instead of aborting it.
#pragma once

#include <QApplication>

class CheckerApplication : public QApplication
{
  public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override;

    // Memory ran out while an event was handled; the event loop is ending.
    bool OutOfMemory = false;
};
