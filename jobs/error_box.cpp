// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/error_box.h"

#include <cstdio>
#include <cstring>

#include "base/texts.h"
#include "net/pop3_link.h"
#include "session/mailbox_state.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "win/message_box.h"

// Turns a recorded network error into a warning box and returns the button pressed. The general
// function shows nothing when no error is recorded or the user cancelled; the one for refused
// deletions builds its headline and goes through it. The reconnect question formats its box
// itself, since it adds a line to the text, and so it appears whatever the kind of error.
int error_box_show(const Account *account, const NetError *error, const char *headline,
                   uint16_t buttons)
{
    if (error->kind == NET_ERROR_NONE || error->kind == NET_ERROR_CANCELLED)
        return 0;
    ErrorBoxText box;
    error_box_format(account, error, headline, &box);
    return WarningMessage(buttons, ProgramTitle, box.text, box.detail);
}

int error_box_ask_reconnect(const Account *account, const NetError *error, int32_t marked,
                            int32_t deleted_in_session)
{
    char headline[400];
    // n holds the length so far. snprintf returns the length it wanted, so a cut text makes n
    // reach the buffer size, and the checks below then add nothing more.
    int n = snprintf(headline, sizeof headline, "%s",
                     error->kind == NET_ERROR_CLOSED ? "The server has ended the session."
                                                     : "The session cannot go on.");
    // With 1 marked this reads "the 1 marked message stays marked", with 3 "the 3 marked messages
    // stay marked".
    if (marked > 0 && n > 0 && size_t(n) < sizeof headline)
        n += snprintf(headline + n, sizeof headline - size_t(n),
                      " Nothing was deleted: the %ld marked message%s stay%s marked.", long(marked),
                      marked == 1 ? "" : "s", marked == 1 ? "s" : "");
    if (deleted_in_session > 0 && n > 0 && size_t(n) < sizeof headline)
        snprintf(headline + n, sizeof headline - size_t(n),
                 " The %ld message%s deleted since connecting %s still on the server: deletions "
                 "take effect only when the session ends normally.",
                 long(deleted_in_session), deleted_in_session == 1 ? "" : "s",
                 deleted_in_session == 1 ? "is" : "are");
    ErrorBoxText box;
    error_box_format(account, error, headline, &box);
    size_t used = strlen(box.text);
    // Appended after formatting, within the space left, so an overlong text loses the end of the
    // question instead of overrunning the buffer.
    snprintf(box.text + used, sizeof box.text - used, "\nConnect again?");
    int answer = WarningMessage(MB_YESNO, ProgramTitle, box.text, box.detail);
    // Any answer other than IDYES counts as no.
    return answer == IDYES ? IDYES : IDNO;
}

void error_box_delete_refused(const Account *account, const NetError *error, const ItemList *table)
{
    int32_t left = 0;
    // Counts only entries whose mark is exactly 1; the count serves just to choose between
    // singular and plural.
    for (int32_t i = 0; i < list_count(table); i++)
        left += static_cast<const MessageEntry *>(list_get(table, i))->mark == 1;
    char numbers[MAILBOX_STATE_TEXT_SIZE];
    mailbox_marked_numbers(table, numbers, sizeof numbers);
    // The fixed words take about 45 characters, so 80 extra bytes hold them beside the longest
    // list of numbers.
    char headline[MAILBOX_STATE_TEXT_SIZE + 80];
    snprintf(headline, sizeof headline, "%s %s %s not deleted: %s marked.",
             left == 1 ? "Message" : "Messages", numbers, left == 1 ? "was" : "were",
             left == 1 ? "it stays" : "they stay");
    (void)error_box_show(account, error, headline, MB_OK);
}
