// Asking for a password the keyring could not give (locked, its prompt cancelled, no keyring
// this run).
#pragma once

class QWidget;
struct Account;

// Asks for the password of `account` for this connection only. A new copy of the account with
// the typed password (the caller destroys it; nothing is stored), or null when the user
// cancelled: then a box has said why nothing connects. The dialog is named "PasswordPrompt";
// the account's description shows in it as plain text.
[[nodiscard]] Account *PasswordForThisConnection(QWidget *owner, const Account *account);
