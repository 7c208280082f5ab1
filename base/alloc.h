// SPDX-License-Identifier: GPL-3.0-or-later
// Allocation for everything the program owns.
//
// Every record, text and array of the program's own comes from alloc_or_exit and goes back
// with free(). Callers never check for null: running out of memory ends the process, or, on a
// thread that asked for it, throws std::bad_alloc for the operation running there to end on.
#pragma once

#include <cstddef>

// Returns a block of `size` bytes (at least one byte, so a size of 0 still gives a unique
// pointer). When memory is exhausted it throws std::bad_alloc on a thread that chose so
// (alloc_throw_on_exhaustion), and elsewhere writes "ERM" to standard error and exits with
// code 1.
[[nodiscard]] void *alloc_or_exit(size_t size);

// Whether exhausted memory throws std::bad_alloc on the calling thread (for an operation whose
// caller catches it and says so) instead of ending the process. Off for a new thread.
void alloc_throw_on_exhaustion(bool on);

// Test seam: the calling thread's allocations fail, as if memory were exhausted, after
// `allowed` more have succeeded (less than 0: never).
void alloc_fail_after(long allowed);

// Returns a new copy of the first `length` bytes of `text`, NUL-terminated.
[[nodiscard]] char *copy_text_or_exit(const char *text, size_t length);
