// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/view_message.h"

#include "ui_FViewMsg.h"

#include <QKeyEvent>

#include "headers/readable_message.h"
#include "session/mailbox_state.h"
#include "session/message_entry.h"
#include "win/text_convert.h"

namespace {

// What the Readable view says in place of a text it cannot show.
constexpr const char NO_LINES_NOTICE[] =
    "No lines of this message's text were fetched. To see the first lines of each message, "
    "raise \"Lines of message to display\" under Options > Preferences (Ctrl+O) and connect "
    "again.";
constexpr const char NO_TEXT_NOTICE[] =
    "No text part begins in the lines fetched. To see more of each message, raise \"Lines of "
    "message to display\" under Options > Preferences (Ctrl+O) and connect again.";

// The memo's lines are the text's lines, so one line break at the very end starts no empty
// line of its own.
QString memo_lines(QString lines)
{
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (lines.endsWith(QLatin1Char('\n')))
        lines.chop(1);
    return lines;
}

QString readable_text(const MessageEntry *entry)
{
    MimeBodyState state = MIME_BODY_TEXT;
    QString text = TextFromUtf8(
        readable_message(entry->from, entry->subject, entry->fields, entry->text, &state));
    if (state == MIME_BODY_NO_LINES)
        text += QLatin1String(NO_LINES_NOTICE);
    else if (state == MIME_BODY_NO_TEXT)
        text += QLatin1String("\n\n") + QLatin1String(NO_TEXT_NOTICE);
    return text;
}

} // namespace

TFViewMsg::TFViewMsg(QWidget *parent) : QDialog(parent), ui(new Ui::FViewMsg)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui->MMsg->installEventFilter(this);
    connect(ui->Button1, &QPushButton::clicked, this, &TFViewMsg::Button1Click);
    connect(ui->RBReadable, &QRadioButton::clicked, this, &TFViewMsg::ViewModeClick);
    connect(ui->RBRaw, &QRadioButton::clicked, this, &TFViewMsg::ViewModeClick);
}

TFViewMsg::~TFViewMsg()
{
    delete ui;
}

bool TFViewMsg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->MMsg && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        MMsgKeyDown(key);
        // Enter and Escape end here: the dialog's own handling (default button, Escape's
        // reject) never sees them, so the memo's handler alone decides what they do.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFViewMsg::MMsgKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
        close();
}

void TFViewMsg::Button1Click()
{
    done(QDialog::Accepted);
}

void TFViewMsg::ViewModeClick()
{
    ui->MMsg->setPlainText(ui->RBRaw->isChecked() ? RawText : ReadableText);
}

void show_message(TFViewMsg *dialog, const MessageEntry *entry, const QString &rule_note)
{
    dialog->ReadableText = entry ? memo_lines(readable_text(entry)) : QString();
    if (entry && !rule_note.isEmpty())
        dialog->ReadableText.prepend(rule_note + QLatin1Char('\n'));
    // Raw is the reply as the server sent it: the header block, then the lines fetched.
    if (entry) {
        QByteArray raw(entry->header ? entry->header : "");
        raw.append(entry->text ? entry->text : "");
        dialog->RawText = memo_lines(TextFromBytes(raw.constData(), raw.size()));
    } else {
        dialog->RawText.clear();
    }
    if (entry && entry->header_cut) {
        const QString note = QString::fromLatin1(HEADER_CUT_NOTE) + QLatin1Char('\n');
        dialog->ReadableText.prepend(note);
        dialog->RawText.prepend(note);
    }
    dialog->ui->RBReadable->setEnabled(true);
    dialog->ui->RBReadable->setChecked(true);
    dialog->ViewModeClick();
    dialog->ui->MMsg->setFocus();
    dialog->exec();
}

void show_message_text(TFViewMsg *dialog, const char *text)
{
    dialog->ReadableText.clear();
    dialog->RawText = memo_lines(TextFromBytes(text));
    dialog->ui->RBRaw->setChecked(true);
    dialog->ui->RBReadable->setEnabled(false);
    dialog->ViewModeClick();
    dialog->ui->MMsg->setFocus();
    dialog->exec();
}
