// SPDX-License-Identifier: GPL-3.0-or-later
// make_demo_settings: writes a settings file with one account, for the demo.
//
//     make_demo_settings FILE DESCRIPTION HOST PORT USER PASSWORD SHOW_ABOUT [imap]
//
// The file is written by the program's own settings code, so its layout is always the one the
// program reads. Texts longer than an account holds are refused rather than cut. Exit status 0
// when the file was written, 1 when it could not be, 2 on wrong usage. With "imap" the account
// is an IMAP account (plaintext, INBOX).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/item_list.h"
#include "base/texts.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace {

bool set_text(char *field, const char *value)
{
    size_t length = strlen(value);
    if (length >= size_t(TEXT_CAPACITY))
        return false;
    memcpy(field, value, length + 1);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool imap = argc == 9 && strcmp(argv[8], "imap") == 0;
    if (argc != 8 && !imap) {
        fprintf(stderr, "usage: make_demo_settings FILE DESCRIPTION HOST PORT USER PASSWORD "
                        "SHOW_ABOUT [imap]\n");
        return 2;
    }
    char *end = nullptr;
    long port = strtol(argv[4], &end, 10);
    if (*end != '\0' || port < 1 || port > 65535) {
        fprintf(stderr, "make_demo_settings: bad port %s\n", argv[4]);
        return 2;
    }
    texts_unscramble();
    const RecordContext context{PASSWORD_KEY};
    Settings *settings = settings_create();
    Account *account = account_create();
    // The port field is 16 bits wide, as the file stores it; ports above 32767 wrap the same
    // way when the program reads them back.
    account->port = int16_t(uint16_t(port));
    if (imap)
        account->protocol = PROTOCOL_IMAP;
    if (!set_text(account->description, argv[2]) || !set_text(account->host, argv[3]) ||
        !set_text(account->user_name, argv[5]) || !set_text(account->password, argv[6])) {
        fprintf(stderr, "make_demo_settings: a text is longer than %d characters\n",
                TEXT_CAPACITY - 1);
        account_destroy(account);
        settings_destroy(settings);
        return 2;
    }
    if (list_append(settings->accounts, account) < 0) {
        account_destroy(account);
        settings_destroy(settings);
        return 1;
    }
    settings->current_account = 0;
    settings->show_about_at_start = strcmp(argv[7], "0") == 0 ? 0 : 1;
    int saved = settings_save(argv[1], settings, &context);
    settings_destroy(settings);
    if (saved == 0) {
        fprintf(stderr, "make_demo_settings: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
