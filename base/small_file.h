// SPDX-License-Identifier: GPL-3.0-or-later
// Small private files written whole: the folders they live in and their atomic replacement.
#pragma once

#include <cstddef>
#include <cstdint>

// The infix of small_file_replace's new file: `path` + SMALL_FILE_NEW_INFIX + the writer's
// process id (base/leftover_files.h removes those a kill left).
constexpr char SMALL_FILE_NEW_INFIX[] = ".new-";

// What small_file_sync calls in place of fsync: tests make the disk refuse. The result is as
// fsync's (0, or -1 with errno set).
using FileSyncHook = int (*)(int handle, void *context);

// Tests: every file this program puts on the disk is synced through `hook` from now on; null
// goes back to fsync.
void small_file_set_sync_hook(FileSyncHook hook, void *context);

// Puts the file open at `handle` on the disk: fsync, or the hook of small_file_set_sync_hook.
// 0 on success, -1 with errno set.
[[nodiscard]] int small_file_sync(int handle);

// Makes `folder` and every missing folder above it, each new one with mode 0700. 1 when all
// are there afterwards, 0 (errno set) when one could not be made.
[[nodiscard]] int small_file_make_folders(const char *folder);

// Syncs the folder that holds `path`, so that a rename into it reaches the disk and a crash
// cannot bring back the file it replaced. Best effort: nothing to report.
void small_file_sync_folder_of(const char *path);

// Replaces `path` with the `length` bytes at `data`, so that a reader or a crash finds either
// the old file or the whole new one: a new file beside it (mode 0600, named after this
// process), written, synced, renamed over `path`, and the folder synced. The folder must
// exist. 1 on success; 0 with errno set, `path` untouched and the new file removed.
[[nodiscard]] int small_file_replace(const char *path, const char *data, size_t length);

// Reads the whole file at `path` (through a link) when it holds at most `max_length` bytes.
// Returns the bytes (the caller frees them; never null on success, even for an empty file) and
// sets `*length`; null with errno set when it cannot be read (EFBIG: longer than the bound).
[[nodiscard]] uint8_t *small_file_read(const char *path, size_t max_length, size_t *length);

// Writes the `length` bytes at `data` into the file at `path` itself (made with mode 0600 when
// missing, emptied otherwise; a link is followed) and syncs it. For a file whose folder takes no
// new file; a kill part-way leaves it cut. 1 on success, 0 with errno set.
[[nodiscard]] int small_file_write_in_place(const char *path, const uint8_t *data, size_t length);
