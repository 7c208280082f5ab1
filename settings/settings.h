// SPDX-License-Identifier: GPL-3.0-or-later
// Settings and Account: the program's one settings record and its POP3 accounts.
//
// The program keeps exactly one Settings for its whole run. It owns the `accounts` list, and
// the list owns every Account in it (free hook account_destroy; save and load hooks
// account_save and account_load of settings/record_file.h). Texts are NUL-terminated 8-bit
// strings of at most TEXT_CAPACITY - 1 characters. Every allocation goes through alloc_or_exit;
// nothing here returns an error.
#pragma once

#include <cstdint>

#include "base/item_list.h"

// Room for an account text: 199 characters and the terminator.
constexpr int TEXT_CAPACITY = 200;

// The POP3 port an account gets when nothing else is said.
constexpr int16_t DEFAULT_POP3_PORT = 110;
// The port of POP3 over TLS from the first byte (RFC 8314).
constexpr int16_t DEFAULT_POP3S_PORT = 995;

// How an account's connection is secured.
enum AccountSecurity : uint8_t {
    SECURITY_NONE = 0,     // plaintext POP3: the password travels unencrypted
    SECURITY_TLS = 1,      // TLS from the first byte
    SECURITY_STARTTLS = 2, // plaintext greeting, then STLS and TLS before USER
};

// The protocol an account speaks.
enum AccountProtocol : uint8_t {
    PROTOCOL_POP3 = 0,
    PROTOCOL_IMAP = 1,
};

// The IMAP ports: TLS from the first byte (the default of a new IMAP account) and STARTTLS.
constexpr int16_t DEFAULT_IMAPS_PORT = 993;
constexpr int16_t DEFAULT_IMAP_PORT = 143;

// The folder an IMAP account lists and watches when nothing else is said.
inline constexpr char DEFAULT_IMAP_FOLDER[] = "INBOX";

// How an IMAP account deletes the marked messages.
enum ImapDeleteMode : uint8_t {
    IMAP_DELETE_TO_TRASH = 0, // moved to the Trash folder
    IMAP_DELETE_FOR_GOOD = 1, // flagged \Deleted and expunged by UID
};

// How an account signs in. The values are those of Pop3AuthMethod (pop3/pop3_auth.h), the
// numbers kept in the settings file.
enum AccountAuthMethod : uint8_t {
    AUTH_AUTOMATIC = 0, // the strongest the server offers
    AUTH_SCRAM_SHA_256 = 1,
    AUTH_SCRAM_SHA_1 = 2,
    AUTH_CRAM_MD5 = 3,
    AUTH_APOP = 4,
    AUTH_USER_PASS = 5,
    AUTH_PLAIN = 6,
    AUTH_LOGIN = 7,
    AUTH_XOAUTH2 = 8,     // an OAuth2 access token as the secret (Google's mechanism)
    AUTH_OAUTHBEARER = 9, // the same by RFC 7628
};
constexpr uint8_t AUTH_METHOD_LAST = AUTH_OAUTHBEARER;

// Room for an account's password command and its terminator.
constexpr int PASSWORD_COMMAND_SIZE = 512;

// Room for a SHA-256 fingerprint as 64 lower-case hex digits and the terminator.
constexpr int FINGERPRINT_TEXT_SIZE = 65;
// Room for an account's command texts (the new-mail command, the mail program) and the
// terminator.
constexpr int COMMAND_TEXT_SIZE = 1024;

// Defaults of the program-wide time-outs, in seconds.
constexpr int32_t DEFAULT_CONNECT_TIMEOUT_SECONDS = 15;
constexpr int32_t DEFAULT_SERVER_TIMEOUT_SECONDS = 60;
// The values the settings file takes for them and for an account's check interval; a stored
// value outside these bounds reads as the default.
constexpr int32_t CONNECT_TIMEOUT_MIN_SECONDS = 1;
constexpr int32_t CONNECT_TIMEOUT_MAX_SECONDS = 300;
constexpr int32_t SERVER_TIMEOUT_MIN_SECONDS = 1;
constexpr int32_t SERVER_TIMEOUT_MAX_SECONDS = 3600;
constexpr int32_t CHECK_MINUTES_MAX = 1440;

struct Account
{
    uint16_t tag;      // carried along and saved; nothing shows or changes it
    char *description; // the account's name in the lists
    char *host;        // POP3 server name or dotted address
    int16_t port;      // TCP port; no dialog changes it
    char *user_name;
    char *password; // plain in memory, scrambled only in the settings file

    // Kept in the settings file's extension block. An account read from a file without the
    // block keeps these values as account_create gives them.
    uint8_t security;                                // AccountSecurity
    char trusted_fingerprint[FINGERPRINT_TEXT_SIZE]; // certificate the user trusted, or ""
    uint8_t pipelining;          // 1: pipeline when the server offers it; 0: never
    int32_t check_minutes;       // background check interval; 0: never
    uint8_t password_in_keyring; // 1: the password lives in the desktop keyring
    uint8_t auth_method;         // AccountAuthMethod
    // The program whose first line of output is the password or token; "" to use `password`.
    char password_command[PASSWORD_COMMAND_SIZE];
    // Run when a background check finds new mail; "" for none. A program and its arguments,
    // split as a shell would split them but never run by one.
    char new_mail_command[COMMAND_TEXT_SIZE];
    // What a notification's "Open mail program" starts: a command, a web address, or "" for
    // the desktop's program for mailto: links.
    char mail_program[COMMAND_TEXT_SIZE];
    uint8_t protocol;                // AccountProtocol
    char imap_folder[TEXT_CAPACITY]; // the IMAP folder listed and watched
    uint8_t imap_delete;             // ImapDeleteMode
};

struct Settings
{
    int16_t lines_to_show;       // body lines asked for with TOP; 0 means headers only
    ItemList *accounts;          // of Account
    int16_t current_account;     // index into accounts; 0 when the list is empty
    uint8_t show_about_at_start; // 0 or 1

    // Kept in the settings file's extension block.
    int32_t connect_timeout_seconds; // per address tried
    int32_t server_timeout_seconds;  // a server silent this long has stopped answering
    uint8_t close_to_tray;           // closing the window hides it in the tray
    uint8_t start_hidden;            // start in the tray without showing the window
    uint8_t start_at_login;          // an autostart entry exists
    uint8_t notification_sound;      // a sound with new-mail notifications
};

// A new Settings with the defaults: no accounts (capacity 20, step 5), lines_to_show 0,
// current_account 0, show_about_at_start 1, the default time-outs, the tray switches 0,
// notification_sound 1.
[[nodiscard]] Settings *settings_create();

// Destroys the accounts and the record. Null does nothing.
void settings_destroy(Settings *settings);

// A new Account: tag 0, port 110, four empty texts each with room for 199 characters, security
// SECURITY_NONE, no trusted fingerprint, pipelining 1, check_minutes 0, password_in_keyring 0,
// auth_method AUTH_AUTOMATIC, no password command, no new-mail command and no mail program,
// protocol POP3, IMAP folder INBOX moving deleted messages to the Trash: the values of an
// account stored before the extension block existed. An account the user adds is then set to
// SECURITY_TLS on DEFAULT_POP3S_PORT by the editor.
[[nodiscard]] Account *account_create();

// Gives the fields of the extension block the values account_create gives them.
void account_extension_defaults(Account *account);

// A new, independent copy; each text gets storage of exactly its own length.
[[nodiscard]] Account *account_clone(const Account *account);

// Copies every field of `source` into `target`, the texts into the target's own storage,
// each cut to 199 characters. The target must come from account_create.
void account_assign(Account *target, const Account *source);

// Releases the texts and the record. Null does nothing.
void account_destroy(Account *account);
