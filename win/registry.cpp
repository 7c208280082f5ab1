#include "win/registry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The desktop's program that opens a web address in the user's browser.
constexpr const char *OPENER_NAME = "xdg-open";

bool template_overridden = false;
bool template_override_set = false;
std::string template_override;

bool is_executable_file(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The opener's full path from the directories of PATH, or empty when none holds it.
std::string find_opener()
{
    const char *path = getenv("PATH");
    if (path == nullptr)
        return std::string();
    const char *start = path;
    for (;;) {
        const char *end = strchr(start, ':');
        size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
        // An empty PATH entry means the current directory; an opener there is not trusted.
        if (length > 0) {
            std::string candidate(start, length);
            candidate += '/';
            candidate += OPENER_NAME;
            if (is_executable_file(candidate))
                return candidate;
        }
        if (end == nullptr)
            return std::string();
        start = end + 1;
    }
}

// The browser template, in the Windows form: the program quoted, then the address quoted.
bool browser_template(std::string &out)
{
    if (template_overridden) {
        if (!template_override_set)
            return false;
        out = template_override;
        return true;
    }
    std::string opener = find_opener();
    // A quote in the path could not be written in the template's quoting.
    if (opener.empty() || opener.find('"') != std::string::npos)
        return false;
    out = "\"" + opener + "\" \"%1\"";
    return true;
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
