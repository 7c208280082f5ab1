// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/account_sign_in.h"

#include "pop3/pop3.h"
#include "settings/settings.h"

// The numbers are the same on both sides; these keep them so.
static_assert(int(AUTH_AUTOMATIC) == POP3_AUTH_AUTOMATIC && int(AUTH_LOGIN) == POP3_AUTH_LOGIN &&
              int(AUTH_APOP) == POP3_AUTH_APOP && int(AUTH_USER_PASS) == POP3_AUTH_USER_PASS);
static_assert(int(SECURITY_NONE) == POP3_SECURITY_NONE && int(SECURITY_TLS) == POP3_SECURITY_TLS &&
              int(SECURITY_STARTTLS) == POP3_SECURITY_STARTTLS);

Pop3Credentials account_credentials(const Account *account)
{
    const int method = account->auth_method <= AUTH_METHOD_LAST ? int(account->auth_method)
                                                                : int(POP3_AUTH_AUTOMATIC);
    return Pop3Credentials{account->user_name, account->password, method, account->security};
}
