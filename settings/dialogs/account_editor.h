// TFAEdit: the account editor, a small modal dialog with four edit boxes (description, host,
// user name, password) that the Options dialog opens for each Add and Edit.
//
// The editor checks nothing: any texts, empty ones included, are accepted. Its designed
// caption is always replaced by RunAccountEditor. Its form and help topic stay inside: tests
// reach its widgets by their component names.
#pragma once

#include <QDialog>

struct Account;

namespace Ui {
class FAEdit;
}

class TFAEdit : public QDialog
{
    Q_OBJECT

  public:
    explicit TFAEdit(QWidget *owner);
    ~TFAEdit() override;

  private:
    friend int RunAccountEditor(TFAEdit *editor, Account *account, const char *caption,
                                int help_context);

    // The help topic F1 opens inside the editor; 0 opens none.
    int HelpContext = 0;
    Ui::FAEdit *ui; // EdDesc, EdHost, EdUser, EdPass, Button1 (OK), Button2 (Cancel)

    void HelpKeyPress();
};

// Shows `account`'s description, host, user name and password in `editor`, gives it
// `help_context` and `caption`, and runs it modally. Returns 1 when the user closed it with OK,
// after each edit box's text has been copied into its account field as 8-bit text (one byte
// per character, Latin-1; any other character becomes "?"), cut to 199 characters;
// 0 otherwise, with `account` unchanged. `account` must come from account_create (each text
// has room for 199 characters).
[[nodiscard]] int RunAccountEditor(TFAEdit *editor, Account *account, const char *caption,
                                   int help_context);
