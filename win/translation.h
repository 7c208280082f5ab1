// SPDX-License-Identifier: GPL-3.0-or-later
// The program's translations: Qt Linguist catalogues (translations/*.ts, built to .qm files in a
// "translations" folder beside the program or in the install's data folder), chosen by the
// locale the environment names (LC_ALL, LC_MESSAGES, LANG). English needs no catalogue.
//
// The logic layer knows no Qt and speaks English; its texts, and those of the text table, are
// translated here at display under the context "Texts", by their English wording.
#pragma once

#include <QByteArray>
#include <QString>

class QCoreApplication;

// Loads Qt's own catalogue and the program's for the environment's locale and installs them
// in `app`. Call it before the first window is made (forms translate as they are set up).
// Returns whether the program's catalogue was found; English gives true.
bool InstallTranslations(QCoreApplication *app);

// The text `english` in the user's language (itself where there is no translation).
[[nodiscard]] QString ShownText(const char *english);

// The text `english` in the user's language as UTF-8, held in `*keep`; `english` itself, bytes
// unchanged, where there is no translation.
[[nodiscard]] const char *ShownBytes(const char *english, QByteArray *keep);

// A date of the message list ("5 Mar 1999 - 9:5:7", `month` 1 to 12) with its month's name
// in the user's language ("5 Mär 1999 - 9:5:7"); all else keeps its form.
[[nodiscard]] QString ShownListDate(const char *date_text, int month);

// The printf format `format` in the user's language, held in `*keep`; `format` itself when the
// translation's conversions (kind and order, "%%" aside) differ from the original's, so that a
// faulty catalogue can never make vsnprintf read arguments that are not there.
[[nodiscard]] const char *ShownFormat(const char *format, QByteArray *keep);

// The conversions of a printf format in order, each as its length modifiers and its letter
// ("d", "ld", "s"); "%%" gives none.
[[nodiscard]] QByteArray FormatConversions(const char *format);
