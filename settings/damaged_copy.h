// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of a damaged settings file, kept beside it before anything can replace it.
//
// When a settings file cannot be read whole, whatever the program saves later would hold only
// what it could read. The copy keeps every byte of the file as it was found, so nothing the
// user had is lost.
#pragma once

#include <ctime>

// The suffix of a copy: ".damaged-YYYYMMDD-HHMMSS" in local time.
constexpr char DAMAGED_COPY_SUFFIX[] = ".damaged-";

// Copies the file at `path` (through a symbolic link, to what it names) to a new file beside
// it, `path` + ".damaged-YYYYMMDD-HHMMSS" with the local time of `now` ("-2", "-3", ... added
// when that name is taken), mode 0600, synced to the disk. Returns the copy's path (the caller
// frees it), or null when the file cannot be read or the copy cannot be made whole, with errno
// saying why; no partial copy is left then.
[[nodiscard]] char *settings_keep_damaged_copy(const char *path, time_t now);
