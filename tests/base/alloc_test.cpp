// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

// Pins two allocation helpers: a request of SIZE_MAX / 2 bytes must end the process with status 1,
// and a three-character copy must be terminated.
TEST(AllocOrExit, ExhaustedMemoryWritesErmAndExitsWithOne)
{
    EXPECT_EXIT(
        {
            void *block = alloc_or_exit(SIZE_MAX / 2);
            free(block);
        },
        ::testing::ExitedWithCode(1), "ERM$");
}

TEST(AllocOrExit, CopiesTextsWithTheirTerminator)
{
    char *copy = copy_text_or_exit("abcdef", 3);
    EXPECT_STREQ(copy, "abc");
    free(copy);
}
