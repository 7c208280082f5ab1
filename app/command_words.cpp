// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_words.h"

#include <QCoreApplication>
#include <glib.h>

// Hands the UTF-8 form of the command to GLib and copies the resulting words into Qt strings, so
// both the word array and a GError are freed here. `words` is emptied first and stays empty on
// failure; `error` is written only on failure.
bool SplitCommandWords(const QString &command, QStringList *words, QString *error)
{
    words->clear();
    gint count = 0;
    gchar **argv = nullptr;
    GError *failure = nullptr;
    const QByteArray text = command.toUtf8();
    if (!g_shell_parse_argv(text.constData(), &count, &argv, &failure)) {
        // GLib's own words for an empty command or an open quote.
        *error = failure != nullptr && failure->code != G_SHELL_ERROR_EMPTY_STRING
                     ? QString::fromUtf8(failure->message)
                     : QCoreApplication::translate("CommandWords", "the command is empty");
        if (failure != nullptr)
            g_error_free(failure);
        return false;
    }
    for (gint i = 0; i < count; i++)
        words->append(QString::fromUtf8(argv[i]));
    g_strfreev(argv);
    return true;
}
