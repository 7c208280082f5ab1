// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/item_list.h"

#include "base/alloc.h"

#include <cstdlib>
#include <cstring>

// Keeps an ordered heap array of item pointers with its count and capacity in one record.
// Appending and inserting both go through list_insert, which has list_set_capacity enlarge the
// array by `step`; the array is allocated nowhere else. Clearing and destroying share release_all,
// and replacing calls the same free hook, while removal leaves the item alone. The save and load
// hooks are only stored here.
ItemList *list_create(int32_t initial_capacity, int32_t step, ItemFreeHook free_hook,
                      ItemSaveHook save_hook, ItemLoadHook load_hook)
{
    ItemList *list = static_cast<ItemList *>(alloc_or_exit(sizeof(ItemList)));
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
    list->step = step;
    list->limit = LIST_MAX_ITEMS;
    list->free_hook = free_hook;
    list->save_hook = save_hook;
    list->load_hook = load_hook;
    list_set_capacity(list, initial_capacity);
    return list;
}

void list_set_capacity(ItemList *list, int32_t requested)
{
    int32_t n = requested;
    if (n < list->count)
        n = list->count;
    // The cap cannot cut off held items: list_insert stops at `limit`, which is itself at most
    // LIST_MAX_ITEMS.
    if (n > LIST_MAX_ITEMS)
        n = LIST_MAX_ITEMS;
    // A new list has capacity 0 and no array, so a request for 0 slots must still go on to
    // allocate one.
    if (list->items != nullptr && n == list->capacity)
        return;

    void **items = static_cast<void **>(alloc_or_exit(sizeof(void *) * static_cast<size_t>(n)));
    if (list->items != nullptr) {
        if (list->count > 0)
            memcpy(items, list->items, sizeof(void *) * static_cast<size_t>(list->count));
        free(list->items);
    }
    list->items = items;
    list->capacity = n;
}

static void release_all(ItemList *list)
{
    if (list->free_hook != nullptr) {
        for (int32_t i = 0; i < list->count; i++)
            list->free_hook(list->items[i]);
    }
    list->count = 0;
}

void list_destroy(ItemList *list)
{
    if (list == nullptr || list->items == nullptr)
        return;
    release_all(list);
    free(list->items);
    list->items = nullptr;
    free(list);
}

void list_clear(ItemList *list)
{
    if (list == nullptr || list->items == nullptr)
        return;
    release_all(list);
}

void *list_get(const ItemList *list, int32_t index)
{
    if (list->count <= 0 || index < 0 || index >= list->count)
        return nullptr;
    return list->items[index];
}

int32_t list_insert(ItemList *list, int32_t index, void *item)
{
    if (index < 0 || index > list->count || list->count >= list->limit)
        return -1;
    // Grow while a slot is still free, so an insertion never fills the array.
    if (list->count + 1 >= list->capacity)
        list_set_capacity(list, list->capacity + list->step);
    // At the cap growth adds nothing, yet the last slot can still be filled: a count of 16379 with
    // capacity 16380 passes.
    if (list->count >= list->capacity)
        return -1; // a step of 0 or less cannot make room
    memmove(&list->items[index + 1], &list->items[index],
            sizeof(void *) * static_cast<size_t>(list->count - index));
    list->count++;
    list->items[index] = item;
    return index;
}

void list_set_limit(ItemList *list, int32_t limit)
{
    // A limit below the present count drops nothing; list_insert just refuses until enough items
    // are gone.
    list->limit = limit >= 1 && limit <= LIST_MAX_ITEMS ? limit : LIST_MAX_ITEMS;
}

int32_t list_limit(const ItemList *list)
{
    return list->limit;
}

int32_t list_append(ItemList *list, void *item)
{
    return list_insert(list, list->count, item);
}

int list_remove(ItemList *list, int32_t index)
{
    if (index < 0 || index >= list->count || list->count <= 0)
        return 0;
    // Lowered first, so that only the items behind the gap move: with 5 items and index 1, 4 - 1 =
    // 3 pointers shift down.
    list->count--;
    memmove(&list->items[index], &list->items[index + 1],
            sizeof(void *) * static_cast<size_t>(list->count - index));
    return 1;
}

int list_replace(ItemList *list, int32_t index, void *item)
{
    if (index < 0 || index >= list->count)
        return 0;
    // The old item is released before the new one is stored, so with a hook set `item` must not be
    // the pointer already in that slot.
    if (list->free_hook != nullptr)
        list->free_hook(list->items[index]);
    list->items[index] = item;
    return 1;
}

int32_t list_count(const ItemList *list)
{
    return list->count;
}
