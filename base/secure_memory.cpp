// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/secure_memory.h"

#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

// Zeroes memory that held secrets and limits what other processes or core files can reveal.
void secure_wipe(void *bytes, size_t length)
{
    if (bytes == nullptr || length == 0)
        return;
    explicit_bzero(bytes, length);
}

void secure_wipe_text(char *text)
{
    if (text != nullptr)
        secure_wipe(text, strlen(text));
}

int disable_core_dumps()
{
    // Zeroes the soft and the hard limit, so an unprivileged process cannot raise it again.
    rlimit none{};
    int limited = setrlimit(RLIMIT_CORE, &none) == 0;
    int undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}
