// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only registry of the program's own, answering the one key the program reads: the
// command that opens a web address, "http\shell\open\command" under HKEY_CLASSES_ROOT.
//
// Its value is a command template in the Windows form ("<program> %1"): the desktop's opener
// (gio, else KDE's kioclient5 or kioclient) found by walking the directories of PATH, no shell
// asked, as "\"/usr/bin/gio\" open \"%1". Openers whose path holds "-" or "%" are passed
// over, since the template walk would drop those characters.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uintptr_t HKEY;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;

// The key of the command that opens a web address.
constexpr const char *BROWSER_COMMAND_KEY = "http\\shell\\open\\command";

// Copies the default value of `subkey` under `root` into `out` (room for `size` bytes,
// terminator included). Returns false, with `out` untouched, when the key is not one this
// registry knows, when it has no value (no opener on PATH), or when the value does not fit.
[[nodiscard]] bool ReadRegistryText(HKEY root, const char *subkey, char *out, size_t size);

// Test seam: when `active`, the browser command key holds `browser_template`, or has no value
// when that is null. When not active, the value comes from PATH again.
void SetBrowserTemplateOverride(bool active, const char *browser_template);
