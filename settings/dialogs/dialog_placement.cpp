// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/dialogs/dialog_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// Centres a window by its whole frame, title bar included, within the screen area that panels
// leave free, and does not move it when no screen exists.
void CenterOnScreen(QWidget *window)
{
    if (window == nullptr)
        return;
    QScreen *screen = window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
