// SPDX-License-Identifier: GPL-3.0-or-later
// The tokenizer of the reply parsers: splits a text into words, numbers and quoted strings.
//
// It keeps one state per thread (a private copy of the text, the token area and the position
// of the next token); each call that passes a text replaces it, and each call overwrites the
// token of the previous one. Not re-entrant: a caller finishes its token sequence before it
// calls anything else that tokenizes on the same thread.
#pragma once

// Longest text and longest token the tokenizer holds (a NUL follows each): longer texts are
// seen only up to this length.
constexpr int TOKEN_TEXT_MAX = 255;

// With `text`, starts on a copy of its first TOKEN_TEXT_MAX characters; with null, goes on
// where the last call stopped. Returns the next token, or null at the end of the text. White
// space before a token is skipped. A token that starts with a quote (' or ") runs to the
// matching quote, a doubled quote standing for one; a token that starts with a digit is the run
// of digits; any other is a word that runs to a character of `delimiters`. The character that
// ends a number or a word is skipped. A word that starts on a delimiter, or at the end after
// trailing white space, is empty (not null). The result points into the tokenizer's own area.
[[nodiscard]] const char *next_token(const char *text, const char *delimiters);
