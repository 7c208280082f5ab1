// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/extension_block.h"

#include "base/alloc.h"
#include "base/char_class.h"
#include "settings/crc32.h"

#include <cstdlib>
#include <cstring>

namespace {

// The body while it is put together: bytes appended at the end, the array grown as needed.
struct ByteSink
{
    uint8_t *bytes;
    size_t length;
    size_t capacity;
};

void sink_append(ByteSink *sink, const void *bytes, size_t count)
{
    if (sink->length + count > sink->capacity) {
        size_t capacity = sink->capacity * 2 + count + 256;
        uint8_t *grown = static_cast<uint8_t *>(alloc_or_exit(capacity));
        if (sink->length > 0)
            memcpy(grown, sink->bytes, sink->length);
        free(sink->bytes);
        sink->bytes = grown;
        sink->capacity = capacity;
    }
    if (count > 0)
        memcpy(sink->bytes + sink->length, bytes, count);
    sink->length += count;
}

// `value` as `size` little-endian bytes.
void put_number(uint8_t *destination, uint32_t value, int size)
{
    for (int i = 0; i < size; i++)
        destination[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get_number(const uint8_t *source, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; i++)
        value |= static_cast<uint32_t>(source[i]) << (8 * i);
    return value;
}

void sink_uint16(ByteSink *sink, uint16_t value)
{
    uint8_t bytes[2];
    put_number(bytes, value, 2);
    sink_append(sink, bytes, 2);
}

void sink_field(ByteSink *sink, uint16_t tag, const void *value, uint16_t length)
{
    sink_uint16(sink, tag);
    sink_uint16(sink, length);
    sink_append(sink, value, length);
}

constexpr int FINGERPRINT_DIGITS = FINGERPRINT_TEXT_SIZE - 1;

// A field list as it is written: its count goes in front once the fields are there, so that a
// field left out (an empty text) is never counted.
struct FieldList
{
    ByteSink *sink;
    size_t count_at; // where the count stands in the sink
    uint16_t count;
};

FieldList list_begin(ByteSink *sink)
{
    const size_t at = sink->length;
    sink_uint16(sink, 0);
    return FieldList{sink, at, 0};
}

void list_end(const FieldList *list)
{
    put_number(list->sink->bytes + list->count_at, list->count, 2);
}

void list_field(FieldList *list, uint16_t tag, const void *value, uint16_t length)
{
    sink_field(list->sink, tag, value, length);
    list->count++;
}

void list_number_field(FieldList *list, uint16_t tag, uint32_t value, int size)
{
    uint8_t bytes[4];
    put_number(bytes, value, size);
    list_field(list, tag, bytes, static_cast<uint16_t>(size));
}

// The text's bytes, at most `capacity` - 1 of them.
void list_text_field(FieldList *list, uint16_t tag, const char *text, size_t capacity)
{
    list_field(list, tag, text, static_cast<uint16_t>(strnlen(text, capacity - 1)));
}

// A text field written only when the text is not empty, so that an account without it is what
// a program before the field wrote.
void list_text_if_set(FieldList *list, uint16_t tag, const char *text, size_t capacity)
{
    if (text[0] != '\0')
        list_text_field(list, tag, text, capacity);
}

void sink_settings_fields(ByteSink *sink, const Settings *settings)
{
    FieldList list = list_begin(sink);
    list_number_field(&list, FIELD_CONNECT_TIMEOUT,
                      static_cast<uint32_t>(settings->connect_timeout_seconds), 4);
    list_number_field(&list, FIELD_SERVER_TIMEOUT,
                      static_cast<uint32_t>(settings->server_timeout_seconds), 4);
    list_number_field(&list, FIELD_CLOSE_TO_TRAY, settings->close_to_tray, 1);
    list_number_field(&list, FIELD_START_HIDDEN, settings->start_hidden, 1);
    list_number_field(&list, FIELD_START_AT_LOGIN, settings->start_at_login, 1);
    list_number_field(&list, FIELD_NOTIFICATION_SOUND, settings->notification_sound, 1);
    for (int32_t i = 0; i < list_count(settings->rules); i++) {
        const auto *rule = static_cast<const StoredRule *>(list_get(settings->rules, i));
        list_field(&list, FIELD_RULE, rule->bytes, rule->length);
    }
    list_end(&list);
}

void sink_account_fields(ByteSink *sink, const Account *account)
{
    FieldList list = list_begin(sink);
    list_number_field(&list, FIELD_SECURITY, account->security, 1);
    list_text_field(&list, FIELD_TRUSTED_FINGERPRINT, account->trusted_fingerprint,
                    FINGERPRINT_TEXT_SIZE);
    list_number_field(&list, FIELD_PIPELINING, account->pipelining, 1);
    list_number_field(&list, FIELD_CHECK_MINUTES, static_cast<uint32_t>(account->check_minutes), 4);
    list_number_field(&list, FIELD_PASSWORD_IN_KEYRING, account->password_in_keyring, 1);
    list_number_field(&list, FIELD_AUTH_METHOD, account->auth_method, 1);
    list_text_if_set(&list, FIELD_PASSWORD_COMMAND, account->password_command,
                     PASSWORD_COMMAND_SIZE);
    list_text_if_set(&list, FIELD_OAUTH_PROVIDER, account->oauth_provider, OAUTH_FIELD_SIZE);
    list_text_if_set(&list, FIELD_OAUTH_CLIENT_ID, account->oauth_client_id, OAUTH_FIELD_SIZE);
    list_text_if_set(&list, FIELD_OAUTH_CLIENT_SECRET, account->oauth_client_secret,
                     OAUTH_FIELD_SIZE);
    list_text_if_set(&list, FIELD_OAUTH_SCOPE, account->oauth_scope, OAUTH_FIELD_SIZE);
    // The IMAP fields only for an IMAP account: a POP3 account is written as before them.
    if (account->protocol == PROTOCOL_IMAP) {
        list_number_field(&list, FIELD_PROTOCOL, account->protocol, 1);
        list_text_field(&list, FIELD_IMAP_FOLDER, account->imap_folder, TEXT_CAPACITY);
        list_number_field(&list, FIELD_IMAP_DELETE, account->imap_delete, 1);
    }
    list_text_if_set(&list, FIELD_NEW_MAIL_COMMAND, account->new_mail_command, COMMAND_TEXT_SIZE);
    list_text_if_set(&list, FIELD_MAIL_PROGRAM, account->mail_program, COMMAND_TEXT_SIZE);
    list_end(&list);
}

// bfile_write takes at most a buffer's worth at a time.
void write_all(BFile *file, const uint8_t *bytes, size_t count)
{
    while (count > 0) {
        int32_t chunk = count < static_cast<size_t>(file->buffer_size) ? static_cast<int32_t>(count)
                                                                       : file->buffer_size;
        int32_t taken = bfile_write(file, bytes, chunk);
        if (taken <= 0)
            return;
        bytes += taken;
        count -= static_cast<size_t>(taken);
    }
}

// Reads up to `count` bytes in as many calls as needed; the number read, short at the end of
// the file, or -1 when a read fails.
int64_t read_up_to(BFile *file, uint8_t *destination, size_t count)
{
    size_t got = 0;
    while (got < count) {
        size_t want = count - got;
        int32_t chunk = want < static_cast<size_t>(file->buffer_size) ? static_cast<int32_t>(want)
                                                                      : file->buffer_size;
        int32_t n = bfile_read(file, destination + got, chunk);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

// A read position in the body; every step checks that its bytes are there.
struct Cursor
{
    const uint8_t *bytes;
    size_t length;
    size_t offset;
};

bool take_uint16(Cursor *cursor, uint16_t *value)
{
    if (cursor->length - cursor->offset < 2)
        return false;
    *value = static_cast<uint16_t>(get_number(cursor->bytes + cursor->offset, 2));
    cursor->offset += 2;
    return true;
}

struct Field
{
    uint16_t tag;
    uint16_t length;
    const uint8_t *value;
};

typedef void (*FieldSink)(const Field *field, void *target);

// Walks one field list, handing each field to `sink` when it is not null. False when the list
// runs past the body's end (the fields before that point have been handed on: see walk_body).
bool walk_fields(Cursor *cursor, FieldSink sink, void *target)
{
    uint16_t count;
    if (!take_uint16(cursor, &count))
        return false;
    for (uint16_t i = 0; i < count; i++) {
        Field field{};
        if (!take_uint16(cursor, &field.tag) || !take_uint16(cursor, &field.length) ||
            cursor->length - cursor->offset < field.length)
            return false;
        field.value = cursor->bytes + cursor->offset;
        cursor->offset += field.length;
        if (sink != nullptr)
            sink(&field, target);
    }
    return true;
}

// Walks the whole body: the settings' list, the count, one list per account. With null sinks it
// only checks the structure, so that a second walk with sinks cannot stop half-way.
bool walk_body(Cursor *cursor, int32_t accounts, FieldSink settings_sink, Settings *settings,
               FieldSink account_sink)
{
    if (!walk_fields(cursor, settings_sink, settings))
        return false;
    uint16_t count;
    if (!take_uint16(cursor, &count) || count != accounts)
        return false;
    for (int32_t i = 0; i < accounts; i++) {
        void *account = account_sink != nullptr ? list_get(settings->accounts, i) : nullptr;
        if (!walk_fields(cursor, account_sink, account))
            return false;
    }
    return cursor->offset == cursor->length;
}

// The number held by a field of `size` bytes; false for a value of another length.
bool number_of(const Field *field, int size, uint32_t *value)
{
    if (field->length != size)
        return false;
    *value = get_number(field->value, size);
    return true;
}

void take_flag(const Field *field, uint8_t *flag)
{
    uint32_t value;
    if (number_of(field, 1, &value))
        *flag = value != 0 ? 1 : 0;
}

void take_bounded(const Field *field, int32_t minimum, int32_t maximum, int32_t fallback,
                  int32_t *destination)
{
    uint32_t value;
    if (!number_of(field, 4, &value))
        return;
    bool inside =
        value >= static_cast<uint32_t>(minimum) && value <= static_cast<uint32_t>(maximum);
    *destination = inside ? static_cast<int32_t>(value) : fallback;
}

void settings_field(const Field *field, void *target)
{
    Settings *settings = static_cast<Settings *>(target);
    switch (field->tag) {
    case FIELD_CONNECT_TIMEOUT:
        take_bounded(field, CONNECT_TIMEOUT_MIN_SECONDS, CONNECT_TIMEOUT_MAX_SECONDS,
                     DEFAULT_CONNECT_TIMEOUT_SECONDS, &settings->connect_timeout_seconds);
        break;
    case FIELD_SERVER_TIMEOUT:
        take_bounded(field, SERVER_TIMEOUT_MIN_SECONDS, SERVER_TIMEOUT_MAX_SECONDS,
                     DEFAULT_SERVER_TIMEOUT_SECONDS, &settings->server_timeout_seconds);
        break;
    case FIELD_CLOSE_TO_TRAY:
        take_flag(field, &settings->close_to_tray);
        break;
    case FIELD_START_HIDDEN:
        take_flag(field, &settings->start_hidden);
        break;
    case FIELD_START_AT_LOGIN:
        take_flag(field, &settings->start_at_login);
        break;
    case FIELD_NOTIFICATION_SOUND:
        take_flag(field, &settings->notification_sound);
        break;
    case FIELD_RULE: {
        // Kept as it stands, readable or not: the rules library reads it.
        StoredRule *rule = stored_rule_create(field->value, field->length);
        if (list_append(settings->rules, rule) == -1)
            stored_rule_free(rule); // past LIST_MAX_ITEMS rules
        break;
    }
    default:
        break; // a field of a later version
    }
}

int hex_digit_lower(uint8_t c)
{
    char lower = ascii_lower(static_cast<char>(c));
    return is_digit(lower) || (lower >= 'a' && lower <= 'f') ? lower : -1;
}

// 64 hex digits, kept lower-case; no digits at all is "no trusted certificate"; anything else
// is dropped.
void take_fingerprint(const Field *field, char *fingerprint)
{
    fingerprint[0] = '\0';
    if (field->length != FINGERPRINT_DIGITS)
        return;
    for (int i = 0; i < FINGERPRINT_DIGITS; i++) {
        int digit = hex_digit_lower(field->value[i]);
        if (digit < 0) {
            fingerprint[0] = '\0';
            return;
        }
        fingerprint[i] = static_cast<char>(digit);
    }
    fingerprint[FINGERPRINT_DIGITS] = '\0';
}

// A folder name of 1 to TEXT_CAPACITY - 1 bytes without CR, LF or NUL; anything else leaves
// the folder as it was.
void take_folder(const Field *field, char *folder)
{
    if (field->length == 0 || field->length >= TEXT_CAPACITY ||
        memchr(field->value, '\0', field->length) || memchr(field->value, '\r', field->length) ||
        memchr(field->value, '\n', field->length))
        return;
    memcpy(folder, field->value, field->length);
    folder[field->length] = '\0';
}

// A text that fits `capacity` with its terminator and holds no NUL; anything else is dropped.
void take_text(const Field *field, char *text, size_t capacity)
{
    text[0] = '\0';
    if (field->length >= capacity || memchr(field->value, '\0', field->length) != nullptr)
        return;
    memcpy(text, field->value, field->length);
    text[field->length] = '\0';
}

void account_field(const Field *field, void *target)
{
    Account *account = static_cast<Account *>(target);
    uint32_t value;
    switch (field->tag) {
    case FIELD_SECURITY:
        if (number_of(field, 1, &value))
            account->security = value <= SECURITY_STARTTLS ? static_cast<uint8_t>(value)
                                                           : static_cast<uint8_t>(SECURITY_TLS);
        break;
    case FIELD_TRUSTED_FINGERPRINT:
        take_fingerprint(field, account->trusted_fingerprint);
        break;
    case FIELD_PIPELINING:
        take_flag(field, &account->pipelining);
        break;
    case FIELD_CHECK_MINUTES:
        take_bounded(field, 0, CHECK_MINUTES_MAX, 0, &account->check_minutes);
        break;
    case FIELD_PASSWORD_IN_KEYRING:
        take_flag(field, &account->password_in_keyring);
        break;
    case FIELD_AUTH_METHOD:
        // A method of a later version: the strongest the server offers, as for an old file.
        if (number_of(field, 1, &value))
            account->auth_method = value <= AUTH_METHOD_LAST ? static_cast<uint8_t>(value)
                                                             : static_cast<uint8_t>(AUTH_AUTOMATIC);
        break;
    case FIELD_PROTOCOL:
        if (number_of(field, 1, &value))
            account->protocol = value == PROTOCOL_IMAP ? static_cast<uint8_t>(PROTOCOL_IMAP)
                                                       : static_cast<uint8_t>(PROTOCOL_POP3);
        break;
    case FIELD_IMAP_FOLDER:
        take_folder(field, account->imap_folder);
        break;
    case FIELD_IMAP_DELETE:
        if (number_of(field, 1, &value))
            account->imap_delete = value == IMAP_DELETE_FOR_GOOD
                                       ? static_cast<uint8_t>(IMAP_DELETE_FOR_GOOD)
                                       : static_cast<uint8_t>(IMAP_DELETE_TO_TRASH);
        break;
    case FIELD_PASSWORD_COMMAND:
        // Taken whole or not at all, as the OAuth2 texts: a cut command would run something
        // else, a cut address would ask another provider.
        take_text(field, account->password_command, PASSWORD_COMMAND_SIZE);
        break;
    case FIELD_OAUTH_PROVIDER:
        take_text(field, account->oauth_provider, OAUTH_FIELD_SIZE);
        break;
    case FIELD_OAUTH_CLIENT_ID:
        take_text(field, account->oauth_client_id, OAUTH_FIELD_SIZE);
        break;
    case FIELD_OAUTH_CLIENT_SECRET:
        take_text(field, account->oauth_client_secret, OAUTH_FIELD_SIZE);
        break;
    case FIELD_OAUTH_SCOPE:
        take_text(field, account->oauth_scope, OAUTH_FIELD_SIZE);
        break;
    case FIELD_NEW_MAIL_COMMAND:
        take_text(field, account->new_mail_command, COMMAND_TEXT_SIZE);
        break;
    case FIELD_MAIL_PROGRAM:
        take_text(field, account->mail_program, COMMAND_TEXT_SIZE);
        break;
    default:
        break;
    }
}

} // namespace

void extension_block_write(BFile *file, const Settings *settings)
{
    ByteSink body{nullptr, 0, 0};
    sink_settings_fields(&body, settings);
    int32_t count = list_count(settings->accounts);
    sink_uint16(&body, static_cast<uint16_t>(count));
    for (int32_t i = 0; i < count; i++)
        sink_account_fields(&body, static_cast<const Account *>(list_get(settings->accounts, i)));

    uint8_t header[EXTENSION_HEADER_SIZE];
    memcpy(header, EXTENSION_MAGIC, EXTENSION_MAGIC_SIZE);
    put_number(header + EXTENSION_MAGIC_SIZE, EXTENSION_VERSION, 2);
    put_number(header + EXTENSION_MAGIC_SIZE + 2, static_cast<uint32_t>(body.length), 4);
    put_number(header + EXTENSION_MAGIC_SIZE + 6, crc32_of(body.bytes, body.length), 4);
    write_all(file, header, sizeof header);
    write_all(file, body.bytes, body.length);
    free(body.bytes);
}

ExtensionRead extension_block_read(BFile *file, Settings *settings)
{
    uint8_t header[EXTENSION_HEADER_SIZE];
    int64_t got = read_up_to(file, header, sizeof header);
    if (got == 0)
        return EXTENSION_ABSENT;
    if (got != EXTENSION_HEADER_SIZE ||
        memcmp(header, EXTENSION_MAGIC, EXTENSION_MAGIC_SIZE) != 0 ||
        get_number(header + EXTENSION_MAGIC_SIZE, 2) != EXTENSION_VERSION)
        return EXTENSION_DAMAGED;
    uint32_t length = get_number(header + EXTENSION_MAGIC_SIZE + 2, 4);
    uint32_t checksum = get_number(header + EXTENSION_MAGIC_SIZE + 6, 4);
    if (length > EXTENSION_BODY_MAX)
        return EXTENSION_DAMAGED;

    uint8_t *body = static_cast<uint8_t *>(alloc_or_exit(length));
    ExtensionRead result = EXTENSION_DAMAGED;
    Cursor check{body, length, 0};
    if (read_up_to(file, body, length) == static_cast<int64_t>(length) &&
        crc32_of(body, length) == checksum &&
        walk_body(&check, list_count(settings->accounts), nullptr, settings, nullptr)) {
        Cursor apply{body, length, 0};
        list_clear(settings->rules); // the block's rules replace those the settings had
        (void)walk_body(&apply, list_count(settings->accounts), settings_field, settings,
                        account_field);
        uint8_t after;
        result = read_up_to(file, &after, 1) == 0 ? EXTENSION_TAKEN : EXTENSION_DAMAGED;
    }
    free(body);
    return result;
}
