// SPDX-License-Identifier: GPL-3.0-or-later
// TFMain's part that tells what became of the open session: the state beside the help text in
// the status bar, a session the server has dropped (found before a command acts on it, or by
// the failure of its first command), and the deletions that failed.
#include "app/TFMain.h"

#include "app/message_table_model.h"

#include <QLabel>
#include <cstdio>
#include <cstring>

#include "base/item_list.h"
#include "base/texts.h"
#include "jobs/error_box.h"
#include "jobs/mailbox_jobs.h"
#include "net/peer_state.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "session/mailbox_state.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "win/message_box.h"

void TFMain::CreateStateText()
{
    StateText = new QLabel(ui.StatusBar1);
    StateText->setObjectName(QStringLiteral("StateText"));
    StateText->setTextFormat(Qt::PlainText);
    ui.StatusBar1->addPermanentWidget(StateText);
}

void TFMain::UpdateStateText()
{
    if (StateText == nullptr)
        return;
    if (Mailbox.Socket == -1) {
        StateText->clear();
        return;
    }
    char text[MAILBOX_STATE_TEXT_SIZE];
    mailbox_state_text(Mailbox.Table, Mailbox.Deleted, text, sizeof text);
    StateText->setText(QString::fromLatin1(text));
}

const Account *TFMain::CurrentAccount() const
{
    return static_cast<const Account *>(list_get(Settings->accounts, Settings->current_account));
}

bool TFMain::SessionDropped(const NetError *failure, bool closing)
{
    NetError error{};
    if (failure != nullptr) {
        error = *failure;
    } else {
        char said[NET_ERROR_TEXT_SIZE];
        int state = net_peer_state(Mailbox.Socket, said, sizeof said);
        if (state == NET_PEER_OPEN)
            return false;
        // Unasked words that are not a farewell are the rest of an exchange cut short (a
        // cancelled command): the next command would read them as its answer.
        error.kind = state == NET_PEER_TALKING && strncmp(said, "-ERR", 4) != 0
                         ? NET_ERROR_BAD_REPLY
                         : NET_ERROR_CLOSED;
        snprintf(error.reply, sizeof error.reply, "%s", said);
    }
    int answer = error_box_ask_reconnect(CurrentAccount(), &error, count_marked(Mailbox.Table),
                                         Mailbox.Deleted);
    if (answer == IDYES) {
        ReconnectKeepingMarks();
        return Mailbox.Socket == -1;
    }
    if (closing)
        ForgetSession();
    return true;
}

bool TFMain::SessionGone() const
{
    return net_peer_state(Mailbox.Socket, nullptr, 0) != NET_PEER_OPEN;
}

void TFMain::ForgetSession()
{
    // The session is gone: its socket is closed without QUIT, which could only fail.
    net_close(Mailbox.Socket);
    Mailbox.Socket = -1;
    list_clear(Mailbox.Table);
    MessageRows->Refresh();
    SetDisconnectedState();
    Mailbox.Connected = false;
    Mailbox.Deleted = 0;
    UpdateTitle(ProgramTitle);
    UpdateStateText();
}

void TFMain::ReconnectKeepingMarks()
{
    net_close(Mailbox.Socket);
    Mailbox.Socket = -1;
    ItemList *before = Mailbox.SwapTable(CreateMessageTable());
    MessageRows->SetTable(Mailbox.Table);
    Mailbox.Connected = false;
    Mailbox.Deleted = 0;
    SetDisconnectedState();
    Connect1Click();
    if (Mailbox.Connected) {
        const CarriedMarks marks = mailbox_carry_marks(before, Mailbox.Table);
        RebuildList();
        char note[2 * MAILBOX_STATE_TEXT_SIZE];
        mailbox_carry_note(&marks, note, sizeof note);
        if (note[0] != '\0')
            InfoMessage(ProgramTitle, "%s", note);
    }
    list_destroy(before);
    UpdateTitle(ProgramTitle);
    UpdateStateText();
}

void TFMain::ReportDeletion(const NetError *error, int32_t deleted)
{
    Mailbox.Deleted += deleted;
    if (error->kind == NET_ERROR_COMMAND_REFUSED)
        error_box_delete_refused(CurrentAccount(), error, Mailbox.Table);
    else if (error->kind != NET_ERROR_NONE && error->kind != NET_ERROR_CANCELLED)
        (void)SessionDropped(error, false);
    UpdateStateText();
}

void TFMain::ReportClose(const NetError *error, bool quit_accepted)
{
    if (quit_accepted || Mailbox.Deleted == 0 || error->kind == NET_ERROR_CANCELLED)
        return;
    char headline[200];
    snprintf(headline, sizeof headline,
             "The server did not confirm the end of the session: the %ld message%s deleted may "
             "still be on the server.",
             long(Mailbox.Deleted), Mailbox.Deleted == 1 ? "" : "s");
    (void)error_box_show(CurrentAccount(), error, headline, MB_OK);
}
