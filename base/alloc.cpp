#include "base/alloc.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

void *alloc_or_exit(size_t size)
{
    void *block = malloc(size > 0 ? size : 1);
    if (block == nullptr) {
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
    if (length > 0)
        memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}
