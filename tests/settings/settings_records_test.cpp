// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Checks the records in memory: the defaults of new Settings and Account objects, how accounts are
// cloned and assigned, and how they are released. A Settings owns its accounts through a list
// whose free hook releases them, and an Account owns four separately allocated texts. The tests
// therefore look at whose storage a text lives in as much as at its value, and release what they
// create.
TEST(SettingsRecords, NewSettingsHasTheDefaults)
{
    Settings *settings = settings_create();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->lines_to_show, 0);
    EXPECT_EQ(settings->current_account, 0);
    EXPECT_EQ(settings->show_about_at_start, 1);
    // Fatal, because the list is dereferenced in the lines below.
    ASSERT_NE(settings->accounts, nullptr);
    EXPECT_EQ(list_count(settings->accounts), 0);
    EXPECT_EQ(settings->accounts->capacity, 20);
    EXPECT_EQ(settings->accounts->step, 5);
    EXPECT_NE(settings->accounts->free_hook, nullptr);
    EXPECT_NE(settings->accounts->save_hook, nullptr);
    EXPECT_NE(settings->accounts->load_hook, nullptr);
    settings_destroy(settings);
}

TEST(SettingsRecords, NewAccountHasTheDefaultsAndRoomForFullTexts)
{
    Account *account = account_create();
    EXPECT_EQ(account->tag, 0);
    EXPECT_EQ(account->port, 110);
    for (char *text :
         {account->description, account->host, account->user_name, account->password}) {
        EXPECT_STREQ(text, "");
        // Room for 199 characters: the sanitizer build catches a shorter block.
        memset(text, 'x', TEXT_CAPACITY - 1);
        // The fill covers indexes 0 to 198 and the NUL goes to 199, the last byte of a full block.
        text[TEXT_CAPACITY - 1] = '\0';
    }
    account_destroy(account);
}

// Gives each text a different ending, so two swapped fields would be noticed. strcpy checks no
// bound: the longest ending has 12 characters, so a stem may have at most 187.
static void fill(Account *account, uint16_t tag, int16_t port, const char *stem)
{
    std::string s(stem);
    account->tag = tag;
    account->port = port;
    strcpy(account->description, (s + " description").c_str());
    strcpy(account->host, (s + ".example").c_str());
    strcpy(account->user_name, (s + "-user").c_str());
    strcpy(account->password, (s + "-secret").c_str());
}

TEST(SettingsRecords, CloneIsEqualAndIndependent)
{
    Account *source = account_create();
    // 0xBEEF is above 32767, so a tag that passed through a signed 16-bit value would come back
    // negative and fail the comparison.
    fill(source, 0xBEEF, 995, "home");
    Account *copy = account_clone(source);
    EXPECT_EQ(copy->tag, 0xBEEF);
    EXPECT_EQ(copy->port, 995);
    EXPECT_STREQ(copy->description, "home description");
    EXPECT_STREQ(copy->host, "home.example");
    EXPECT_STREQ(copy->user_name, "home-user");
    EXPECT_STREQ(copy->password, "home-secret");
    // If the clone shared a text with its source, the source would now read "Xome description" and
    // the checks below would fail.
    for (char *text : {copy->description, copy->host, copy->user_name, copy->password})
        text[0] = 'X';
    copy->port = 1;
    EXPECT_STREQ(source->description, "home description");
    EXPECT_STREQ(source->host, "home.example");
    EXPECT_STREQ(source->user_name, "home-user");
    EXPECT_STREQ(source->password, "home-secret");
    EXPECT_EQ(source->port, 995);
    account_destroy(copy);
    account_destroy(source);
}

TEST(SettingsRecords, AssignCopiesAllSixFieldsAndCutsLongTexts)
{
    Account *source = account_create();
    // The negative port shows that the sign survives the copy.
    fill(source, 7, -2, "work");
    Account *target = account_create();
    account_assign(target, source);
    EXPECT_EQ(target->tag, 7);
    EXPECT_EQ(target->port, -2);
    EXPECT_STREQ(target->description, "work description");
    EXPECT_STREQ(target->host, "work.example");
    EXPECT_STREQ(target->user_name, "work-user");
    EXPECT_STREQ(target->password, "work-secret");
    EXPECT_NE(target->host, source->host) << "texts go into the target's own storage";

    // A clone of a long text may be longer than the target's room: 199 characters arrive.
    std::string long_text(300, 'L');
    Account *long_source = account_clone(source);
    // The clone owns its host text, so the old block is freed before a longer one takes its place;
    // account_destroy later releases the new one. Of the 300 letters, 199 should reach the target.
    free(long_source->host);
    long_source->host = strdup(long_text.c_str());
    account_assign(target, long_source);
    EXPECT_EQ(std::string(target->host), long_text.substr(0, TEXT_CAPACITY - 1));
    account_destroy(long_source);
    account_destroy(target);
    account_destroy(source);
}

// Releasing nothing is allowed. Run in a child process, so a fault shows as this test failing
// (a signal instead of a clean exit) rather than as the whole program dying.
TEST(SettingsRecords, DestroyAcceptsNull)
{
    // Exit code 0 is reached only if both calls return.
    EXPECT_EXIT(
        {
            settings_destroy(nullptr);
            account_destroy(nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Counts the Account records released through the list's free hook.
int released = 0;
// The hook receives nothing but the item, so the real hook and the counter have to be globals.
ItemFreeHook original_free = nullptr;
// Passes the item on to the real hook; counting alone would leave the account unreleased.
void counting_free(void *item)
{
    released++;
    original_free(item);
}

TEST(SettingsRecords, DestroyingSettingsDestroysEveryAccount)
{
    Settings *settings = settings_create();
    // list_append returns the index of the new item, here 0, 1 and 2.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(list_append(settings->accounts, account_create()), i);
    // The real hook must be saved before it is replaced, or counting_free would end up calling
    // itself without end.
    original_free = settings->accounts->free_hook;
    settings->accounts->free_hook = counting_free;
    released = 0;
    settings_destroy(settings);
    EXPECT_EQ(released, 3);
}

} // namespace
