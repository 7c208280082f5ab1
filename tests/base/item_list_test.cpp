// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/item_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Items are small integers cast to pointers; the free hook records what it was given.
std::vector<intptr_t> freed;

// Appending keeps the order of the hook's calls, so a test can check that as well as which items
// were freed.
void record_free(void *item)
{
    freed.push_back(reinterpret_cast<intptr_t>(item));
}

void *item(intptr_t n)
{
    return reinterpret_cast<void *>(n);
}

// A null from list_get reads as 0 here, which is why the tests number their items from 1.
intptr_t at(const ItemList *list, int32_t index)
{
    return reinterpret_cast<intptr_t>(list_get(list, index));
}

class ItemListTest : public ::testing::Test
{
  protected:
    // The vector outlives each test, so it is emptied before the new list can free anything.
    void SetUp() override
    {
        freed.clear();
        list = list_create(10, 5, record_free, nullptr, nullptr);
    }
    // Also runs after a test that destroyed the list itself, so such a test has to set `list` to
    // null first.
    void TearDown() override
    {
        list_destroy(list);
    }
    // Needs an empty list, because item i is asserted to land at index i - 1.
    void fill(int n)
    {
        for (int i = 1; i <= n; i++)
            ASSERT_EQ(list_append(list, item(i)), i - 1);
    }
    ItemList *list = nullptr;
};

TEST_F(ItemListTest, GrowsByStepWhenAnInsertionWouldFillTheArray)
{
    // Capacity after each append, from the first to the sixteenth.
    const int32_t expected[] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 15, 15, 15, 15, 15, 20, 20};
    // The tenth append would bring the count to 10, equal to the capacity, so the capacity becomes
    // 15; the fifteenth append takes it to 20 in the same way.
    for (int i = 0; i < 16; i++) {
        list_append(list, item(i + 1));
        EXPECT_EQ(list->capacity, expected[i]) << "after append " << i + 1;
        EXPECT_LT(list->count, list->capacity);
    }
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(at(list, i), i + 1);
}

TEST_F(ItemListTest, InsertKeepsOrderAndRefusesBadIndexes)
{
    fill(3);
    EXPECT_EQ(list_insert(list, 1, item(9)), 1);
    EXPECT_EQ(list_insert(list, list->count, item(8)), 4) << "insert at count appends";
    // The count is 5 by now, so this asks for index 6, one past the last place an insertion may
    // use.
    EXPECT_EQ(list_insert(list, list->count + 1, item(7)), -1);
    EXPECT_EQ(list_insert(list, -1, item(7)), -1);
    const intptr_t order[] = {1, 9, 2, 3, 8};
    ASSERT_EQ(list_count(list), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(at(list, i), order[i]);
    EXPECT_TRUE(freed.empty());
}

TEST_F(ItemListTest, GetOutsideTheItemsGivesNull)
{
    EXPECT_EQ(list_get(list, 0), nullptr) << "empty list";
    fill(2);
    EXPECT_EQ(list_get(list, 2), nullptr);
    EXPECT_EQ(list_get(list, -1), nullptr);
    EXPECT_EQ(at(list, 1), 2);
}

TEST_F(ItemListTest, RemoveHandsTheItemBackWithoutFreeingIt)
{
    fill(3);
    EXPECT_EQ(list_remove(list, 3), 0);
    EXPECT_EQ(list_remove(list, -1), 0);
    EXPECT_EQ(list_remove(list, 0), 1);
    // The later items move down to close the gap: item 2 is now at index 0.
    EXPECT_EQ(at(list, 0), 2);
    EXPECT_EQ(at(list, 1), 3);
    EXPECT_EQ(list_remove(list, 1), 1);
    EXPECT_EQ(list_remove(list, 0), 1);
    EXPECT_EQ(list_count(list), 0);
    EXPECT_EQ(list->capacity, 10) << "capacity never shrinks";
    EXPECT_EQ(list_remove(list, 0), 0);
    EXPECT_TRUE(freed.empty());
}

TEST_F(ItemListTest, ReplaceFreesTheOldItemFirst)
{
    fill(2);
    // Index 2 equals the count. Insert would append there, but replace needs an existing item, and
    // a refusal must not free anything.
    EXPECT_EQ(list_replace(list, 2, item(5)), 0);
    EXPECT_EQ(list_replace(list, -1, item(5)), 0);
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(list_replace(list, 1, item(5)), 1);
    EXPECT_EQ(freed, std::vector<intptr_t>{2});
    EXPECT_EQ(at(list, 1), 5);
}

TEST_F(ItemListTest, ClearAndDestroyFreeEveryItemInIndexOrder)
{
    fill(3);
    list_clear(list);
    EXPECT_EQ(freed, (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(list_count(list), 0);
    EXPECT_EQ(list->capacity, 10);

    // Emptied so that the second check sees only what list_destroy frees.
    freed.clear();
    fill(2);
    list_destroy(list);
    list = nullptr;
    EXPECT_EQ(freed, (std::vector<intptr_t>{1, 2}));
    list_destroy(nullptr);
    list_clear(nullptr);
}

TEST_F(ItemListTest, CapacityRequestsAreRaisedToCountAndCapped)
{
    fill(7);
    list_set_capacity(list, 3);
    // A request below the count is raised to it, so the seven items leave no spare slot.
    EXPECT_EQ(list->capacity, 7);
    list_set_capacity(list, 100000);
    EXPECT_EQ(list->capacity, LIST_MAX_ITEMS);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(at(list, i), i + 1);
}

TEST_F(ItemListTest, HoldsAtMostTheCap)
{
    // No free hook is given, and the capacity starts at the cap, so no append has to grow the
    // array.
    ItemList *big = list_create(LIST_MAX_ITEMS, 5, nullptr, nullptr, nullptr);
    for (int32_t i = 0; i < LIST_MAX_ITEMS; i++)
        ASSERT_EQ(list_append(big, item(i + 1)), i);
    EXPECT_EQ(big->capacity, LIST_MAX_ITEMS);
    EXPECT_EQ(list_append(big, item(1)), -1);
    EXPECT_EQ(list_insert(big, 0, item(1)), -1);
    EXPECT_EQ(at(big, 0), 1);
    EXPECT_EQ(at(big, LIST_MAX_ITEMS - 1), LIST_MAX_ITEMS);
    list_destroy(big);

    // Growing by steps reaches the cap and no further.
    ItemList *stepped = list_create(10, 5000, nullptr, nullptr, nullptr);
    // Steps of 5000 from 10 give 5010, 10010 and so on; a step that would pass the cap has to stop
    // at it.
    for (int32_t i = 0; i < LIST_MAX_ITEMS; i++)
        ASSERT_EQ(list_append(stepped, item(1)), i);
    EXPECT_EQ(stepped->capacity, LIST_MAX_ITEMS);
    EXPECT_EQ(list_append(stepped, item(1)), -1);
    list_destroy(stepped);
}

TEST_F(ItemListTest, ALimitedListRefusesPastItsLimit)
{
    list_set_limit(list, 3);
    EXPECT_EQ(list_limit(list), 3);
    fill(3);
    EXPECT_EQ(list_append(list, item(4)), -1);
    EXPECT_EQ(list_insert(list, 0, item(4)), -1);
    EXPECT_EQ(list_count(list), 3);
    EXPECT_EQ(at(list, 0), 1);
    // A limit below the items held refuses more and keeps them all.
    list_set_limit(list, 2);
    EXPECT_EQ(list_count(list), 3);
    EXPECT_EQ(list_append(list, item(4)), -1);
    // Zero, a negative number and a number above the cap all mean that only the cap applies.
    for (int32_t beyond : {0, -1, LIST_MAX_ITEMS + 1}) {
        list_set_limit(list, beyond);
        EXPECT_EQ(list_limit(list), LIST_MAX_ITEMS) << beyond;
    }
    // With the limit lifted, the fourth item goes in at index 3, after the three that were kept.
    EXPECT_EQ(list_append(list, item(4)), 3);
}

TEST_F(ItemListTest, AListThatCannotGrowRefusesInsteadOfOverrunning)
{
    // With capacity 0 and step 0, growing adds no room, so the very first append has to be
    // refused.
    ItemList *fixed = list_create(0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(list_append(fixed, item(1)), -1);
    EXPECT_EQ(list_count(fixed), 0);
    list_destroy(fixed);
}

} // namespace
