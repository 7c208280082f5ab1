// SPDX-License-Identifier: GPL-3.0-or-later
// Name lookup of the socket layer, cancellable under a blocking hook.
//
// With a hook installed, the lookup runs on a helper thread that reports through a pipe, and
// the calling thread waits on that pipe through the hook; a cancel ends the wait at once. A
// cancelled lookup's helper runs on until its resolver returns and then frees what it found:
// the state is shared by the two sides and freed by whichever finishes last. With no hook the
// resolver is simply called.
#pragma once

#include <netdb.h>
#include <netinet/in.h>

// A resolver with the contract of getaddrinfo; what it returns is freed with freeaddrinfo.
typedef int (*NetResolverFn)(const char *node, const char *service, const addrinfo *hints,
                             addrinfo **result);

// Installs the resolver that net_resolve calls (null brings back getaddrinfo). A seam for
// tests, which replace it with one that hangs or answers without DNS. Affects lookups started
// afterwards.
void net_set_resolver(NetResolverFn resolver);

// How a lookup ended.
enum NetLookupEnd {
    NET_LOOKUP_FOUND = 0,
    NET_LOOKUP_NOT_FOUND = 1, // the resolver's words in `error`
    NET_LOOKUP_CANCELLED = 2,
    NET_LOOKUP_FAILED = 3, // the helper could not be started
};

// Looks up the name `host` for stream sockets of any address family. NET_LOOKUP_FOUND with
// *list set to the addresses in the resolver's order (freed by the caller with freeaddrinfo;
// never empty), else another NetLookupEnd with *list null and the cause in words in `error`
// (room for `size` bytes; "" after a cancel).
[[nodiscard]] int net_resolve(const char *host, addrinfo **list, char *error, size_t size);

// How many lookups have not yet released their shared state (a cancelled one counts until its
// helper thread has finished). For tests.
[[nodiscard]] int net_lookups_in_flight();
