// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping secrets (passwords) out of places they could leak to: freed memory and core files.
#pragma once

#include <cstddef>

// Overwrites `length` bytes at `bytes` with zeros in a way the compiler cannot drop because the
// memory is not read again. Null or a length of 0 does nothing.
void secure_wipe(void *bytes, size_t length);

// Overwrites a NUL-terminated text up to its terminator. Null does nothing.
void secure_wipe_text(char *text);

// Makes the process write no core file and refuse to be attached to by other processes of the
// same user (RLIMIT_CORE 0 and PR_SET_DUMPABLE 0). 1 when both took effect.
int disable_core_dumps();
