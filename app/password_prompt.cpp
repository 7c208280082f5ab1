// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/password_prompt.h"

#include <QInputDialog>
#include <QLineEdit>
#include <cstdlib>

#include "base/alloc.h"
#include "base/secure_memory.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "settings/settings.h"
#include "win/foreign_text.h"
#include "win/message_box.h"
#include "win/text_convert.h"

// Shows a modal dialog and puts the typed text, as UTF-8, into a clone of the account, so the
// const original keeps its own password field. Cancel and an empty entry take the same way out: a
// warning box, then null, which the caller must test for.
Account *PasswordForThisConnection(QWidget *owner, const Account *account)
{
    QString description = TextFromBytes(account->description);
    QInputDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("PasswordPrompt"));
    dialog.setWindowTitle(QString::fromLatin1(ProgramTitle));
    dialog.setLabelText(
        QStringLiteral("The password of \"%1\" is kept in the desktop keyring, which could not "
                       "be opened.\nPassword for this connection only:")
            .arg(description));
    // The description comes from the settings file: its label shows it as plain text.
    MakeLabelsPlain(&dialog);
    dialog.setTextEchoMode(QLineEdit::Password);
    const bool ok = dialog.exec() == QDialog::Accepted;
    QString typed = ok ? dialog.textValue() : QString();
    if (!ok || typed.isEmpty()) {
        (void)AskMessage(MB_OK | MB_ICONWARNING, ProgramTitle,
                         "Not connected to \"%s\": its password is kept in the desktop keyring, "
                         "which could not be opened, and none was typed.",
                         account->description);
        return nullptr;
    }
    Account *copy = account_clone(account);
    QByteArray password = typed.toUtf8();
    // The clone's own password text is overwritten before its memory goes back to the heap. The
    // field dangles after the free, so it is refilled at once.
    secure_wipe_text(copy->password);
    free(copy->password);
    copy->password = copy_text_or_exit(password.constData(), size_t(password.size()));
    // Must stay after the copy, which reads these same bytes.
    secure_wipe(password.data(), size_t(password.size()));
    return copy;
}
