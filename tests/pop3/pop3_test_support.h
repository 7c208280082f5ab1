// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the POP3 and transport tests: a progress recorder and a poll()-based blocking hook
// that can cancel the waiting call the way a confirmed Cancel does.
#pragma once

#include "net/blocking_hook.h"
#include "net/pop3_link.h"

#include <chrono>
#include <string>
#include <vector>

struct StageReport
{
    int stage;
    std::string text;
    uint32_t port;
    bool operator==(const StageReport &) const = default;
};

// Every stage reported through links made by recording_link(), in order.
extern std::vector<StageReport> recorded_stages;

// A link with one attempt whose progress callback appends to recorded_stages (emptied here).
Pop3Link recording_link(int attempts = 1);

// The stage codes of recorded_stages, in order.
std::vector<int> recorded_stage_codes();

// A hook whose wait polls the awaited descriptor and the cancel descriptor, and that cancels the
// waiting call once `cancel_after` has passed since install(). Every wait is bounded: without a
// cancel time it still cancels after ten seconds, so a broken test cannot hang.
class PollHook
{
  public:
    explicit PollHook(std::chrono::milliseconds cancel_after = std::chrono::seconds(10));
    ~PollHook(); // removes the hook

    void install();

    int calls = 0;          // waits made through the hook
    bool cancelled = false; // the hook has cancelled
    int blocking_seen = 0;  // net_is_blocking() inside the wait, at the cancel
    int cancel_result = -1; // what net_cancel_blocking_call() returned
    std::chrono::steady_clock::time_point cancel_time;

  private:
    static void wait(int fd, int events, int cancel_fd, void *context);
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::milliseconds cancel_after_;
};

// Milliseconds since `t`.
long long ms_since(std::chrono::steady_clock::time_point t);
