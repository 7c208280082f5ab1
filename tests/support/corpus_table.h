// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the corpus tables under tests/data: tab-separated lines whose byte fields are written
// in hexadecimal. Plain C++ (no Qt, no GoogleTest).
#pragma once

#include <string>
#include <vector>

// The bytes that `hex` spells, two digits a byte; a trailing odd digit is ignored.
std::string corpus_from_hex(const std::string &hex);

// The fields of one table line, split at each tab.
std::vector<std::string> corpus_split_tabs(const std::string &line);
