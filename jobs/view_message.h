// SPDX-License-Identifier: GPL-3.0-or-later
// TFViewMsg: the viewer of a listed message. Viewing sends nothing to the server.
//
// It opens in the Readable view: the decoded From, To, Date and Subject, then the readable text
// of the body lines that TOP brought (readable_message.h). When no body line was fetched, or no
// text part begins in them, it says so and where the number of lines is set. The Raw view shows
// the entry's text exactly as the server sent it (the body lines with their dot-stuffing and
// the closing "." line), its bytes read by the window layer's convention (text_convert.h):
// as UTF-8 when the text is valid UTF-8, else one character per byte. The main window creates the
// dialog with itself as parent, calls show_message with the focused row's entry, and destroys the
// dialog afterwards. Enter or Escape in the memo, or the OK button, closes it. A text taller than
// the memo gets a vertical scroll bar.
#pragma once

#include <QDialog>
#include <QString>

struct MessageEntry;

namespace Ui {
class FViewMsg;
}

class TFViewMsg : public QDialog
{
    Q_OBJECT

  public:
    explicit TFViewMsg(QWidget *parent = nullptr);
    ~TFViewMsg() override;

    Ui::FViewMsg *ui; // MMsg, Panel1 with RBReadable, RBRaw and Button1

    QString ReadableText; // the Readable view's lines
    QString RawText;      // the Raw view's lines

    // Closes the dialog on Enter or Escape; other keys go on to the memo.
    void MMsgKeyDown(int key);
    void Button1Click();
    // Shows the view of the checked radio button in the memo.
    void ViewModeClick();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Fills both views from `entry` (null leaves them empty; a header cut at the listing's buffer
// puts HEADER_CUT_NOTE first in both), opens the Readable one and shows the dialog modally.
// `rule_note` (the rules' verdict, "" for none) is the Readable view's first line.
void show_message(TFViewMsg *dialog, const MessageEntry *entry,
                  const QString &rule_note = QString());

// Shows `text` alone in the Raw view (null: an empty memo), the Readable view not offered,
// and shows the dialog modally. Lines split at CR LF, LF or CR.
void show_message_text(TFViewMsg *dialog, const char *text);
