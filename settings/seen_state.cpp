// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/seen_state.h"
#include "settings/state_folder.h"

#include "base/char_class.h"
#include "base/small_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char FILE_SIGNATURE[] = "varnok-seen 1";
// Longest id the file holds (RFC 1939) and longest line of the file.
constexpr size_t ID_MAX = 70;
constexpr size_t LINE_MAX_LENGTH = 80;
// A file larger than the most ids can fill is damaged.
constexpr long FILE_SIZE_MAX = (SEEN_STATE_MAX_IDS + 4) * long(LINE_MAX_LENGTH + 1);

uint64_t fnv1a(uint64_t hash, const char *bytes, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

bool is_id_char(char c)
{
    return c >= 0x21 && c <= 0x7E;
}

// How often a busy lock is tried again.
constexpr int LOCK_RETRY_MS = 10;

// Reads the whole file, at most FILE_SIZE_MAX bytes. False when it cannot, or is larger;
// `*missing` tells whether there was no file at all.
bool read_whole(const char *path, std::string *out, bool *missing)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    *missing = fd < 0 && errno == ENOENT;
    if (fd < 0)
        return false;
    out->clear();
    char chunk[8192];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || long(out->size()) + n > FILE_SIZE_MAX) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        out->append(chunk, size_t(n));
    }
    close(fd);
    return ok;
}

// The next LF-ended line of `text` from `*at`, without its LF. False when no whole line is
// left or it is too long.
bool next_line(const std::string &text, size_t *at, std::string *line)
{
    size_t end = text.find('\n', *at);
    if (end == std::string::npos || end - *at > LINE_MAX_LENGTH)
        return false;
    line->assign(text, *at, end - *at);
    *at = end + 1;
    return true;
}

// "word N" with N a decimal of 0..SEEN_STATE_MAX_IDS.
bool parse_counted(const std::string &line, const char *word, long *value)
{
    size_t word_length = strlen(word);
    if (line.size() <= word_length + 1 || line.compare(0, word_length, word) != 0 ||
        line[word_length] != ' ')
        return false;
    long n = 0;
    for (size_t i = word_length + 1; i < line.size(); i++) {
        if (line[i] < '0' || line[i] > '9' || i - word_length > 7)
            return false;
        n = n * 10 + (line[i] - '0');
    }
    if (n > SEEN_STATE_MAX_IDS)
        return false;
    *value = n;
    return true;
}

bool valid_id(const std::string &id)
{
    return !id.empty() && id.size() <= ID_MAX && std::all_of(id.begin(), id.end(), is_id_char);
}

bool parse_state(const std::string &text, SeenState *state)
{
    size_t at = 0;
    std::string line;
    if (!next_line(text, &at, &line) || line != FILE_SIGNATURE || !next_line(text, &at, &line))
        return false;
    long n = 0;
    if (parse_counted(line, "count", &n)) {
        state->mode = SEEN_BY_COUNT;
        state->count = n;
    } else if (parse_counted(line, "uidl", &n)) {
        state->mode = SEEN_BY_UIDL;
        for (long i = 0; i < n; i++) {
            if (!next_line(text, &at, &line) || !valid_id(line))
                return false;
            state->ids.push_back(line);
        }
        seen_state_normalise(state);
    } else {
        return false;
    }
    return next_line(text, &at, &line) && line == "end" && at == text.size();
}

std::string format_state(const SeenState *state)
{
    std::string text = FILE_SIGNATURE;
    text += '\n';
    if (state->mode == SEEN_BY_COUNT) {
        text += "count " + std::to_string(state->count) + "\n";
    } else {
        text += "uidl " + std::to_string(state->ids.size()) + "\n";
        for (const std::string &id : state->ids)
            text += id + "\n";
    }
    text += "end\n";
    return text;
}

} // namespace

std::string seen_state_folder()
{
    // The window's rule: a folder that is not the user's own, or that others may write, is not
    // used (settings/state_folder.h).
    return StateFolderPath();
}

std::string seen_state_file_name(const char *host, int port, const char *user)
{
    std::string lower_host = host;
    for (char &c : lower_host)
        c = ascii_lower(c);
    std::string port_text = std::to_string(port);
    uint64_t hash = 0xcbf29ce484222325ULL;
    // A NUL between the parts, so "ab"+"c" and "a"+"bc" differ.
    hash = fnv1a(hash, lower_host.c_str(), lower_host.size() + 1);
    hash = fnv1a(hash, port_text.c_str(), port_text.size() + 1);
    hash = fnv1a(hash, user, strlen(user));
    char name[40];
    snprintf(name, sizeof name, "account-%016llx.seen", static_cast<unsigned long long>(hash));
    return name;
}

int seen_state_load(const char *path, SeenState *state)
{
    *state = SeenState{SEEN_BY_UIDL, 0, {}};
    std::string text;
    bool missing = false;
    if (!read_whole(path, &text, &missing) || !parse_state(text, state)) {
        *state = SeenState{SEEN_BY_UIDL, 0, {}};
        return missing ? SEEN_LOAD_MISSING : SEEN_LOAD_DAMAGED;
    }
    return SEEN_LOAD_READ;
}

std::string seen_state_lock_path(const char *path)
{
    return std::string(path) + ".lock";
}

int seen_state_lock(const char *path, int wait_ms, SeenLockStopFn stop, void *stop_context,
                    int *handle)
{
    const std::string lock_path = seen_state_lock_path(path);
    size_t slash = lock_path.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        !small_file_make_folders(lock_path.substr(0, slash).c_str()))
        return SEEN_LOCK_FAILED;
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return SEEN_LOCK_FAILED;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // Bounded by the clock, and by the count should the clock stall.
    const long tries_max = long(wait_ms > 0 ? wait_ms : 0) / LOCK_RETRY_MS + 1;
    for (long tries = 0; tries < tries_max; tries++) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            *handle = fd;
            return SEEN_LOCK_HELD;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            int saved = errno;
            close(fd);
            errno = saved;
            return SEEN_LOCK_FAILED;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if ((stop != nullptr && stop(stop_context) != 0) || waited >= wait_ms)
            break;
        (void)poll(nullptr, 0, LOCK_RETRY_MS);
    }
    close(fd);
    return SEEN_LOCK_BUSY;
}

void seen_state_unlock(int handle)
{
    if (handle >= 0)
        close(handle); // closing the only descriptor of the open file lets go of its flock
}

int seen_state_save(const char *path, const SeenState *state)
{
    std::string target = path;
    size_t slash = target.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        !small_file_make_folders(target.substr(0, slash).c_str()))
        return 0;
    const std::string text = format_state(state);
    return small_file_replace(path, text.data(), text.size());
}

void seen_state_normalise(SeenState *state)
{
    std::sort(state->ids.begin(), state->ids.end());
    state->ids.erase(std::unique(state->ids.begin(), state->ids.end()), state->ids.end());
    state->count = long(state->ids.size());
}

int seen_state_has(const SeenState *state, const char *id)
{
    return std::binary_search(state->ids.begin(), state->ids.end(), std::string(id));
}
