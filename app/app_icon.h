// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, as every window shows it (QApplication::setWindowIcon).
#pragma once

#include <QIcon>

// The icon in every size the build rendered from app/icons/varnok-checker.svg (16 to 256
// pixels), so no image plug-in is needed to show it. Needs a QGuiApplication.
[[nodiscard]] QIcon ApplicationIcon();
