// SPDX-License-Identifier: GPL-3.0-or-later
// The copy that keeps a settings file recoverable while it is written in place.
//
// A settings file in a folder that takes no new file can only be emptied and written again; a
// kill or a crash in between would leave it cut or empty, every account gone. Before that, its
// old bytes go to a recovery copy in a folder the user owns (the program's state folder),
// replaced atomically and synced; the copy is removed once the new bytes are on the disk. A
// copy still there at the next start means the write in place may not have ended: the file
// gets its old bytes back, whole.
//
// The copy: RECOVERY_MAGIC, the settings file's path (32-bit length, then its bytes), the old
// content's length and CRC-32 (32 bits each, little-endian), then the old content.
#pragma once

#include <cstddef>
#include <cstdint>

// The signature at the start of a recovery copy.
constexpr char RECOVERY_MAGIC[] = "VarnokInPlace1\n";

// The largest settings file that is kept in a recovery copy, and read back from one.
constexpr size_t RECOVERY_MAX_BYTES = 16 * 1024 * 1024;

// Replaces the recovery copy at `recovery_path` with the `length` old bytes at `old` of the
// settings file `settings_path`, synced with its folder. 1 on success; 0 with errno set (no
// copy is there then, and the file must not be written in place).
[[nodiscard]] int recovery_keep(const char *recovery_path, const char *settings_path,
                                const uint8_t *old, size_t length);

// Removes the recovery copy once the file it keeps is whole on the disk again.
void recovery_drop(const char *recovery_path);

// What recovery_restore found.
enum RecoveryRestore {
    RECOVERY_NONE = 0,     // no copy, or a copy of another settings file (left as it is)
    RECOVERY_RESTORED = 1, // the file holds its old bytes again; the copy is gone
    RECOVERY_FAILED = 2,   // a copy of this file could not be written back (errno); it stays
    RECOVERY_DAMAGED = 3,  // the copy is not one this program wrote whole; it stays
};

// The start-up step: when `recovery_path` holds a copy of `settings_path` (the same path, or
// the file a link at it names), writes its bytes back into the file in place and removes the
// copy. Returns a RecoveryRestore.
[[nodiscard]] RecoveryRestore recovery_restore(const char *recovery_path,
                                               const char *settings_path);
