// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/bfile.h"
#include "settings/scramble.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Checks a buffered file reader and writer against the raw bytes on disk: a test writes through it
// and compares the file, or lays down bytes and reads them through it. Each test gets a fresh
// temporary folder. The second argument of bfile_open is 1 for writing and 0 for reading; the last
// is the buffer size, kept small where its edges matter. A written file is closed before its bytes
// are compared, since some may still be in the buffer.
class BFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(folder.ok());
    }
    std::string path(const char *name = "data.bin") const
    {
        return folder.file(name);
    }
    TempFolder folder;
};

TEST_F(BFileTest, WriteTakesAtMostTheBufferSize)
{
    BFile *file = bfile_open(path().c_str(), 1, 8);
    ASSERT_NE(file, nullptr);
    const char data[] = "0123456789abcdefghij";
    // A single call takes no more than one buffer: of 20 bytes, 8 go in. The caller has to look at
    // the count returned and offer the rest again.
    EXPECT_EQ(bfile_write(file, data, 20), 8);
    // Zero and negative counts write nothing and are not errors.
    EXPECT_EQ(bfile_write(file, data, 0), 0);
    EXPECT_EQ(bfile_write(file, data, -3), 0);
    EXPECT_EQ(bfile_close(file), 1);
    EXPECT_EQ(read_bytes(path()), "01234567");
}

// The pieces add up to 36 bytes through a buffer of 8. The first three fill 6 places, so the
// fourth, 4 bytes long, already crosses the edge.
TEST_F(BFileTest, SmallWritesAcrossTheBufferArriveInOrder)
{
    BFile *file = bfile_open(path().c_str(), 1, 8);
    ASSERT_NE(file, nullptr);
    std::string expected;
    for (int piece = 1; piece <= 8; piece++) {
        // Each piece has a letter of its own, "b", "cc", "ddd", so a lost or swapped piece shows
        // in the comparison.
        std::string bytes(static_cast<size_t>(piece), static_cast<char>('a' + piece));
        EXPECT_EQ(bfile_write(file, bytes.data(), piece), piece);
        expected += bytes;
    }
    EXPECT_EQ(bfile_close(file), 1);
    EXPECT_EQ(read_bytes(path()), expected);
}

TEST_F(BFileTest, ReadDeliversAtMostTheBufferSizeThenTheRestThenNothing)
{
    std::string content;
    for (int i = 0; i < 30; i++)
        content += static_cast<char>('A' + i % 26);
    write_bytes(path(), content);
    BFile *file = bfile_open(path().c_str(), 0, 8);
    ASSERT_NE(file, nullptr);
    char chunk[32];
    // One read is capped by the buffer as well: 20 asked for, 8 given.
    EXPECT_EQ(bfile_read(file, chunk, 20), 8);
    std::string got(chunk, 8);
    // The remaining 22 bytes may come in reads shorter than 3 at a buffer's edge. Even at one byte
    // a call they fit in 40 calls, and the limit stops a reader that never reports the end.
    for (int calls = 0; calls < 40; calls++) {
        int32_t n = bfile_read(file, chunk, 3);
        ASSERT_GE(n, 0);
        if (n == 0)
            break;
        got.append(chunk, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, content);
    // The end of the file keeps giving 0 on later calls.
    EXPECT_EQ(bfile_read(file, chunk, 3), 0);
    bfile_close(file);
}

// A failure has to be negative, because 0 already means the end of the file.
TEST_F(BFileTest, FailedReadsAreNegative)
{
    // A folder opens read-only, but reading it fails (EISDIR).
    BFile *folder_file = bfile_open(folder.path().c_str(), 0, 16);
    ASSERT_NE(folder_file, nullptr);
    char byte;
    EXPECT_LT(bfile_read(folder_file, &byte, 1), 0);
    bfile_close(folder_file);

    BFile *writer = bfile_open(path().c_str(), 1, 16);
    ASSERT_NE(writer, nullptr);
    EXPECT_LT(bfile_read(writer, &byte, 1), 0) << "a file opened for writing gives nothing";
    bfile_close(writer);
}

TEST_F(BFileTest, OpenFailuresGiveNull)
{
    EXPECT_EQ(bfile_open(path("missing").c_str(), 0, 16), nullptr);
    EXPECT_EQ(bfile_open(folder.file("no/such/folder").c_str(), 1, 16), nullptr);
    // A buffer of size 0 is refused before the file is touched, so the folder stays empty.
    EXPECT_EQ(bfile_open(path().c_str(), 1, 0), nullptr);
    EXPECT_TRUE(folder.entries().empty()) << "a refused buffer size creates no file";

    write_bytes(path(), "old");
    // Cleared first, so that EEXIST below can only come from this call.
    errno = 0;
    // Creating a new file never takes over one that exists: the old content stays.
    EXPECT_EQ(bfile_create_new(path().c_str(), 16), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_bytes(path()), "old");
}

TEST_F(BFileTest, NewFilesAreTheOwnersAloneWhateverTheUmask)
{
    // Mode 0 would let through any extra permission asked for, 0022 is the usual one, and 0277
    // takes the owner's write bit as well: 0600 would become 0400. The mode must come out as 0600
    // under all three.
    for (mode_t mask : {mode_t{0}, mode_t{0277}, mode_t{0022}}) {
        mode_t old_mask = umask(mask);
        // The mask is part of the name, in decimal (0, 191, 18), because a second create under the
        // same name would be refused.
        std::string name = path(("new-" + std::to_string(mask)).c_str());
        BFile *file = bfile_create_new(name.c_str(), 16);
        // The umask belongs to the whole process, so it is put back before a check can leave the
        // test.
        umask(old_mask);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(bfile_close(file), 1);
        // The word struct is needed because a function is called stat too.
        struct stat info
        {
        };
        ASSERT_EQ(stat(name.c_str(), &info), 0);
        // Drops the file type and keeps the permission bits with setuid, setgid and sticky.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << "umask " << std::oct << mask;
    }
}

TEST_F(BFileTest, WriteErrorsAreReportedBySyncAndClose)
{
    // /dev/full takes the open and fails every write with ENOSPC.
    BFile *full = bfile_open("/dev/full", 1, 16);
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full here";
    // Ten bytes fit in the buffer of 16, so nothing has reached the device and the write can't
    // know of the error yet.
    EXPECT_EQ(bfile_write(full, "0123456789", 10), 10) << "still buffered";
    EXPECT_EQ(bfile_sync(full), 0);
    // A failed sync doesn't use up the error: close reports failure as well.
    EXPECT_EQ(bfile_close(full), 0);

    // Without a sync, close is the first to write the bytes out, so its result is the only sign
    // that they were lost.
    BFile *closing = bfile_open("/dev/full", 1, 16);
    ASSERT_NE(closing, nullptr);
    bfile_write(closing, "x", 1);
    EXPECT_EQ(bfile_close(closing), 0) << "the bytes written out at close failed";

    BFile *fine = bfile_open(path().c_str(), 1, 16);
    ASSERT_NE(fine, nullptr);
    bfile_write(fine, "x", 1);
    EXPECT_EQ(bfile_sync(fine), 1);
    EXPECT_EQ(bfile_close(fine), 1);
    // Closing null counts as success, so cleanup code needs no check of its own.
    EXPECT_EQ(bfile_close(nullptr), 1);
}

TEST_F(BFileTest, NumbersAreLittleEndian)
{
    BFile *file = bfile_open(path().c_str(), 1, 16);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(bfile_write_uint16(file, 0x1234), 1);
    // Above 32767, so a number handled as signed on the way would come back wrong.
    EXPECT_EQ(bfile_write_uint16(file, 0xFFFE), 1);
    ASSERT_EQ(bfile_close(file), 1);
    EXPECT_EQ(read_bytes(path()), std::string("\x34\x12\xFE\xFF", 4));

    file = bfile_open(path().c_str(), 0, 16);
    ASSERT_NE(file, nullptr);
    // The 77 is a mark: the third read finds no bytes left and must not overwrite it.
    uint16_t a = 0, b = 0, c = 77;
    EXPECT_EQ(bfile_read_uint16(file, &a), 1);
    EXPECT_EQ(bfile_read_uint16(file, &b), 1);
    EXPECT_EQ(bfile_read_uint16(file, &c), 0);
    EXPECT_EQ(a, 0x1234);
    EXPECT_EQ(b, 0xFFFE);
    EXPECT_EQ(c, 77) << "a number not read whole leaves the output alone";
    bfile_close(file);
}

TEST_F(BFileTest, TextsAreALengthAndTheCharacters)
{
    BFile *file = bfile_open(path().c_str(), 1, 64);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(bfile_write_text(file, "pop.example"), 1);
    EXPECT_EQ(bfile_write_text(file, ""), 1);
    // A magic has neither length nor terminator and returns the number of bytes written, where the
    // text writer returns 1.
    EXPECT_EQ(bfile_write_magic(file, "MAG"), 3);
    ASSERT_EQ(bfile_close(file), 1);
    // Two length bytes (0x0B is 11), 11 characters, two zero bytes for the empty text and 3 for
    // the magic make 18. The size is given because the literal contains zero bytes.
    EXPECT_EQ(read_bytes(path()), std::string("\x0B\x00pop.example\x00\x00MAG", 18));

    file = bfile_open(path().c_str(), 0, 64);
    ASSERT_NE(file, nullptr);
    char *host = bfile_read_text(file, 200);
    // An empty text is an allocated "", not null; null is kept for failure. The caller frees both.
    char *empty = bfile_read_text(file, 200);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(host, "pop.example");
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(bfile_check_magic(file, "MAG"), 1);
    free(host);
    free(empty);
    bfile_close(file);
}

TEST_F(BFileTest, ATextLongerThanTheBufferIsStoredWhole)
{
    // The stored length always matches the bytes that follow, even when the text is cut.
    BFile *file = bfile_open(path().c_str(), 1, 8);
    ASSERT_NE(file, nullptr);
    // Ten characters are cut to the 8 the buffer holds, and 0 reports the cut. The length is
    // stored as 8, so the text after it is still found.
    EXPECT_EQ(bfile_write_text(file, "0123456789"), 0);
    EXPECT_EQ(bfile_write_text(file, "ok"), 1);
    ASSERT_EQ(bfile_close(file), 1);
    // The literal is split after \x00 because the digits that follow would be read as part of the
    // hex escape. The total is 2 + 8 + 2 + 2 = 14.
    EXPECT_EQ(read_bytes(path()), std::string("\x08\x00"
                                              "01234567\x02\x00ok",
                                              14));
}

// Reads one text from `bytes` with `capacity`, then the 16-bit number after it (or -1 when
// there is none).
struct ReadResult
{
    // Tells a failed read from an empty text, which both leave text as "".
    bool has_text;
    std::string text;
    int next;
};

ReadResult read_text_from(const std::string &path, const std::string &bytes, int32_t capacity,
                          int32_t buffer_size)
{
    write_bytes(path, bytes);
    BFile *file = bfile_open(path.c_str(), 0, buffer_size);
    ReadResult result{false, "", -1};
    if (file == nullptr)
        return result;
    char *text = bfile_read_text(file, capacity);
    if (text != nullptr) {
        result.has_text = true;
        result.text = text;
        free(text);
        // Reading a number straight after the text shows whether the reader stopped at the right
        // byte. After a failed text it isn't tried, and next stays -1.
        uint16_t next;
        if (bfile_read_uint16(file, &next))
            result.next = next;
    }
    bfile_close(file);
    return result;
}

// Gives the stored form of a length, low byte first. Negative ones wrap to 16 bits: -1 becomes FF
// FF and -32768 becomes 00 80.
std::string length_bytes(int length)
{
    uint16_t raw = static_cast<uint16_t>(length);
    return std::string{static_cast<char>(raw & 0xFF), static_cast<char>(raw >> 8)};
}

TEST_F(BFileTest, ReadTextKeepsToItsCapacityAndStopsAtDamage)
{
    const std::string after("\x2A\x00", 2); // the number 42 after the text
    std::string long_text;
    for (int i = 0; i < 250; i++)
        long_text += static_cast<char>('a' + i % 26);
    // The capacity includes the terminator, so 200 keeps 199 characters, and the rest of a longer
    // text is skipped to reach the number behind it. Text that ends too early fails even if the
    // kept part is complete: with 250 announced and 220 present, 199 are kept, but only 21 of the
    // 51 to skip are there.
    struct Case
    {
        const char *name;
        std::string bytes;
        int32_t capacity;
        int32_t buffer_size;
        bool has_text;
        std::string text;
        int next;
    } cases[] = {
        {"short text", length_bytes(3) + "abc" + after, 200, 64, true, "abc", 42},
        {"empty text", length_bytes(0) + after, 200, 64, true, "", 42},
        {"exactly 199 characters", length_bytes(199) + long_text.substr(0, 199) + after, 200, 64,
         true, long_text.substr(0, 199), 42},
        {"250 characters keep 199, the rest is skipped", length_bytes(250) + long_text + after, 200,
         10000, true, long_text.substr(0, 199), 42},
        {"250 characters through a small buffer", length_bytes(250) + long_text + after, 200, 16,
         true, long_text.substr(0, 199), 42},
        {"capacity 1 keeps nothing", length_bytes(3) + "abc" + after, 1, 64, true, "", 42},
        {"negative length", length_bytes(-1) + "abc" + after, 200, 64, false, "", -1},
        {"most negative length", length_bytes(-32768) + after, 200, 64, false, "", -1},
        {"length cut in half", std::string("\x05", 1), 200, 64, false, "", -1},
        {"no length at all", "", 200, 64, false, "", -1},
        {"characters cut short", length_bytes(10) + "abc", 200, 64, false, "", -1},
        {"skipped tail cut short", length_bytes(250) + long_text.substr(0, 220), 200, 64, false, "",
         -1},
        {"oversized length", length_bytes(32767) + "abc" + after, 200, 64, false, "", -1},
    };
    for (const Case &c : cases) {
        ReadResult got = read_text_from(path(), c.bytes, c.capacity, c.buffer_size);
        EXPECT_EQ(got.has_text, c.has_text) << c.name;
        EXPECT_EQ(got.text, c.text) << c.name;
        EXPECT_EQ(got.next, c.next) << c.name;
    }
}

TEST_F(BFileTest, ScrambledTextsLeaveTheCallersTextPlain)
{
    const char *key = "Qm7vR2xK9pLw4TzN8s";
    // Thirty characters against a key of 18, so the scramble has to carry on past the key's end.
    char password[] = "a password longer than the key";
    const size_t length = strlen(password);
    BFile *file = bfile_open(path().c_str(), 1, 64);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(bfile_write_scrambled(file, password, key), 1);
    ASSERT_EQ(bfile_close(file), 1);
    // The writer must not leave the caller's own text scrambled.
    EXPECT_STREQ(password, "a password longer than the key");

    std::string stored = read_bytes(path());
    ASSERT_EQ(stored.size(), 2 + length);
    // Only the characters are scrambled; the length stays readable.
    EXPECT_EQ(stored.substr(0, 2), length_bytes(static_cast<int>(length)));
    std::string expected(password);
    // Works in place, so it is given a copy of the password.
    scramble_bytes(reinterpret_cast<uint8_t *>(expected.data()), static_cast<int32_t>(length),
                   reinterpret_cast<const uint8_t *>(key), 18);
    EXPECT_EQ(stored.substr(2), expected);
    EXPECT_EQ(stored.find("password"), std::string::npos);

    file = bfile_open(path().c_str(), 0, 64);
    ASSERT_NE(file, nullptr);
    char *plain = bfile_read_scrambled(file, 200, key);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain, password);
    free(plain);
    bfile_close(file);

    // A stored password longer than the capacity unscrambles its kept head correctly.
    std::string long_plain(250, 'p');
    std::string long_stored = long_plain;
    // All 250 bytes are scrambled, but the reader keeps 199. They come out right only if a byte's
    // scramble doesn't depend on the bytes after it or on the total length.
    scramble_bytes(reinterpret_cast<uint8_t *>(long_stored.data()), 250,
                   reinterpret_cast<const uint8_t *>(key), 18);
    write_bytes(path(), length_bytes(250) + long_stored);
    file = bfile_open(path().c_str(), 0, 64);
    ASSERT_NE(file, nullptr);
    plain = bfile_read_scrambled(file, 200, key);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::string(plain), long_plain.substr(0, 199));
    free(plain);
    bfile_close(file);
}

// Five bytes must be there and equal, case included. Bytes after them don't matter, and a file too
// short gives 0 like a wrong one.
TEST_F(BFileTest, CheckMagicNeedsEveryByte)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        int expected;
    } cases[] = {
        {"equal", "MAGIC", 1},         {"equal, more follows", "MAGICxyz", 1},
        {"one byte short", "MAGI", 0}, {"empty file", "", 0},
        {"case differs", "MAGIc", 0},  {"first byte differs", "mAGIC", 0},
    };
    for (const Case &c : cases) {
        write_bytes(path(), c.bytes);
        BFile *file = bfile_open(path().c_str(), 0, 64);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(bfile_check_magic(file, "MAGIC"), c.expected) << c.name;
        bfile_close(file);
    }
}

} // namespace
