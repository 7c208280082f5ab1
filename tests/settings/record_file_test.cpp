// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/texts.h"
#include "settings/record_file.h"
#include "settings/settings.h"

#include "settings_fixture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Each test writes records.bin through a BFile, closes it, and then compares the raw bytes or
// opens the file again to load from it. The close comes first and its result is checked, so a
// failed write is not mistaken for a wrong format.
class RecordFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        texts_unscramble();
        ASSERT_TRUE(folder.ok());
        path = folder.file("records.bin");
    }

    // Pass 1 to write and 0 to read. The caller checks for null and closes the file.
    BFile *open_for(int writing)
    {
        return bfile_open(path.c_str(), writing, 64);
    }

    TempFolder folder;
    std::string path;
};

TEST_F(RecordFileTest, AnAccountWithEmptyTextsTakesTwelveBytes)
{
    Account *account = account_create();
    BFile *file = open_for(1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(account_save(file, account, program_context()), 1);
    ASSERT_EQ(bfile_close(file), 1);
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    // The one nonzero byte, 6E, is 110.
    EXPECT_EQ(read_bytes(path), std::string("\0\0\0\0\0\0\x6E\0\0\0\0\0", 12));
    account_destroy(account);
}

TEST_F(RecordFileTest, AccountRoundTripsWithTextsOfTheirOwnLength)
{
    for (const AccountValues &values : golden_accounts()) {
        Account *account = make_account(values);
        BFile *file = open_for(1);
        ASSERT_NE(file, nullptr);
        account_save(file, account, program_context());
        ASSERT_EQ(bfile_close(file), 1);
        // The password is scrambled for the file, but the account in memory must stay usable after
        // a save.
        EXPECT_EQ(account->password, values.password) << "saving leaves the password plain";
        account_destroy(account);

        file = open_for(0);
        ASSERT_NE(file, nullptr);
        Account *loaded = static_cast<Account *>(account_load(file, program_context()));
        bfile_close(file);
        expect_account(loaded, values, values.description);
        account_destroy(loaded);
    }
}

TEST_F(RecordFileTest, ACutAccountRecordLoadsAsNothing)
{
    Account *account = make_account(golden_accounts()[1]);
    BFile *file = open_for(1);
    ASSERT_NE(file, nullptr);
    account_save(file, account, program_context());
    ASSERT_EQ(bfile_close(file), 1);
    account_destroy(account);
    const std::string whole = read_bytes(path);

    // Runs from an empty file to one byte short of the whole record, so a cut inside any part must
    // give null and never a half-filled account.
    for (size_t cut = 0; cut < whole.size(); cut++) {
        write_bytes(path, whole.substr(0, cut));
        file = open_for(0);
        ASSERT_NE(file, nullptr);
        void *loaded = account_load(file, program_context());
        bfile_close(file);
        EXPECT_EQ(loaded, nullptr) << "cut at " << cut << " of " << whole.size();
        // Null on the expected path. If a cut record did load, this frees it and the loop goes on.
        account_destroy(static_cast<Account *>(loaded));
    }
}

// At namespace scope because the list takes a plain function pointer, which cannot carry a
// counter. A test must reset it before use.
int hook_calls = 0;
int counting_save(BFile *, void *, const void *)
{
    hook_calls++;
    return 1;
}

TEST_F(RecordFileTest, EmptyListIsTwoZeroBytes)
{
    // No free function is given, as this list never holds an item.
    ItemList *list = list_create(4, 4, nullptr, counting_save, account_load);
    BFile *file = open_for(1);
    ASSERT_NE(file, nullptr);
    hook_calls = 0;
    EXPECT_EQ(list_save(list, file, program_context()), 0);
    EXPECT_EQ(hook_calls, 0);
    ASSERT_EQ(bfile_close(file), 1);
    EXPECT_EQ(read_bytes(path), std::string("\0\0", 2));

    file = open_for(0);
    ASSERT_NE(file, nullptr);
    // An empty list returns 0, which is distinct from the -1 for damage.
    EXPECT_EQ(list_load(list, file, program_context()), 0);
    EXPECT_EQ(list_count(list), 0);
    bfile_close(file);
    list_destroy(list);
}

void free_account(void *item)
{
    account_destroy(static_cast<Account *>(item));
}

TEST_F(RecordFileTest, ListLoadPutsItemsAheadAndStopsAtDamage)
{
    // Two whole records, then whatever the case appends.
    ItemList *source = list_create(4, 4, free_account, account_save, account_load);
    // The list takes over the accounts: list_destroy releases them through free_account, so the
    // test does not.
    list_append(source, make_account(golden_accounts()[0]));
    list_append(source, make_account(golden_accounts()[2]));
    BFile *file = open_for(1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(list_save(source, file, program_context()), 2);
    ASSERT_EQ(bfile_close(file), 1);
    list_destroy(source);
    // Drops the two-byte count, so that each case can put its own count before the same records.
    const std::string records = read_bytes(path).substr(2);

    struct Case
    {
        const char *name;
        std::string bytes;
        // The number of items read, or -1 on damage. It is kept apart from `loaded` because
        // records read before the damage stay in the list: a count of 32767 (FF 7F) before two
        // records gives -1 with 2 loaded.
        int32_t result;
        int32_t loaded;
    } cases[] = {
        {"count and two records", std::string("\x02\x00", 2) + records, 2, 2},
        {"count larger than the records", std::string("\xFF\x7F", 2) + records, -1, 2},
        {"negative count", std::string("\xFF\xFF", 2) + records, -1, 0},
        {"count cut in half", std::string("\x02", 1), -1, 0},
        {"no count", "", -1, 0},
        {"second record cut", std::string("\x02\x00", 2) + records.substr(0, records.size() - 1),
         -1, 1},
    };
    for (const Case &c : cases) {
        write_bytes(path, c.bytes);
        ItemList *list = list_create(4, 4, free_account, account_save, account_load);
        // An item that is in the list before the load, to show that loading neither drops it nor
        // puts records behind it.
        Account *already = make_account({9, "already there", "", 1, "", ""});
        list_append(list, already);
        file = open_for(0);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(list_load(list, file, program_context()), c.result) << c.name;
        bfile_close(file);
        // Fatal, since the list_get calls below rely on these positions. The one extra is the item
        // that was already there.
        ASSERT_EQ(list_count(list), c.loaded + 1) << c.name;
        if (c.loaded >= 1)
            expect_account(static_cast<Account *>(list_get(list, 0)), golden_accounts()[0], c.name);
        // Loaded records take indexes 0 to loaded - 1 and push the earlier item back. With the
        // second record cut, one is loaded and the item moves to index 1.
        EXPECT_EQ(list_get(list, c.loaded), already) << c.name << ": loaded items go first";
        list_destroy(list);
    }
}

} // namespace
