// SPDX-License-Identifier: GPL-3.0-or-later
// Placement of the Options dialog and the account editor, which open centred on the screen.
#pragma once

class QWidget;

// Moves `window` so that its frame is centred on the available area of the screen it is on
// (the primary screen when it has none yet). A null window is left alone.
void CenterOnScreen(QWidget *window);
