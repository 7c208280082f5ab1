// SPDX-License-Identifier: GPL-3.0-or-later
// The words for a failed operation on an account's server, as the error box and the command
// line show them: the account with its host and port, what the operation managed, what failed
// with a hint (for a refused log-in the server's response code in words, the sign-in methods
// the server offers and the one tried, or else to check the user name and password), and as
// detail the last
// command as shown ("PASS xxxx", never the password), the server's last reply and the system's
// words. No Qt here.
#pragma once

#include <cstddef>

struct Account;
struct NetError;

// Room for the text and for its detail, terminator included.
constexpr size_t ERROR_BOX_TEXT_SIZE = 1024;

struct ErrorBoxText
{
    char text[ERROR_BOX_TEXT_SIZE];
    char detail[ERROR_BOX_TEXT_SIZE];
};

// The one sentence saying what failed for an error of `kind` (a NetErrorKind); "" for none.
[[nodiscard]] const char *error_box_what_failed(int kind);

// Fills `out` for `error` on `account` (may be null: then no account line). The text's lines:
// the account with host and port; `headline` when not null (what the operation managed, e.g.
// "Connection lost after 12 of 40 messages."); what failed; the hint where there is one: for
// a refused log-in or greeting the advice of its response code (session/login_advice.h), for a
// refused sign-in without one the methods offered and tried (the error's detail), else the
// check of the user name and password; for a missing method the methods offered. The
// detail's lines, each only when there is something to say: "Last command: ...", "Server
// reply: ...", "Cause: ...".
void error_box_format(const Account *account, const NetError *error, const char *headline,
                      ErrorBoxText *out);
