// SPDX-License-Identifier: GPL-3.0-or-later
// What to tell the user about a refused log-in, from the response code in the server's reply
// (RFC 2449: IN-USE, LOGIN-DELAY; RFC 3206: SYS/TEMP, SYS/PERM, AUTH; for IMAP, RFC 5530).
// No Qt here.
#pragma once

// The advice for the code in `reply` ("-ERR [SYS/TEMP] ..."), or null when it carries none
// that this program knows. A code is matched with its sub-codes ("SYS/TEMP/x" is SYS/TEMP)
// and without regard to case. An IMAP status line ("V2 NO [AUTHENTICATIONFAILED] ...") is
// read for the codes of RFC 5530, matched whole.
[[nodiscard]] const char *login_advice(const char *reply);

// The hint for a refused log-in that carries no known code.
extern const char LOGIN_CHECK_HINT[];
