// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary files that a save killed half-way leaves beside the file it was replacing.
//
// A save writes a new file under a name of its own (the file's name, a fixed infix, numbers
// that begin with the writer's process id) and renames it over the file; a kill between the
// two leaves the new file behind, with whatever it held (passwords too). Only names of exactly
// that form are taken, and only while their writer no longer runs.
#pragma once

// The most folder entries looked at by one call: far more than a settings folder holds.
constexpr int LEFTOVER_SCAN_LIMIT = 100000;

// Removes from the folder of `path` every regular file owned by this user whose name is the
// last part of `path`, then `infix`, then `fields` (at least 1) decimal numbers joined by '-',
// the first of them the id of a process that no longer runs (not this one). A symbolic link
// of such a name is left alone. Returns how many files were removed, or -1 (errno set) when
// the folder could not be read.
[[nodiscard]] int remove_leftover_files(const char *path, const char *infix, int fields);
