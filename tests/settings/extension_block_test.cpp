// SPDX-License-Identifier: GPL-3.0-or-later
// The extension block after the first layout: what it keeps, and that no damage to it can harm
// the accounts.
#include "base/texts.h"
#include "settings/crc32.h"
#include "settings/extension_block.h"
#include "settings/settings_file.h"

#include "settings_fixture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// The golden settings' first layout ends here: signature, numbers, accounts, last byte.
size_t first_layout_size()
{
    // back() is the offset where the last account record ends. The one added byte is the closing
    // byte, so the result is also the offset of the block's first byte.
    return golden_record_ends().back() + 1;
}

// Writes the low byte first and silently drops whatever does not fit in `size` bytes: le(300, 2)
// gives 2C 01, while le(300, 1) gives just 2C.
std::string le(uint32_t value, int size)
{
    std::string bytes;
    for (int i = 0; i < size; i++)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The length written ahead of the value is what lets a reader step over a tag it does not know. It
// has two bytes, so a value must stay below 65536 bytes or the length wraps.
std::string field(uint16_t tag, const std::string &value)
{
    return le(tag, 2) + le(uint32_t(value.size()), 2) + value;
}

// The count comes first, so an empty list is still two zero bytes and not nothing.
std::string field_list(const std::vector<std::string> &fields)
{
    std::string list = le(uint32_t(fields.size()), 2);
    for (const std::string &f : fields)
        list += f;
    return list;
}

// The checksum covers the body alone, not the magic, version or length. Since it is computed from
// whatever body is passed, a test can build a malformed body or another version that still has a
// matching checksum.
std::string block(const std::string &body, uint16_t version = EXTENSION_VERSION)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(body.data());
    return std::string(EXTENSION_MAGIC, EXTENSION_MAGIC_SIZE) + le(version, 2) +
           le(uint32_t(body.size()), 4) + le(crc32_of(bytes, body.size()), 4) + body;
}

// A body with the given program-wide list, then `accounts` lists of the same fields.
std::string body_of(const std::vector<std::string> &settings_fields,
                    const std::vector<std::string> &account_fields, int accounts = 3)
{
    // The account count stands between the program-wide list and the account lists. With no
    // program-wide fields and one five-byte field for each of three accounts, the body is 2 + 2 +
    // 3 * (2 + 5) = 25 bytes.
    std::string body = field_list(settings_fields) + le(uint32_t(accounts), 2);
    for (int i = 0; i < accounts; i++)
        body += field_list(account_fields);
    return body;
}

// Exactly 64 lower-case hex digits. The cases below cut digits off its front to get a wrong length
// or to put other characters there.
const std::string FINGERPRINT = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Each test puts a settings file at `path`, either through the real save or from bytes built by
// the helpers above, and reads it back with load(). That call checks the first layout every time,
// so a test itself only has to compare the block's values and destroy the settings it was given.
class ExtensionBlockTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        texts_unscramble();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its folder.
        ASSERT_TRUE(folder.ok());
        path = folder.file("VarnokChecker.cfg");
    }

    // The whole file the program writes for the golden settings with `values` in the block.
    std::string saved(const ExtensionValues &values)
    {
        Settings *settings = make_golden_settings();
        set_extension(settings, values);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(settings_save(path.c_str(), settings, program_context()), 1);
        settings_destroy(settings);
        return read_bytes(path);
    }

    // Loads `bytes` and checks the result and that the first layout came through whole.
    Settings *load(const std::string &bytes, const std::string &where,
                   SettingsLoad expected = SETTINGS_LOADED)
    {
        write_bytes(path, bytes);
        // Fresh settings for each load, so values from an earlier file cannot pass for loaded
        // ones. The caller owns the result and must destroy it.
        Settings *settings = settings_create();
        EXPECT_EQ(settings_load(path.c_str(), settings, program_context()), expected) << where;
        // Checked whatever `expected` is. For SETTINGS_DAMAGED this is the proof that a bad block
        // costs no account.
        expect_golden_accounts(settings, where);
        EXPECT_EQ(settings->lines_to_show, 300) << where;
        EXPECT_EQ(settings->current_account, 1) << where;
        EXPECT_EQ(settings->show_about_at_start, 0) << where;
        return settings;
    }

    TempFolder folder;
    std::string path;
};

TEST(Crc32Test, MatchesTheCheckValue)
{
    // The standard CRC-32 check input is the nine digits without the closing NUL, hence the
    // explicit length.
    EXPECT_EQ(crc32_of(reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(crc32_of(nullptr, 0), 0u);
}

TEST_F(ExtensionBlockTest, TheBlockFollowsTheUnchangedFirstLayoutAndMatchesTheGoldenFile)
{
    const std::string bytes = saved(golden_extension());
    const std::string old = read_bytes(VARNOK_TEST_DATA "/settings/golden.cfg");
    ASSERT_EQ(old.size(), first_layout_size());
    // The golden files hold passwords scrambled with the default key. Under another key the bytes
    // differ although the layout is right, so only the size can be compared.
    if (strcmp(PASSWORD_KEY, DEFAULT_PASSWORD_KEY) != 0)
        GTEST_SKIP() << "this build scrambles passwords with another key";
    EXPECT_EQ(bytes.substr(0, old.size()), old) << "the first part is the old layout";
    EXPECT_EQ(bytes, read_bytes(VARNOK_TEST_DATA "/settings/golden-block.cfg"));

    // Reads the stored file, not the one just saved, so a mistake made alike in writing and
    // reading cannot cancel out.
    Settings *settings = load(read_bytes(VARNOK_TEST_DATA "/settings/golden-block.cfg"), "golden");
    expect_extension(settings, golden_extension(), "golden block");
    settings_destroy(settings);
}

TEST_F(ExtensionBlockTest, AFileWithoutTheBlockLoadsWithTheDefaults)
{
    // Cutting exactly where the first layout ends leaves a complete file, which must load as sound
    // and not as damaged.
    const std::string old = saved(golden_extension()).substr(0, first_layout_size());
    Settings *settings = load(old, "old file");
    expect_extension(settings, default_extension(3), "old file");
    // Security None on the port each account had: how they worked before.
    EXPECT_EQ(account_at(settings, 2)->port, 995);
    // Port 995 is the usual one for POP3 over TLS, yet the security is not inferred from the port.
    EXPECT_EQ(account_at(settings, 2)->security, SECURITY_NONE);
    settings_destroy(settings);
}

TEST_F(ExtensionBlockTest, RoundTripKeepsEveryField)
{
    ExtensionValues values = golden_extension();
    // The two timeouts sit on the ends of their ranges, which must count as valid.
    values.connect_timeout = CONNECT_TIMEOUT_MAX_SECONDS;
    values.server_timeout = SERVER_TIMEOUT_MIN_SECONDS;
    values.start_hidden = 1;
    values.accounts[2].password_in_keyring = 1;
    values.accounts[1].password_command = "pass show 'mail/b smith'";
    // The longest command that is kept: one byte of PASSWORD_COMMAND_SIZE is left for the closing
    // NUL.
    values.accounts[2].password_command = std::string(PASSWORD_COMMAND_SIZE - 1, 'x');
    Settings *settings = load(saved(values), "round trip");
    expect_extension(settings, values, "round trip");
    settings_destroy(settings);
}

TEST_F(ExtensionBlockTest, AnyDamageToTheBlockKeepsTheAccountsAndGivesTheDefaults)
{
    const std::string whole = saved(golden_extension());
    const size_t start = first_layout_size();
    // Makes sure there is a body after the header, so that both loops below reach it.
    ASSERT_GT(whole.size(), start + EXTENSION_HEADER_SIZE);
    for (size_t at = start; at < whole.size(); at++) {
        std::string flipped = whole;
        // XOR with a nonzero value changes the byte whatever it was. The loop runs through magic,
        // version, length and checksum as well as the body.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
        const std::string where = "byte " + std::to_string(at) + " changed";
        Settings *settings = load(flipped, where, SETTINGS_DAMAGED);
        expect_extension(settings, default_extension(3), where);
        settings_destroy(settings);
    }
    // Starts one past the first layout, since a cut right at its end is a valid file without a
    // block. Even a single byte of the block left over counts as damage.
    for (size_t cut = start + 1; cut < whole.size(); cut++) {
        const std::string where = "cut at " + std::to_string(cut);
        Settings *settings = load(whole.substr(0, cut), where, SETTINGS_DAMAGED);
        expect_extension(settings, default_extension(3), where);
        settings_destroy(settings);
    }
}

TEST_F(ExtensionBlockTest, SoundBlocksAreTakenFieldByField)
{
    const std::string old = saved(golden_extension()).substr(0, first_layout_size());
    const std::string security_tls = field(FIELD_SECURITY, le(SECURITY_TLS, 1));
    const ExtensionValues defaults = default_extension(3);
    // Each case states only how it differs from the defaults, so any field changed by mistake
    // shows up too.
    auto with = [&](const std::function<void(ExtensionValues &)> &change) {
        ExtensionValues values = defaults;
        change(values);
        return values;
    };
    auto all_accounts = [](ExtensionValues &v, const std::function<void(AccountExtension &)> &f) {
        for (AccountExtension &a : v.accounts)
            f(a);
    };
    // A block that is sound reads as a whole file; any other is damage.
    struct Case
    {
        const char *name;
        std::string block;
        ExtensionValues expected;
        // Cases that leave this out must load as sound, even where single fields are rejected.
        SettingsLoad result = SETTINGS_LOADED;
    } cases[] = {
        {"unknown tags are skipped",
         block(body_of({field(99, "later"), field(FIELD_CLOSE_TO_TRAY, le(1, 1))},
                       {field(77, std::string(300, 'x')), security_tls})),
         with([&](ExtensionValues &v) {
             // The unknown fields come before the known ones, so these are read only if the skip
             // lands right. The 300-byte value needs both length bytes (2C 01).
             v.close_to_tray = 1;
             all_accounts(v, [](AccountExtension &a) { a.security = SECURITY_TLS; });
         })},
        {"a value of another length is left at its default",
         block(body_of({field(FIELD_CONNECT_TIMEOUT, le(30, 2))},
                       {field(FIELD_SECURITY, le(SECURITY_TLS, 2))})),
         defaults},
        {"values out of range read as defaults",
         block(body_of({field(FIELD_CONNECT_TIMEOUT, le(0, 4)),
                        field(FIELD_SERVER_TIMEOUT, le(SERVER_TIMEOUT_MAX_SECONDS + 1, 4)),
                        field(FIELD_START_AT_LOGIN, le(7, 1))},
                       {field(FIELD_CHECK_MINUTES, le(CHECK_MINUTES_MAX + 1, 4)),
                        field(FIELD_PIPELINING, le(0, 1))})),
         with([&](ExtensionValues &v) {
             // Any nonzero flag reads as on, so 7 gives 1, while the numbers out of range fall
             // back. Pipelining follows a rejected field and is still taken.
             v.start_at_login = 1;
             all_accounts(v, [](AccountExtension &a) { a.pipelining = 0; });
         })},
        {"an unknown security is never weaker than TLS",
         block(body_of({}, {field(FIELD_SECURITY, le(9, 1))})), with([&](ExtensionValues &v) {
             // Not the usual fallback: the default is SECURITY_NONE, so an unreadable choice must
             // not end there.
             all_accounts(v, [](AccountExtension &a) { a.security = SECURITY_TLS; });
         })},
        {"the sign-in method is taken, and an unknown one reads as automatic",
         block(field_list({}) + le(3, 2) +
               field_list({field(FIELD_AUTH_METHOD, le(AUTH_CRAM_MD5, 1))}) +
               field_list({field(FIELD_AUTH_METHOD, le(AUTH_METHOD_LAST + 1, 1))}) +
               field_list({field(FIELD_AUTH_METHOD, le(AUTH_LOGIN, 1))})),
         with([&](ExtensionValues &v) {
             // The accounts need different fields, so the body is put together without body_of.
             // Account 1 holds the unknown method and stays at its default, and account 2 after it
             // is still read.
             v.accounts[0].auth_method = AUTH_CRAM_MD5;
             v.accounts[2].auth_method = AUTH_LOGIN;
         })},
        {"a password command is taken whole, or dropped when too long or holding a NUL",
         block(
             field_list({}) + le(3, 2) +
             field_list({field(FIELD_PASSWORD_COMMAND, "pass show mail")}) +
             field_list({field(FIELD_PASSWORD_COMMAND, std::string(PASSWORD_COMMAND_SIZE, 'x'))}) +
             field_list({field(FIELD_PASSWORD_COMMAND, std::string("pass\0rm", 7))})),
         with([&](ExtensionValues &v) { v.accounts[0].password_command = "pass show mail"; })},
        {"a command text that does not fit or holds a NUL is dropped",
         block(
             field_list({}) + le(3, 2) +
             field_list({field(FIELD_NEW_MAIL_COMMAND, std::string(COMMAND_TEXT_SIZE, 'x'))}) +
             field_list({field(FIELD_MAIL_PROGRAM, std::string("mutt\0-y", 7))}) +
             field_list({field(FIELD_NEW_MAIL_COMMAND, std::string(COMMAND_TEXT_SIZE - 1, 'y'))})),
         with([&](ExtensionValues &v) {
             // One byte shorter than the text dropped for account 0, so the two mark the limit.
             // Account 1's text is built with an explicit length, as its NUL would otherwise end
             // it.
             v.accounts[2].new_mail_command = std::string(COMMAND_TEXT_SIZE - 1, 'y');
         })},
        {"a fingerprint is kept lower-case",
         block(body_of(
             {}, {field(FIELD_TRUSTED_FINGERPRINT, "0123456789ABCDEF" + FINGERPRINT.substr(16))})),
         with([&](ExtensionValues &v) {
             all_accounts(v, [](AccountExtension &a) { a.fingerprint = FINGERPRINT; });
         })},
        {"a fingerprint of 63 digits is dropped",
         block(body_of({}, {field(FIELD_TRUSTED_FINGERPRINT, FINGERPRINT.substr(1))})), defaults},
        {"a fingerprint that is not hex is dropped",
         block(body_of({}, {field(FIELD_TRUSTED_FINGERPRINT, "g" + FINGERPRINT.substr(1))})),
         defaults},
        {"a sound block of another version",
         block(body_of({}, {security_tls}), EXTENSION_VERSION + 1), defaults, SETTINGS_DAMAGED},
        {"fewer account entries than accounts", block(body_of({}, {security_tls}, 2)), defaults,
         SETTINGS_DAMAGED},
        {"more account entries than accounts", block(body_of({}, {security_tls}, 4)), defaults,
         SETTINGS_DAMAGED},
        {"bytes left in the body", block(body_of({}, {security_tls}) + "x"), defaults,
         SETTINGS_DAMAGED},
        {"a list running past the body", block(body_of({}, {security_tls}).substr(0, 20)), defaults,
         SETTINGS_DAMAGED},
        {"a length past the limit",
         std::string(EXTENSION_MAGIC, EXTENSION_MAGIC_SIZE) + le(EXTENSION_VERSION, 2) +
             le(EXTENSION_BODY_MAX + 1, 4) + le(0, 4),
         defaults, SETTINGS_DAMAGED},
        {"bytes after a sound block leave its fields taken",
         block(body_of({}, {security_tls})) + "junk", with([&](ExtensionValues &v) {
             // The junk lies outside the length and checksum of the block, so the fields stand
             // although the file is reported as damaged. The other damaged cases lose every field.
             all_accounts(v, [](AccountExtension &a) { a.security = SECURITY_TLS; });
         }),
         SETTINGS_DAMAGED},
    };
    // The malformed bodies carry matching checksums, so it is their structure that must be
    // refused. The 25-byte body cut to 20 ends just after the third account's count, which
    // promises a field that is not there.
    for (const Case &c : cases) {
        Settings *settings = load(old + c.block, c.name, c.result);
        expect_extension(settings, c.expected, c.name);
        settings_destroy(settings);
    }
}

} // namespace
