// SPDX-License-Identifier: GPL-3.0-or-later
// BFile: one open file with one buffer, used either for writing or for reading, never both.
//
// Writes are gathered in the buffer and go to the file when the next piece would fill it, at
// bfile_sync and at bfile_close; reads fill the buffer with one read call at a time. On top of
// the raw bytes sit the encodings of the settings file: 16-bit little-endian numbers, texts
// (a 16-bit signed length, then the characters with no terminator) and scrambled texts (the
// same form, the characters passed through scramble_bytes). Every write error is remembered in
// the record, so that bfile_sync and bfile_close can report whether everything reached the file.
// Results: a record or null; byte counts; 1 or 0, as each function says.
#pragma once

#include <cstdint>

// The buffer the settings file is always opened with; far more than the file ever holds.
constexpr int32_t BFILE_DEFAULT_BUFFER_SIZE = 10000;

// Files this module creates hold passwords: only their owner may read or write them.
constexpr unsigned BFILE_CREATE_MODE = 0600;

struct BFile
{
    uint8_t *buffer;     // owned
    int32_t buffer_size; // also the most bytes one read or write call moves
    int32_t filled;      // reading: valid bytes in the buffer
    int32_t position;    // reading: next byte to hand out; writing: bytes waiting in the buffer
    int32_t writing;     // 1 = opened for writing, 0 = opened for reading
    int handle;          // the open file descriptor
    int32_t failed;      // writing: 1 once a write to the file, a sync or the close failed
};

// Opens `path` for writing (write-only; created with mode 0600 less the umask, or emptied if it
// exists, its mode left alone) or for reading (an existing file, read-only) with a buffer of
// `buffer_size` bytes (at least 1).
// Null when the open fails or the size is not positive; nothing is allocated then.
[[nodiscard]] BFile *bfile_open(const char *path, int writing, int32_t buffer_size);

// bfile_open with BFILE_DEFAULT_BUFFER_SIZE.
[[nodiscard]] BFile *bfile_open_default(const char *path, int writing);

// Creates a new file at `path` for writing, failing when anything already exists there
// (O_EXCL: errno is EEXIST then). Mode 0600 whatever the umask. Null on failure, with
// nothing left at `path`.
[[nodiscard]] BFile *bfile_create_new(const char *path, int32_t buffer_size);

// Writes the waiting bytes to the file and asks the system to put them on the disk (fsync).
// 1 when that and every earlier write succeeded, else 0. For a file opened for reading: 1.
[[nodiscard]] int bfile_sync(BFile *file);

// Writes the waiting bytes (when writing), closes the handle and releases the buffer and the
// record. Returns 1 when every write to the file and the close succeeded, 0 otherwise; null
// does nothing and returns 1. Readers may ignore the result.
int bfile_close(BFile *file);

// Takes `count` bytes (cut to the buffer size; a negative count takes nothing) and returns how
// many it took. Writing the buffer out may fail; that is remembered for bfile_sync/bfile_close.
int32_t bfile_write(BFile *file, const void *bytes, int32_t count);

// Delivers up to `count` bytes (cut to the buffer size) into `destination`: fewer at the end of
// the file, 0 there, a negative value when the read fails or the file was opened for writing.
[[nodiscard]] int32_t bfile_read(BFile *file, void *destination, int32_t count);

// A 16-bit number, little-endian. The write returns 1 when both bytes were taken; the read
// returns 1 when both bytes were read, and only then stores the value.
int bfile_write_uint16(BFile *file, uint16_t value);
[[nodiscard]] int bfile_read_uint16(BFile *file, uint16_t *value);

// Writes a text: its length L as a 16-bit signed number, then its L characters. A text longer
// than 32767 characters or than the buffer is cut so that the length always matches the bytes
// that follow. 1 when all characters were taken, else 0.
int bfile_write_text(BFile *file, const char *text);

// Reads a text and returns it newly allocated and terminated, with at most `capacity` - 1
// characters (capacity at least 1): a longer stored text keeps its first capacity - 1
// characters and the rest is skipped, so the next field is read from its own place. Null when
// the file is damaged there: the length or the characters were cut short by the end of the file
// or a failed read, the length is negative, or the characters kept hold a NUL (the writer never
// writes one). The caller owns the text.
[[nodiscard]] char *bfile_read_text(BFile *file, int32_t capacity);

// As bfile_write_text, with the characters passed through scramble_bytes with `key` (not
// empty). The caller's text is not changed.
int bfile_write_scrambled(BFile *file, const char *text, const char *key);

// As bfile_read_text, for a text that bfile_write_scrambled wrote with the same `key`: returns
// the plain text, or null where the file is damaged (a NUL in the plain text included).
[[nodiscard]] char *bfile_read_scrambled(BFile *file, int32_t capacity, const char *key);

// Writes the characters of the terminated text `magic`, with no length and no terminator, and
// returns the number of bytes taken.
int32_t bfile_write_magic(BFile *file, const char *magic);

// Reads as many bytes as `magic` has characters; 1 when exactly that many were read and they
// equal the magic byte for byte (case-sensitive), else 0.
[[nodiscard]] int bfile_check_magic(BFile *file, const char *magic);
