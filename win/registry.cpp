// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/registry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "win/install_layout.h"

namespace {

// The desktop's programs that open a web address in the user's browser, in the order they are
// tried, with the word that asks them to open one. The template is walked by
// BuildBrowserCommand, which drops every "-" or "%" with the character after it, so only
// openers whose full path has neither can be named: xdg-open never survives the walk (it would
// come out as "xdgpen").
struct Opener
{
    const char *name;
    const char *verb;
};
constexpr Opener OPENERS[] = {
    {"gio", "open"},        // GLib, on GNOME and most other desktops
    {"kioclient5", "exec"}, // KDE Plasma 5
    {"kioclient", "exec"},  // KDE Plasma 6
};

// Where only xdg-open is there, the template names the program's own small opener (beside the
// executable, or in an install's helper folder) instead, which starts xdg-open with the address
// (app/varnokopen.cpp).
constexpr char XDG_OPEN[] = "xdg-open";
constexpr char OWN_OPENER[] = "varnokopen";

bool template_overridden = false;
bool template_override_set = false;
std::string template_override;

bool is_executable_file(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Whether `text` passes through the template walk and the command-line split unchanged.
bool survives_template_walk(const std::string &text)
{
    return text.find_first_of("%-\"") == std::string::npos;
}

// The full path of `name` in the first directory of PATH that holds it as an executable file
// (and, when `in_template`, whose path the template can carry); empty when there is none.
// Directories that are not absolute (an empty entry means the current one) are skipped.
std::string find_on_path(const char *name, bool in_template)
{
    const char *path = getenv("PATH");
    if (path == nullptr)
        return std::string();
    const char *start = path;
    for (;;) {
        const char *end = strchr(start, ':');
        size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
        if (length > 0 && start[0] == '/') {
            std::string candidate(start, length);
            candidate += '/';
            candidate += name;
            if ((!in_template || survives_template_walk(candidate)) &&
                is_executable_file(candidate))
                return candidate;
        }
        if (end == nullptr)
            return std::string();
        start = end + 1;
    }
}

// The browser template in the Windows form: the opener quoted, its verb, the address quoted.
// The closing quote is left off, since the walk drops everything after the placeholder; the
// unclosed quote keeps an address with blanks in it one argument.
bool browser_template(std::string &out)
{
    if (template_overridden) {
        if (!template_override_set)
            return false;
        out = template_override;
        return true;
    }
    for (const Opener &opener : OPENERS) {
        std::string found = find_on_path(opener.name, true);
        if (!found.empty()) {
            out = "\"" + found + "\" " + opener.verb + " \"%1";
            return true;
        }
    }
    std::string own = ProgramHelperPath(OWN_OPENER);
    if (!find_on_path(XDG_OPEN, false).empty() && survives_template_walk(own) &&
        is_executable_file(own)) {
        out = "\"" + own + "\" \"%1";
        return true;
    }
    return false;
}

} // namespace

bool ReadRegistryText(HKEY root, const char *subkey, char *out, size_t size)
{
    if (root != HKEY_CLASSES_ROOT || subkey == nullptr || strcmp(subkey, BROWSER_COMMAND_KEY) != 0)
        return false;
    std::string value;
    if (!browser_template(value) || value.size() + 1 > size)
        return false;
    memcpy(out, value.c_str(), value.size() + 1);
    return true;
}

void SetBrowserTemplateOverride(bool active, const char *browser_template)
{
    template_overridden = active;
    template_override_set = active && browser_template != nullptr;
    template_override = template_override_set ? browser_template : "";
}
