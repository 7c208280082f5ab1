// The words for a failed operation on an account's server, as the error box and the command
// line show them: the account with its host and port, what the operation managed, what failed
// (a refused log-in adds a hint to check the user name and password), and as detail the last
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
// "Connection lost after 12 of 40 messages."); what failed; for a refused log-in the hint. The
// detail's lines, each only when there is something to say: "Last command: ...", "Server
// reply: ...", "Cause: ...".
void error_box_format(const Account *account, const NetError *error, const char *headline,
                      ErrorBoxText *out);
