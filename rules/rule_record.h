// SPDX-License-Identifier: GPL-3.0-or-later
// Rule records: a rule as the bytes the settings file keeps.
//
// A record describes itself, so that a record can be told readable or not without anything
// around it: a signature byte 'R', a format byte (RULE_RECORD_FORMAT), then items, each a tag
// (1 byte), a length (16 bits, little-endian) and the value. A condition is an item whose
// value is itself a run of items. A record that holds anything this program does not know
// (another format, an unknown tag, a value of the wrong length or out of range, a pattern that
// does not compile) is not readable: it is kept as it stands and does nothing. No Qt here.
#pragma once

#include <cstdint>
#include <string>

#include "rules/rule.h"

constexpr uint8_t RULE_RECORD_SIGNATURE = 'R';
constexpr uint8_t RULE_RECORD_FORMAT = 1;
// A record must fit one field of the settings' extension block.
constexpr size_t RULE_RECORD_MAX = 65535;

// The record of `rule`. A rule whose texts make the record longer than RULE_RECORD_MAX gives
// "": the editor refuses such a rule before it is saved (rule_check).
[[nodiscard]] std::string rule_record_write(const Rule &rule);

// Reads a record of `length` bytes into `*rule`. False when it is not readable (see above);
// `*rule` is then unspecified. `why` (may be null) gets the reason in a few words.
[[nodiscard]] bool rule_record_read(const uint8_t *bytes, size_t length, Rule *rule,
                                    std::string *why = nullptr);

// Whether `rule` can be saved and used: every pattern compiles, the fields' names are there
// where a condition needs one, the record fits. False with the reason in `why` (for the
// editor, e.g. "Condition 2: missing ) at offset 4").
[[nodiscard]] bool rule_check(const Rule &rule, std::string *why);
