// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a web address in the user's browser.
//
// The command template from the registry (registry.h) gets the address in place of its
// placeholder; the command is then split into arguments by the Windows command-line rules the
// template is written for, and started directly, never through a shell, so nothing in an
// address can run a command.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Room for the browser template read from the registry, terminator included.
constexpr size_t BROWSER_TEMPLATE_SIZE = 255;
// Room for the built command: a template of up to 254 characters and the program's own web
// addresses always fit.
constexpr size_t BROWSER_COMMAND_SIZE = 500;

// Writes into `out` (room for `out_size` bytes, at least 1) the template with the address in
// place of its placeholder: characters other than "%" and "-" are copied; "%h", "%1", "-h" or
// "-1" is replaced by the whole address and ends the command (the rest of the template is
// dropped); any other pair after "%" or "-" is dropped; a "%" or "-" at the very end is
// dropped. The address is inserted as it stands, except for the characters that would end its
// argument when the command is split: a quote, a blank and a tab go in percent-encoded (%22,
// %20, %09), the same address in a URL, so that any address stays one argument whether the
// template quotes its placeholder or not. `out` is always terminated. Returns false when the
// command did not fit and was cut short.
[[nodiscard]] bool BuildBrowserCommand(char *out, size_t out_size, const char *browser_template,
                                       const char *address);

// Splits a command line into its arguments: blanks and tabs separate arguments outside quotes;
// a quote mark starts or ends a quoted stretch, in which blanks and tabs are kept, and is not
// itself part of the argument; an unclosed quote runs to the end. Stretches next to each other
// form one argument ("a"b is ab), and "" gives an empty argument. Backslashes are ordinary
// characters (Windows paths keep theirs); there is no backslash escape of quotes.
[[nodiscard]] std::vector<std::string> SplitCommandLine(const char *command);

// Opens `address` with the browser command of the registry. Returns true when the process was
// started (whether it then finds a browser is its own affair); false when no template is
// registered or it does not fit its room, when the command comes out empty or cut short, or
// when the program cannot be started. The started process is reaped when it ends, so none is
// left behind as a zombie.
[[nodiscard]] bool LaunchBrowser(const char *address);
