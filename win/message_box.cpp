// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/message_box.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

#include "base/alloc.h"
#include "win/text_convert.h"
#include "win/translation.h"

namespace {

MessageBoxAnswer box_answer = nullptr;
void *box_answer_context = nullptr;
// The detail of the box being shown or answered, "" when it has none.
const char *box_detail = "";

constexpr uint16_t BUTTONS_MASK = 0x000F;
constexpr uint16_t ICON_MASK = 0x00F0;

QMessageBox::Icon icon_of(uint16_t flags)
{
    switch (flags & ICON_MASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

struct ButtonSet
{
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton escape; // what Escape and the close box press
};

ButtonSet buttons_of(uint16_t flags)
{
    switch (flags & BUTTONS_MASK) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
    case MB_ABORTRETRYIGNORE:
        return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel};
    case MB_YESNO:
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    case MB_RETRYCANCEL:
        return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok, QMessageBox::Ok};
    }
}

int result_of(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

int show_box(uint16_t flags, const char *caption, const char *text, const char *detail = "")
{
    QByteArray shown_caption;
    caption = ShownBytes(caption != nullptr ? caption : "", &shown_caption);
    if (box_answer != nullptr) {
        box_detail = detail;
        int answer = box_answer(flags, caption, text, box_answer_context);
        box_detail = "";
        return answer;
    }
    // A program without widgets (the listing benchmark) cannot show a box: tell standard error.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr) {
        fprintf(stderr, "%s: %s%s%s\n", caption, text, detail[0] ? "\n" : "", detail);
        return result_of(buttons_of(flags).escape);
    }

    QPointer<QWidget> was_active = QApplication::activeWindow();
    ButtonSet set = buttons_of(flags);
    QMessageBox box(icon_of(flags), TextFromBytes(caption), TextFromBytes(text), set.buttons);
    // Texts may carry a server's words; they must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    if (detail[0] != '\0') {
        box.setInformativeText(QString::fromLocal8Bit(detail));
        // Its label guesses the format of its own: a server's words must stay plain text.
        if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.setEscapeButton(set.escape);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    QMessageBox::StandardButton pressed =
        clicked != nullptr ? box.standardButton(clicked) : set.escape;
    if (was_active != nullptr)
        was_active->activateWindow();
    return result_of(pressed);
}

// Formats into a fresh buffer of MESSAGE_TEXT_SIZE bytes; vsnprintf cuts a longer text.
// The format is shown in the user's language; a format that is a lone "%s" carries its whole
// text as the argument, and that text is translated instead.
char *format_text(const char *format, va_list args)
{
    char *text = static_cast<char *>(alloc_or_exit(MESSAGE_TEXT_SIZE));
    QByteArray shown;
    if (strcmp(format, "%s") == 0) {
        const char *whole = va_arg(args, const char *);
        snprintf(text, MESSAGE_TEXT_SIZE, "%s", ShownBytes(whole != nullptr ? whole : "", &shown));
        return text;
    }
    if (vsnprintf(text, MESSAGE_TEXT_SIZE, ShownFormat(format, &shown), args) < 0)
        text[0] = '\0';
    return text;
}

} // namespace

int InfoMessage(const char *caption, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = format_text(format, args);
    va_end(args);
    int result = show_box(INFO_MESSAGE_FLAGS, caption, text);
    free(text);
    return result;
}

int AskMessage(uint16_t flags, const char *caption, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = format_text(format, args);
    va_end(args);
    int result = show_box(flags, caption, text);
    free(text);
    return result;
}

int WarningMessage(uint16_t buttons, const char *caption, const char *text, const char *detail)
{
    return show_box(WARNING_MESSAGE_FLAGS | (buttons & BUTTONS_MASK), caption, text,
                    detail ? detail : "");
}

const char *MessageBoxDetail()
{
    return box_detail;
}

void SetMessageBoxAnswer(MessageBoxAnswer answer, void *context)
{
    box_answer = answer;
    box_answer_context = context;
}
