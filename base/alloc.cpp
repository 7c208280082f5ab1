// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/alloc.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

thread_local bool ThrowOnExhaustion = false;
// Negative means no limit, and 0 makes every further allocation on this thread fail until
// alloc_fail_after sets another value.
thread_local long AllowedBeforeFailure = -1;

} // namespace

void alloc_throw_on_exhaustion(bool on)
{
    ThrowOnExhaustion = on;
}

void alloc_fail_after(long allowed)
{
    AllowedBeforeFailure = allowed;
}

void *alloc_or_exit(size_t size)
{
    void *block = nullptr;
    if (AllowedBeforeFailure != 0)
        block = malloc(size > 0 ? size : 1);
    // Stops at 0 and never reaches -1, which would lift the limit: after alloc_fail_after(2), two
    // calls succeed and the third fails.
    if (AllowedBeforeFailure > 0)
        AllowedBeforeFailure--;
    if (block == nullptr) {
        if (ThrowOnExhaustion)
            throw std::bad_alloc();
        // stdio may itself need memory; write(2) does not.
        ssize_t ignored = write(STDERR_FILENO, "ERM", 3);
        (void)ignored;
        _exit(1);
    }
    return block;
}

char *copy_text_or_exit(const char *text, size_t length)
{
    char *copy = static_cast<char *>(alloc_or_exit(length + 1));
    // With a length of 0, `text` is not read and may be null.
    if (length > 0)
        memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}
