// SPDX-License-Identifier: GPL-3.0-or-later
// A resolver seam for tests (net_set_resolver): any name resolves to "::1" first and then
// "127.0.0.1", so that a test can leave the first address unanswered and see it passed over.
// Plain C++ (no Qt, no GoogleTest).
#pragma once

#include <netdb.h>

// getaddrinfo's contract, for any name and service: the ::1 entries for `hints`, then the
// 127.0.0.1 ones, in one list the caller frees with freeaddrinfo. EAI_FAIL when either fails.
int six_then_four(const char *name, const char *service, const addrinfo *hints, addrinfo **result);
