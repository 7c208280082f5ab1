// Allocation for everything the program owns.
//
// Every record, text and array of the program's own comes from alloc_or_exit and goes back
// with free(). Callers never check for null: running out of memory ends the process.
#pragma once

#include <cstddef>

// Returns a block of `size` bytes (at least one byte, so a size of 0 still gives a unique
// pointer). When memory is exhausted it writes "ERM" to standard error and exits with code 1.
[[nodiscard]] void *alloc_or_exit(size_t size);

// Returns a new copy of the first `length` bytes of `text`, NUL-terminated.
[[nodiscard]] char *copy_text_or_exit(const char *text, size_t length);
