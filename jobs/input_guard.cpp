// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/input_guard.h"

#include <QApplication>
#include <QEvent>

namespace {

// Input that makes a program do something; what a modal window keeps from the others.
bool is_user_action(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

JobInputGuard::JobInputGuard() : outer_modal_(QApplication::activeModalWidget())
{
    qApp->installEventFilter(this);
}

JobInputGuard::~JobInputGuard()
{
    qApp->removeEventFilter(this);
}

bool JobInputGuard::eventFilter(QObject *, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool action = is_user_action(type);
    // A close that the program asks for itself (a dialog that is done) is not the user's.
    const bool user_close = type == QEvent::Close && event->spontaneous();
    if (!action && !user_close)
        return false;
    // A window that came up during the job is modal: Qt keeps the input where it belongs.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != outer_modal_)
        return false;
    if (user_close)
        event->ignore();
    return true;
}
