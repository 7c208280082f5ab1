// SPDX-License-Identifier: GPL-3.0-or-later
// Foreign text: words the program did not write (a server's reply, a message's sender or
// subject, a certificate's names, an account's description from the settings file), shown as
// the characters they are and never read as markup.
//
// Qt guesses. A QLabel, a message box, a tooltip or a tray balloon in Qt::AutoText reads a text
// as rich text when Qt::mightBeRichText says so, and rich text loads what it names: an <img>
// whose file: URL names /dev/zero reads that device until memory runs out, a named pipe hangs
// the program. So a widget that has a text format gets Qt::PlainText, and a place without one
// (a tooltip) gets the text escaped inside a paragraph that keeps its blanks and line breaks.
#pragma once

#include <QString>

class QLabel;
class QWidget;

// `text` as rich text that shows exactly its characters, blanks and line breaks included:
// escaped, in a paragraph with white-space: pre-wrap. Qt always reads the result as rich
// text, and no tag of `text` survives in it, so nothing is loaded. An empty text gives ""
// (no tooltip at all).
[[nodiscard]] QString ForeignToolTip(const QString &text);

// `text` for a notification server that reads markup (body-markup): & < > " as entities.
[[nodiscard]] QString ForeignMarkup(const QString &text);

// Shows `text` on `label` as plain text. A null label is left alone.
void SetForeignText(QLabel *label, const QString &text);

// Makes every label inside `widget` show its text as plain text: for Qt's own dialogs and
// balloons, whose labels the program does not make. A null widget is left alone.
void MakeLabelsPlain(QWidget *widget);
