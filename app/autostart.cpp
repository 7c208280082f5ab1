// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/autostart.h"

#include "base/small_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char ENTRY_NAME[] = "varnok-checker.desktop";
// The line that tells this program's entry from one the user wrote.
const char OWNER_LINE[] = "X-Varnok-Autostart=true";

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Quotes an argument of Exec as the desktop entry rules ask.
std::string quote_exec_argument(const std::string &argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += "\\\\"; // one backslash for the quoting, doubled for the string escape
        quoted += c;
        if (c == '%')
            quoted += '%'; // a field code otherwise
    }
    return quoted + "\"";
}

} // namespace

std::string autostart_entry_path()
{
    const char *config = getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/autostart/" + ENTRY_NAME;
    const char *home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/autostart/" + ENTRY_NAME;
    return std::string();
}

std::string autostart_entry_text(const std::string &program)
{
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Varnok Email Checker\n"
                       "Comment=Checks POP3 mailboxes in the background\n"
                       "Exec=") +
           quote_exec_argument(program) +
           "\n"
           "Icon=varnok-checker\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n" +
           OWNER_LINE + "\n";
}

bool autostart_apply(bool wanted, const std::string &program)
{
    const std::string path = autostart_entry_path();
    if (path.empty())
        return false;
    struct stat info
    {
    };
    const bool exists = lstat(path.c_str(), &info) == 0;
    if (!wanted) {
        if (!exists)
            return true;
        // An entry the user made for this program by hand is theirs to remove.
        if (read_text(path).find(OWNER_LINE) == std::string::npos)
            return false;
        return unlink(path.c_str()) == 0;
    }
    const std::string text = autostart_entry_text(program);
    // Only a file of its own counts: a link there, wherever it leads, is replaced.
    if (exists && S_ISREG(info.st_mode) && read_text(path) == text)
        return true;
    if (!small_file_make_folders(path.substr(0, path.rfind('/')).c_str()))
        return false;
    return small_file_replace(path.c_str(), text.data(), text.size()) == 1;
}
