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

// Installs the resolver that net_resolve_ipv4 calls (null brings back getaddrinfo). A seam for
// tests, which replace it with one that hangs or answers without DNS. Affects lookups started
// afterwards.
void net_set_resolver(NetResolverFn resolver);

// Resolves the name `host` to its first IPv4 address. 1 with *address set on success; 0 when
// the name is not found, the lookup was cancelled, or the helper could not be started
// (*address is then left as it was).
[[nodiscard]] int net_resolve_ipv4(const char *host, in_addr *address);

// The resolver's words for why the last failed net_resolve_ipv4 of this thread failed (as
// gai_strerror gives them, e.g. "Name or service not known"); "" after a cancelled lookup.
// Valid until the next lookup on the thread.
[[nodiscard]] const char *net_last_lookup_error();

// How many lookups have not yet released their shared state (a cancelled one counts until its
// helper thread has finished). For tests.
[[nodiscard]] int net_lookups_in_flight();
