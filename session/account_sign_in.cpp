// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/account_sign_in.h"

#include "base/secure_memory.h"
#include "net/pop3_link.h"
#include "pop3/pop3.h"
#include "session/password_command.h"
#include "session/session_events.h"
#include "settings/settings.h"

// The numbers are the same on both sides; these keep them so.
static_assert(int(AUTH_AUTOMATIC) == POP3_AUTH_AUTOMATIC && int(AUTH_LOGIN) == POP3_AUTH_LOGIN &&
              int(AUTH_APOP) == POP3_AUTH_APOP && int(AUTH_USER_PASS) == POP3_AUTH_USER_PASS &&
              int(AUTH_XOAUTH2) == POP3_AUTH_XOAUTH2 &&
              int(AUTH_OAUTHBEARER) == POP3_AUTH_OAUTHBEARER);
// account_credentials passes the account's security value on unconverted, so a number that
// differed on the two sides would silently choose another kind of connection.
static_assert(int(SECURITY_NONE) == POP3_SECURITY_NONE && int(SECURITY_TLS) == POP3_SECURITY_TLS &&
              int(SECURITY_STARTTLS) == POP3_SECURITY_STARTTLS);

Pop3Credentials account_credentials(const Account *account)
{
    // A method number beyond AUTH_METHOD_LAST becomes automatic, so the POP3 layer is not handed a
    // number outside the list.
    const int method = account->auth_method <= AUTH_METHOD_LAST ? int(account->auth_method)
                                                                : int(POP3_AUTH_AUTOMATIC);
    return Pop3Credentials{account->user_name, account->password, method, account->security};
}

int account_sign_in_begin(const Account *account, AccountSignIn *sign_in, Pop3Link *link)
{
    // The credentials start out borrowing the account's own password, and without a password
    // command they stay that way, with `secret` empty.
    sign_in->credentials = account_credentials(account);
    sign_in->secret[0] = '\0';
    if (account->password_command[0] == '\0')
        return 1;
    job_set_status("Running the password command");
    char reason[NET_ERROR_TEXT_SIZE];
    bool cancelled = false;
    if (!password_command_run(account->password_command, PASSWORD_COMMAND_TIMEOUT_MS,
                              sign_in->secret, sizeof sign_in->secret, reason, sizeof reason,
                              &cancelled)) {
        // A cancelled command is recorded without a detail; any other failure carries the text
        // from `reason`.
        net_record_error(link, cancelled ? NET_ERROR_CANCELLED : NET_ERROR_PASSWORD_COMMAND,
                         cancelled ? nullptr : reason);
        return 0;
    }
    // The pointer leads into `sign_in` itself: a copy of the struct would still point at the first
    // one's secret, so use it in place until account_sign_in_end.
    sign_in->credentials.password = sign_in->secret;
    return 1;
}

void account_sign_in_end(AccountSignIn *sign_in)
{
    // The whole buffer is wiped, not just the text up to its terminator. The account's own
    // password is left alone; only the borrowed pointer is dropped.
    secure_wipe(sign_in->secret, sizeof sign_in->secret);
    sign_in->credentials.password = nullptr;
}
