// SPDX-License-Identifier: GPL-3.0-or-later
// TFAEdit: the account editor, a small modal dialog that the Options dialog opens for each Add
// and Edit: description, host, port (1 to 65535), security ("SSL/TLS", "STARTTLS", "None",
// with a plain warning under "None" that the password then travels unencrypted), user name,
// password, the sign-in method (Automatic, the strongest the server offers, or one fixed way),
// the pipelining switch and the background check interval in minutes (0 = never); the protocol
// (POP3 or IMAP), and for IMAP the folder to list (empty: INBOX) and how deleting works (to the
// Trash folder, or for good).
//
// Choosing another security or protocol moves the port between the defaults (995 and 110 for
// POP3, 993 and 143 for IMAP) when it still holds the previous choice's default. OK refuses what
// cannot work, with the reason beside the field (ReasonDesc, ReasonHost, ReasonPort, ReasonUser,
// ReasonPass) and the focus in the first such field: no description, host or user name, a port
// outside 1 to 65535, a text longer than its field holds (199 bytes as UTF-8). Nothing typed is cut
// or changed. Its designed caption is always replaced by RunAccountEditor. Its form and help topic
// stay inside: tests reach its widgets by their component names.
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

    // EdDesc, EdHost, EdPort, CbSecurity, LabelPlain, EdUser, EdPass, CbAuth, CbPipelining,
    // EdCheckMinutes, CbProtocol, EdFolder, CbImapDelete, Button1 (OK), Button2 (Cancel)
    Ui::FAEdit *ui;

    // Shows `security` (AccountSecurity) without touching the port.
    void ShowSecurity(int security);
    // The user chose another security: the port follows when it held the old mode's default.
    void CbSecurityChange(int index);
    // Shows `protocol` (AccountProtocol): the IMAP fields are enabled for IMAP only.
    void ShowProtocol(int protocol);
    // The user chose another protocol: the port follows as it does for the security.
    void CbProtocolChange(int index);

    // Shows the reason beside each field that cannot be kept, hides the others; true when
    // there is none.
    bool ShowProblems();
    // OK: closes the editor once nothing is refused.
    void Button1Click();
    void HelpKeyPress();
    int shown_security_ = 0;
    int shown_protocol_ = 0;
};

// The AccountSecurity of an entry of CbSecurity, and back.
[[nodiscard]] int SecurityOfIndex(int index);
[[nodiscard]] int IndexOfSecurity(int security);

// Shows `account`'s fields in `editor`, gives it `help_context` and `caption`, and runs it
// modally. Returns 1 when the user closed it with OK, after each edit box's text has been
// copied into its account field as UTF-8 (OK refuses a text that does not fit), and the port
// (its 16 bits, read as unsigned),
// security, sign-in method, pipelining and check interval stored; a changed host or security
// forgets the trusted certificate. 0 otherwise, with `account` unchanged. `account` must come from
// account_create (each text has room for 199 characters).
[[nodiscard]] int RunAccountEditor(TFAEdit *editor, Account *account, const char *caption,
                                   int help_context);
