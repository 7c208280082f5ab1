// The progress record of one mailbox operation and the stages it reports.
//
// The caller of a mailbox operation builds a Pop3Link on its stack, sets `on_progress` and
// `attempts`, and passes it to every call of the socket transport and the POP3 command layer.
// The operations write `text`, `port` and `stage` and call `on_progress` each time they report
// a stage. The record holds neither the socket nor any reply.
#pragma once

#include <cstdint>

// Stage codes, in the order a connection goes through them. No other codes are reported.
enum NetStage {
    STAGE_RESOLVING = 1,  // before the host is resolved; text: the host as given
    STAGE_CONNECTING = 2, // socket made, before connect; text: still the host
    STAGE_CONNECTED = 3,  // after connect; text: the peer's dotted address, port: its port
    STAGE_SENDING = 7,    // before each command; text: the command as shown
};

struct Pop3Link;

// Called synchronously at each stage report (also when a stage repeats); the result is ignored.
typedef int (*Pop3ProgressFn)(Pop3Link *link);

struct Pop3Link
{
    // Output: after a successful connect, the remote TCP port in host byte order.
    uint32_t port;
    // Output: the text of the current stage; borrowed, valid until the next stage report (the
    // command text of STAGE_SENDING only during the callback). Never freed through the record.
    const char *text;
    // Input: may be null.
    Pop3ProgressFn on_progress;
    // Input: how many connection attempts net_connect makes at most.
    int32_t attempts;
    // Output: the stage code last reported.
    int32_t stage;
};

// Sets the link's `text` and `stage` and calls `on_progress` when set. The one place that
// reports a stage.
void net_report_stage(Pop3Link *link, int stage, const char *text);
