// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/browser.h"

#include <cerrno>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

#include "base/char_class.h"
#include "win/registry.h"

extern char **environ;

bool BuildBrowserCommand(char *out, size_t out_size, const char *browser_template,
                         const char *address)
{
    size_t written = 0;
    bool fits = true;
    // Keeps room for the terminator; a character that does not fit marks the command cut.
    auto put = [&](char c) {
        if (written + 1 < out_size)
            out[written++] = c;
        else
            fits = false;
    };
    auto put_address_char = [&](char c) {
        static const char HEX[] = "0123456789ABCDEF";
        if (c != '"' && !is_blank(c)) {
            put(c);
            return;
        }
        put('%');
        put(HEX[(static_cast<unsigned char>(c) >> 4) & 0x0F]);
        put(HEX[static_cast<unsigned char>(c) & 0x0F]);
    };
    for (const char *t = browser_template; *t != '\0'; t++) {
        if (*t != '%' && *t != '-') {
            put(*t);
            continue;
        }
        char next = t[1];
        if (next == '\0')
            break;
        if (next == 'h' || next == '1') {
            for (const char *a = address; *a != '\0'; a++)
                put_address_char(*a);
            break;
        }
        t++; // both characters of the pair are dropped
    }
    out[written] = '\0';
    return fits;
}

std::vector<std::string> SplitCommandLine(const char *command)
{
    std::vector<std::string> arguments;
    const char *c = command;
    for (;;) {
        while (is_blank(*c))
            c++;
        if (*c == '\0')
            return arguments;
        std::string argument;
        bool quoted = false;
        for (; *c != '\0' && (quoted || !is_blank(*c)); c++) {
            if (*c == '"')
                quoted = !quoted;
            else
                argument += *c;
        }
        arguments.push_back(argument);
    }
}

namespace {

// Waits for the one child that was started, on a thread of its own, so it never stays a
// zombie. Only this pid is waited for: children that other parts of the program start (and
// wait for themselves) are never taken from them, as a SIGCHLD handler or waitpid(-1) would.
void reap_when_done(pid_t child)
{
    std::thread([child] {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

bool LaunchBrowser(const char *address)
{
    char browser_template[BROWSER_TEMPLATE_SIZE];
    if (!ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, browser_template,
                          sizeof browser_template))
        return false;
    char command[BROWSER_COMMAND_SIZE];
    // A cut command would open some other address.
    if (!BuildBrowserCommand(command, sizeof command, browser_template, address))
        return false;
    std::vector<std::string> arguments = SplitCommandLine(command);
    if (arguments.empty() || arguments[0].empty())
        return false;
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    reap_when_done(child);
    return true;
}
