#pragma once

// Platform-internal: the library's own check of one chain the search chose. Never include this
// outside cert/platform/.

#include "cert/platform/chain_engine.h"

#include <vector>

namespace cert::platform {

// The library's verification depth: intermediates between the certificate and its anchor. Its
// own default, so a chain the library's command accepts is accepted here too; a deeper one is
// reported as an error.
inline constexpr int kMaxChainDepth = 100;
// So a path holds at most this many issuer links.
inline constexpr int kMaxLinks = kMaxChainDepth + 1;

// Lets the library check one chosen path: the certificate, the path's certificates (path[0] is
// the certificate itself) as the only untrusted ones and, when the path ends in a trusted root,
// that root as the only anchor. The library then finds exactly this chain and applies its own
// checks (time, constraints, trust); signatures it takes from the cache of verified links.
// With revocation, the lists it holds are offered to the library's revocation check of the
// certificate, and what they say goes there instead of into the chain's status.
class RevocationCheck;
ChainResult verifyPath(const Certificate& certificate, const std::vector<const Certificate*>& path,
                       bool endsTrusted, RevocationCheck* revocation = nullptr);

}  // namespace cert::platform
