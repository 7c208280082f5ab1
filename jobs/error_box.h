// SPDX-License-Identifier: GPL-3.0-or-later
// The error box: what the user is told when an operation on an account's server fails.
//
// The box names the account, its host and port, says in one line what failed (a refused log-in
// adds a hint to check the user name and password), and gives the last command as shown
// ("PASS xxxx", never the password), the server's last reply and the system's words as detail.
// It is a warning box of win/message_box.h (the words are session/error_text.h's). A cancelled
// operation shows no box: the user chose it.
#pragma once

#include <cstdint>

#include "session/error_text.h"

struct Account;
struct ItemList;
struct NetError;

// Shows the box for `error` (see error_box_format) with `buttons` (MB_OK or MB_YESNO) and
// returns the pressed button; shows nothing and returns 0 for a cancelled operation or when no
// error is recorded.
int error_box_show(const Account *account, const NetError *error, const char *headline,
                   uint16_t buttons);

// The server has dropped the session (`error`: what showed it, e.g. NET_ERROR_CLOSED with the
// server's parting words as reply; any other kind: the session is out of step and cannot go
// on). Says so, that nothing more was deleted and the `marked`
// messages stay marked, that the `deleted_in_session` messages deleted since connecting stay on
// the server (a session's deletions take effect only when it ends with QUIT), and asks whether
// to connect again. IDYES or IDNO.
[[nodiscard]] int error_box_ask_reconnect(const Account *account, const NetError *error,
                                          int32_t marked, int32_t deleted_in_session);

// Some DELE were refused: names the messages of `table` still marked ("Messages 2 and 4 were
// not deleted.") with the server's words of the first refusal as detail.
void error_box_delete_refused(const Account *account, const NetError *error, const ItemList *table);
