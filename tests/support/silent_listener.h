// SPDX-License-Identifier: GPL-3.0-or-later
// A server that takes every connection and never says a word, for tests of time-outs and
// cancels: a TCP socket listening on 127.0.0.1 at a port of the system's choice that nobody
// accepts from. The system completes the connections in its backlog, so a client connects and
// then waits for a greeting that never comes. The destructor closes the socket.
//
// Plain C++ (no Qt, no GoogleTest): usable from both kinds of test programs.
#pragma once

class SilentListener
{
  public:
    // How many connections the system completes before it leaves the next ones waiting.
    static const int BACKLOG = 64;

    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    // The port on 127.0.0.1, 0 when the socket could not be set up.
    [[nodiscard]] int port() const
    {
        return port_;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};
