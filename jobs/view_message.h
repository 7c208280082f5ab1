// TFViewMsg: the viewer of the text kept with a listed message (the body lines that TOP
// brought and the closing "." line). Viewing sends nothing to the server.
//
// The main window creates the dialog with itself as parent, calls show_message_text with the
// focused entry's text, and destroys the dialog afterwards. Enter or Escape in the memo, or the
// OK button, closes it. A text taller than the memo gets a vertical scroll bar.
#pragma once

#include <QDialog>

namespace Ui {
class FViewMsg;
}

class TFViewMsg : public QDialog
{
    Q_OBJECT

  public:
    explicit TFViewMsg(QWidget *parent = nullptr);
    ~TFViewMsg() override;

    Ui::FViewMsg *ui; // MMsg, Panel1, Button1

    // Closes the dialog on Enter or Escape; other keys go on to the memo.
    void MMsgKeyDown(int key);
    void Button1Click();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Empties the memo, fills it with `text` split at its line breaks (CR LF, LF or CR; null
// leaves the memo empty), each byte shown as one character, and shows the dialog modally.
void show_message_text(TFViewMsg *dialog, const char *text);
