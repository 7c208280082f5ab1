// Small private files written whole: the folders they live in and their atomic replacement.
#pragma once

#include <cstddef>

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
