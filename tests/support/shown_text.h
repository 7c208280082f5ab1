// SPDX-License-Identifier: GPL-3.0-or-later
// What a rich text shows a person, and what it would load: for tests of places where Qt reads
// a text as rich text (tooltips). Header only, Qt; the window-layer tests include it.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>

// A document that records every resource (image, style sheet) its layout asks for, and loads
// none of them.
class RecordingDocument : public QTextDocument
{
  public:
    QStringList asked;

  protected:
    QVariant loadResource(int, const QUrl &name) override
    {
        asked << name.toString();
        return QVariant();
    }
};

// What `text` shows when Qt reads it as its tooltip does (rich text when Qt::mightBeRichText
// says so, else plain), and into *asked every resource laying it out asks for.
inline QString ShownText(const QString &text, QStringList *asked = nullptr)
{
    RecordingDocument document;
    if (Qt::mightBeRichText(text))
        document.setHtml(text);
    else
        document.setPlainText(text);
    document.setTextWidth(400);
    (void)document.documentLayout()->documentSize(); // lays it out: images are asked for here
    if (asked != nullptr)
        *asked = document.asked;
    return document.toPlainText();
}
