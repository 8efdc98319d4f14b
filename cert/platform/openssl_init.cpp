#include "cert/platform/openssl_init.h"

#include <openssl/provider.h>

#include <mutex>

namespace cert::platform {

bool ensureCryptoProviders() {
    static std::once_flag once;
    static bool legacyLoaded = false;
    std::call_once(once, [] {
        // Loading any provider explicitly turns off the implicit default one, so load both.
        // The providers stay loaded for the life of the process.
        OSSL_PROVIDER_load(nullptr, "default");
        legacyLoaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
    });
    return legacyLoaded;
}

}  // namespace cert::platform
