// SPDX-License-Identifier: GPL-3.0-or-later
// The extension block of the settings file: the fields that came after the first layout.
//
// The block follows the last byte of the first layout (show_about_at_start), so that part stays
// byte for byte what every earlier version of the program wrote and read, and a reader of that
// layout alone stops before the block. Block layout (little-endian, no padding):
//
//   signature   8 bytes   EXTENSION_MAGIC
//   version     16 bits   EXTENSION_VERSION; a reader takes only its own version
//   length      32 bits   bytes of the body, at most EXTENSION_BODY_MAX
//   checksum    32 bits   CRC-32 of the body (settings/crc32.h)
//   body                  the program-wide field list; the account count (16 bits), equal to the
//                         number of accounts in the first part; one field list per account, in
//                         the same order
//
// A field list is a 16-bit count of fields, each a tag (16 bits), a value length (16 bits) and
// the value: a number of exactly the length its tag names, unsigned, or the bytes of a text.
// Unknown tags are skipped, so a later version adds fields under new tags without a new
// version number. A known tag with a value of another length, or a value out of its range,
// leaves that field at its default. Nothing of the block is taken unless all of it is sound:
// signature, version, length and checksum match, every list ends inside the body, the body
// holds nothing after the last list, and the account count matches.
#pragma once

#include <cstdint>

#include "settings/bfile.h"
#include "settings/settings.h"

// The block's signature: the byte 0x1A and 7 characters.
constexpr char EXTENSION_MAGIC[] = "\x1A"
                                   "VarnokX";
constexpr int32_t EXTENSION_MAGIC_SIZE = 8;
constexpr uint16_t EXTENSION_VERSION = 1;
// Signature, version, length and checksum.
constexpr int32_t EXTENSION_HEADER_SIZE = EXTENSION_MAGIC_SIZE + 2 + 4 + 4;
// Far above what LIST_MAX_ITEMS accounts need; a larger stored length is damage.
constexpr uint32_t EXTENSION_BODY_MAX = 16u * 1024u * 1024u;

// Tags of the program-wide fields, with the length of their values.
enum SettingsFieldTag : uint16_t {
    FIELD_CONNECT_TIMEOUT = 1,    // 4 bytes: connect_timeout_seconds
    FIELD_SERVER_TIMEOUT = 2,     // 4 bytes: server_timeout_seconds
    FIELD_CLOSE_TO_TRAY = 3,      // 1 byte, 0 or 1 (any nonzero byte reads as 1)
    FIELD_START_HIDDEN = 4,       // 1 byte
    FIELD_START_AT_LOGIN = 5,     // 1 byte
    FIELD_NOTIFICATION_SOUND = 6, // 1 byte
};

// Tags of the per-account fields, with the length of their values.
enum AccountFieldTag : uint16_t {
    FIELD_SECURITY = 1,            // 1 byte: AccountSecurity
    FIELD_TRUSTED_FINGERPRINT = 2, // 0 bytes (none) or 64 hex digits
    FIELD_PIPELINING = 3,          // 1 byte
    FIELD_CHECK_MINUTES = 4,       // 4 bytes
    FIELD_PASSWORD_IN_KEYRING = 5, // 1 byte
    FIELD_AUTH_METHOD = 6,         // 1 byte: AccountAuthMethod
    FIELD_PASSWORD_COMMAND = 7,    // the command's bytes, at most PASSWORD_COMMAND_SIZE - 1
    // Texts of 0 to COMMAND_TEXT_SIZE - 1 bytes; a longer one or one holding a NUL is dropped.
    FIELD_NEW_MAIL_COMMAND = 20,
    FIELD_MAIL_PROGRAM = 21,
    // Written for IMAP accounts only, so that a POP3 account's list stays as it was.
    FIELD_PROTOCOL = 13,    // 1 byte: AccountProtocol
    FIELD_IMAP_FOLDER = 14, // 1 to 199 bytes, no CR, LF or NUL
    FIELD_IMAP_DELETE = 15, // 1 byte: ImapDeleteMode
};

// Appends the block for `settings` (every field above, in tag order) to `file`. Write errors
// are left in the file's record for bfile_sync/bfile_close to report.
void extension_block_write(BFile *file, const Settings *settings);

enum ExtensionRead {
    EXTENSION_ABSENT,  // the file ends where the first layout ends: every field keeps its default
    EXTENSION_TAKEN,   // a sound block; its fields are in `settings`
    EXTENSION_DAMAGED, // anything else follows: see extension_block_read
};

// Reads what follows the first layout, which was read whole into `settings` (its accounts are
// the ones the block's entries belong to). A block that is not sound (cut, another signature or
// version, a wrong length or checksum, a count that differs from the accounts) changes nothing:
// every field keeps the value it had, and the accounts are never touched beyond these fields.
// Bytes after a sound block are damage too, but the block's fields are taken. Values out of
// range are replaced by their defaults (an unknown security by SECURITY_TLS, never weaker than
// what was chosen; an unknown sign-in method by AUTH_AUTOMATIC, a password command too long or
// holding a NUL by none, an unknown protocol by POP3, an unusable folder by INBOX, an unknown
// delete mode by the Trash); a fingerprint is kept lower-case.
[[nodiscard]] ExtensionRead extension_block_read(BFile *file, Settings *settings);
