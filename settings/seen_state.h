// SPDX-License-Identifier: GPL-3.0-or-later
// The seen-state of one account: what the background checker (and varnok-list --new) has
// already taken as known, so that only mail arriving after it counts as new.
//
// Kept in $XDG_STATE_HOME/varnok-checker/ (else ~/.local/state/varnok-checker/), one file per
// account, named by a hash of the account's host, port and user name: the same mailbox keeps
// its file when the account is renamed or moved in the list. With UIDL the file holds the
// unique ids of the messages waiting at the last check; without it, their count. Never more
// ids than the mailbox held then, so the file is bounded by the mailbox.
//
// File format (text, LF line ends):
//     varnok-seen 1
//     uidl N          or     count N
//     N lines of ids (uidl only)
//     end
// Anything else, a cut, empty or oversized file included, is damaged: it is told apart from a
// missing file, and its callers take what waits now as the new baseline (nothing in it is new).
// Writes go to a new file beside the old one (mode 0600), reach the disk and are renamed over it.
//
// Whoever reads a state to decide what is new and writes the next one holds the state's lock
// (an flock on the file's path + ".lock", kept beside it and never removed) from before it lists
// the mailbox until after the write: two runs at once then cannot both take the same message
// as new, nor put back an older listing over a newer one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most ids a state holds: a larger mailbox is checked by its message count.
constexpr long SEEN_STATE_MAX_IDS = 100000;

enum SeenMode {
    SEEN_BY_UIDL = 1,  // `ids` holds the unique ids seen
    SEEN_BY_COUNT = 2, // `count` messages were seen (the server has no UIDL)
};

struct SeenState
{
    int32_t mode;                 // SeenMode
    long count;                   // SEEN_BY_COUNT: messages seen; SEEN_BY_UIDL: ids.size()
    std::vector<std::string> ids; // sorted, no repeats
};

// The folder of the state files: the program's state folder (settings/state_folder.h),
// $XDG_STATE_HOME/varnok-checker when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/varnok-checker; a folder another user owns or others may write is not
// used. "" when no usable folder is left.
[[nodiscard]] std::string seen_state_folder();

// The file name of an account's state: "account-" and 16 hex digits of a 64-bit FNV-1a hash
// of the host (ASCII letters in lower case), the port and the user name, and ".seen".
[[nodiscard]] std::string seen_state_file_name(const char *host, int port, const char *user);

enum SeenLoadResult {
    SEEN_LOAD_DAMAGED = -1, // there is a file, but it is damaged or cannot be read
    SEEN_LOAD_MISSING = 0,  // no file yet
    SEEN_LOAD_READ = 1,
};

// Reads `path` into `state`. Returns a SeenLoadResult; on anything but SEEN_LOAD_READ `state`
// is empty (mode SEEN_BY_UIDL, no ids).
[[nodiscard]] int seen_state_load(const char *path, SeenState *state);

enum SeenLockResult {
    SEEN_LOCK_FAILED = -1, // the lock file cannot be made or opened (errno set)
    SEEN_LOCK_BUSY = 0,    // another holder kept it for all of `wait_ms`, or `*stop` was set
    SEEN_LOCK_HELD = 1,
};

// Asked while a lock is waited for: non-zero ends the wait.
typedef int (*SeenLockStopFn)(void *context);

// The lock file of the state at `path`: `path` + ".lock".
[[nodiscard]] std::string seen_state_lock_path(const char *path);

// Takes the lock of the state at `path` (see above), making its folders (mode 0700) and the
// lock file (mode 0600; a symbolic link there is refused) when missing. Waits for another
// holder at most `wait_ms` milliseconds, looking every few milliseconds, and gives up early
// when `stop` (may be null) answers non-zero. On SEEN_LOCK_HELD `*handle` is the lock, to be
// given to seen_state_unlock; otherwise it is left as it was.
[[nodiscard]] int seen_state_lock(const char *path, int wait_ms, SeenLockStopFn stop,
                                  void *stop_context, int *handle);

// Lets go of a lock seen_state_lock took. A negative `handle` does nothing.
void seen_state_unlock(int handle);

// Writes `state` to `path`, making the folders above it (mode 0700) when they are missing.
// 1 when the new file replaced the old one; 0 when anything failed, and then the old file is
// unchanged and no temporary file is left.
[[nodiscard]] int seen_state_save(const char *path, const SeenState *state);

// Sorts `state->ids`, drops repeats and sets `count` to match.
void seen_state_normalise(SeenState *state);

// 1 when `id` is in the (normalised) state's ids.
[[nodiscard]] int seen_state_has(const SeenState *state, const char *id);
