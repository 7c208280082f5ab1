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
// Anything else, a cut file included, is damaged and reads as no state at all. Writes go to a
// new file beside the old one (mode 0600), reach the disk and are renamed over it.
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

// The folder of the state files: $XDG_STATE_HOME/varnok-checker when XDG_STATE_HOME is an
// absolute path, else $HOME/.local/state/varnok-checker. "" when neither can be made out.
[[nodiscard]] std::string seen_state_folder();

// The file name of an account's state: "account-" and 16 hex digits of a 64-bit FNV-1a hash
// of the host (ASCII letters in lower case), the port and the user name, and ".seen".
[[nodiscard]] std::string seen_state_file_name(const char *host, int port, const char *user);

// Reads `path` into `state`. 1 when it was read whole; 0 when it is missing, unreadable or
// damaged, and then `state` is empty (mode SEEN_BY_UIDL, no ids).
[[nodiscard]] int seen_state_load(const char *path, SeenState *state);

// Writes `state` to `path`, making the folders above it (mode 0700) when they are missing.
// 1 when the new file replaced the old one; 0 when anything failed, and then the old file is
// unchanged and no temporary file is left.
[[nodiscard]] int seen_state_save(const char *path, const SeenState *state);

// Sorts `state->ids`, drops repeats and sets `count` to match.
void seen_state_normalise(SeenState *state);

// 1 when `id` is in the (normalised) state's ids.
[[nodiscard]] int seen_state_has(const SeenState *state, const char *id);
