// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/foreign_text.h"

#include <QLabel>

QString ForeignToolTip(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // pre-wrap rather than pre: a long subject still wraps at the tooltip's width.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QString ForeignMarkup(const QString &text)
{
    return text.toHtmlEscaped();
}

void SetForeignText(QLabel *label, const QString &text)
{
    if (label == nullptr)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void MakeLabelsPlain(QWidget *widget)
{
    if (widget == nullptr)
        return;
    for (QLabel *label : widget->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
}
