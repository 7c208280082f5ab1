// Header fields: finds a field's value and the end of the header block in a message text.
//
// The text is the one a TOP reply carries: the header lines from the first byte, the blank line,
// some body lines. It is a run of bytes of known length; nothing here reads at or past that length,
// so no NUL needs to follow it. A line ends with CR LF or with a bare LF; a CR that no LF follows
// is an ordinary byte. A field is a line holding a name and a colon, together with the
// continuation lines after it (lines that begin with a blank or a tab). The header block ends at
// the first empty line. Values are kept byte for byte: nothing is decoded or trimmed at the end.
// Cursors and lengths are byte offsets from the text's first byte; a negative length counts as 0.
// Nothing here allocates or reports: a field that is not there gives 0, a text without a blank
// line gives -1.
#pragma once

#include <cstdint>

// Room for a field name: 49 characters and a NUL. Longer names are passed over.
constexpr int32_t HEADER_NAME_CAPACITY = 50;
// Room for a field value: 249 characters and a NUL. This is the size of the value areas the
// message table keeps for From and Subject; the rest of a longer value is dropped.
constexpr int32_t HEADER_VALUE_CAPACITY = 250;

// Searches the header block of `text` from offset `start` (the start of a line, 0 for the whole
// block) for the first field named `name`, compared without regard to ASCII letter case; every
// other byte, a blank before the colon included, must be equal. The value (see header_read_value:
// unfolded, leading blanks and tabs skipped, cut at 249 characters) is copied with its NUL into
// `out`, which has room for HEADER_VALUE_CAPACITY bytes. Lines without a colon and fields whose
// name is longer than 49 characters are passed over with their continuation lines. The search
// ends at the blank line that ends the header block, at the end of the text, or at a line that
// the text ends in the middle of. Returns 1 when the field was found; 0 otherwise, with `out`
// untouched.
[[nodiscard]] int header_find_field(char *out, const char *name, const char *text, int32_t length,
                                    int32_t start);

// The most names header_find_fields looks for in one pass.
constexpr int HEADER_FIELDS_MAX = 16;

// header_find_field for several names in one pass over the header block: for each of the
// `count` names (at most HEADER_FIELDS_MAX; names beyond are not looked for), the value of the
// first field of that name goes into values[i] (room for HEADER_VALUE_CAPACITY bytes) and found[i]
// becomes 1; a name not found leaves found[i] 0 and values[i] untouched. The rules of
// header_find_field apply to every name alike, so the result for each name is the one
// header_find_field gives. Returns how many of the names were found.
[[nodiscard]] int header_find_fields(char (*values)[HEADER_VALUE_CAPACITY], int *found,
                                     const char *const *names, int count, const char *text,
                                     int32_t length, int32_t start);

// Reads the field name of the line at `*cursor` into `area` (HEADER_NAME_CAPACITY bytes): every
// byte up to the first colon of the line, nothing trimmed. Returns 1 with the name and its NUL in
// `area` and `*cursor` just past the colon. Returns 0, with `*cursor` unchanged and `area` holding
// an unspecified NUL-terminated text, when the line has no colon before its end or before the end
// of the text, when a CR or a NUL byte comes before the colon, or when the name would be longer
// than 49 characters.
[[nodiscard]] int header_read_name(char *area, int32_t *cursor, const char *text, int32_t length);

// Reads one line of a field value from `*cursor` and appends it to the `*used` bytes already in
// `area` (HEADER_VALUE_CAPACITY bytes; `*used` is 0 before a field's first line). While the area
// is still empty, leading blanks and tabs are skipped, also when they begin a continuation line
// after an empty first line; on a continuation line after some text they are kept, as the folding
// blank. Bytes go in as they stand (a NUL byte of the text included) up to the line end (CR LF or
// LF, not stored) or until the area holds 249 bytes; the rest of the line is read and dropped.
// A NUL is stored after the bytes. Results, with `*cursor` at the start of the next line and
// `*used` updated: 1, the field ends here (the next line does not begin with a blank or a tab, or
// the text ends); 2, the next line continues the field, so call again with the same area, count
// and cursor. 0: the text ends before the line end; `*cursor`, `*used` and the area's text are
// unchanged.
[[nodiscard]] int header_read_value(char *area, int32_t *used, int32_t *cursor, const char *text,
                                    int32_t length);

// The offset just past the blank line that ends the header block: just past the first
// "\r\n\r\n", or when there is none, just past the first "\n\n". -1 when there is neither.
[[nodiscard]] int32_t header_body_offset(const char *text, int32_t length);
