#pragma once

// The crypto library's providers: the default one, and the legacy one (RC2, RC4, DES, MD4 and
// friends, which older containers and old signatures use). Each is loaded once per process, on
// first use, from any thread.
namespace cert::platform {

// Loads the default provider the first time it is called; later calls return at once.
void ensureCryptoProviders();

// Loads the legacy provider (after the default one) the first time it is called. Only what may
// meet a legacy algorithm asks for it: its load costs as much as a few signature checks. True
// when the legacy provider is available.
bool ensureLegacyProvider();

}  // namespace cert::platform
