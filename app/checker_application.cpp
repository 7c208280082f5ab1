// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/checker_application.h"

#include <new>
#include <unistd.h>

// Catches std::bad_alloc around Qt's own delivery, before it can unwind into the event loop.
bool CheckerApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
        // More events can fail before the loop returns; the message is written for the first
        // alone.
        if (!OutOfMemory) {
            // stdio may itself need memory; write(2) does not.
            static const char said[] = "varnok-checker: out of memory\n";
            (void)!write(STDERR_FILENO, said, sizeof said - 1);
        }
        OutOfMemory = true;
        QCoreApplication::exit(1);
        return false;
    }
}
