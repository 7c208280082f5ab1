// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own texts: messages, captions, file names, web addresses and the password key.
//
// They are kept scrambled in the program image (generated from base/texts.tsv) and made
// readable in place, once, by texts_unscramble() at start-up; from then on each is an ordinary
// NUL-terminated string at a fixed address. Entry numbers are given by the TEXT_* constants.
#pragma once

#include <cstdint>

#include "texts_ids.h"

extern char *const ScrambledText[];
extern const int32_t ScrambledLength[];
extern const char *const ScrambledKey[];
extern const int32_t ScrambledCount;

// Makes the whole table readable. Only the first call works; later calls do nothing, since a
// second pass would scramble the texts again.
void texts_unscramble();

// The readable text of an entry (texts_unscramble must have run).
inline const char *text_of(int entry)
{
    return ScrambledText[entry];
}

#define ProgramTitle (text_of(TEXT_PROGRAM_TITLE))
#define PASSWORD_KEY (text_of(TEXT_PASSWORD_KEY))
