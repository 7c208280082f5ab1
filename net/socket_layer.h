// Start and stop of the socket layer, standing in for the platform's socket start-up.
//
// net_startup makes the descriptor through which a waiting call is cancelled (see
// blocking_hook.h). Sends never raise SIGPIPE (they pass MSG_NOSIGNAL), so a peer that has
// gone cannot end the process. Calls made without a start-up still work: the layer then starts
// itself on first need.
#pragma once

// Starts the layer. 0 when sockets are usable, else a non-zero error number.
[[nodiscard]] int net_startup();

// Stops the layer: closes the cancel descriptors. Calls may start it again later.
void net_cleanup();
