// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/corpus_table.h"

#include <sstream>

// Decodes hexadecimal fields and splits table lines; "4a6" gives the single byte 4a, since the
// loop needs two digits left.
std::string corpus_from_hex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// An empty field between tabs is kept, but a tab at the very end adds none.
std::vector<std::string> corpus_split_tabs(const std::string &line)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '\t'))
        parts.push_back(part);
    return parts;
}
