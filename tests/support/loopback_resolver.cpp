// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/loopback_resolver.h"

// Looks up both addresses numerically, without a name server, and hooks the second list onto the
// first one's tail. `hints` must not be null; *result is set only on success.
int six_then_four(const char *, const char *, const addrinfo *hints, addrinfo **result)
{
    addrinfo numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    addrinfo *six = nullptr, *four = nullptr;
    if (getaddrinfo("::1", nullptr, &numeric, &six) != 0)
        return EAI_FAIL;
    if (getaddrinfo("127.0.0.1", nullptr, &numeric, &four) != 0) {
        freeaddrinfo(six);
        return EAI_FAIL;
    }
    addrinfo *tail = six;
    while (tail->ai_next)
        tail = tail->ai_next;
    tail->ai_next = four;
    *result = six;
    return 0;
}
