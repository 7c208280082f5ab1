// SPDX-License-Identifier: GPL-3.0-or-later
// ItemList: the program's one container.
//
// An ordered array of item pointers that the list owns through its free hook. The list grows
// linearly by `step` slots, and never holds more than LIST_MAX_ITEMS items. Optional save and
// load hooks let the settings file write a list and read it back (see settings/record_file.h);
// whatever they need besides the file comes as the `context` of list_save/list_load, never from
// program-wide state.
// Results: an index or -1, 1 or 0, as each function says. Nothing here fails loudly; memory
// exhaustion ends the process through alloc_or_exit.
#pragma once

#include <cstdint>

struct BFile;

typedef void (*ItemFreeHook)(void *item);
typedef int (*ItemSaveHook)(BFile *file, void *item, const void *context);
typedef void *(*ItemLoadHook)(BFile *file, const void *context);

// The array never grows past this many slots (not 16,384: the cap leaves room below 64 KB of
// 4-byte pointers on the platform the file layout was designed for).
constexpr int32_t LIST_MAX_ITEMS = 16380;

struct ItemList
{
    void **items; // slots 0 .. count - 1 hold the items; the array has `capacity` slots
    int32_t count;
    int32_t capacity;
    int32_t step;           // slots added at each growth
    int32_t limit;          // the most items the list takes: LIST_MAX_ITEMS or fewer
    ItemFreeHook free_hook; // may be null
    ItemSaveHook save_hook; // may be null
    ItemLoadHook load_hook; // may be null
};

// A new empty list whose array holds `initial_capacity` slots (capped at LIST_MAX_ITEMS).
[[nodiscard]] ItemList *list_create(int32_t initial_capacity, int32_t step, ItemFreeHook free_hook,
                                    ItemSaveHook save_hook, ItemLoadHook load_hook);

// Resizes the array to `requested` slots, raised to `count` and capped at LIST_MAX_ITEMS.
// Nothing happens when the array already has that many slots.
void list_set_capacity(ItemList *list, int32_t requested);

// Releases every item through the free hook, then the array and the record. Null does nothing.
void list_destroy(ItemList *list);

// Releases every item through the free hook and empties the list; the capacity stays.
void list_clear(ItemList *list);

// The item at `index`, or null for an index outside 0 .. count - 1.
[[nodiscard]] void *list_get(const ItemList *list, int32_t index);

// Inserts `item` at `index` (0 .. count) and returns index; -1 for a bad index or a full list,
// with the list unchanged and the item still the caller's.
int32_t list_insert(ItemList *list, int32_t index, void *item);

// Lets the list take at most `limit` items (1 .. LIST_MAX_ITEMS; other values give
// LIST_MAX_ITEMS). Items already held stay.
void list_set_limit(ItemList *list, int32_t limit);
[[nodiscard]] int32_t list_limit(const ItemList *list);

// list_insert at the end.
int32_t list_append(ItemList *list, void *item);

// Takes the item at `index` out without releasing it (it goes back to the caller). 1, or 0
// for a bad index.
int list_remove(ItemList *list, int32_t index);

// Releases the item at `index` through the free hook and stores `item` there. 1, or 0 for a
// bad index (the new item then stays the caller's).
int list_replace(ItemList *list, int32_t index, void *item);

[[nodiscard]] int32_t list_count(const ItemList *list);
