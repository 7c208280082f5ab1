// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_icon.h"

#include <QDirIterator>

// Gathers the PNG files found at any depth of the icon resource folder into one QIcon, null
// without any.
QIcon ApplicationIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/appicon/hicolor"), QDirIterator::Subdirectories);
    while (sizes.hasNext()) {
        QString path = sizes.next();
        if (path.endsWith(QLatin1String(".png")))
            icon.addFile(path);
    }
    return icon;
}
