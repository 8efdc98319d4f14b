#pragma once

// The crypto library's providers: the default one and the legacy one (RC2, RC4, DES and friends,
// which older containers use). Loaded once per process, on first use, from any thread.
namespace cert::platform {

// Loads both providers the first time it is called; later calls return at once. True when the
// legacy provider is available.
bool ensureCryptoProviders();

}  // namespace cert::platform
