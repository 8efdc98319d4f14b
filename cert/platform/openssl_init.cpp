#include "cert/platform/openssl_init.h"

#include "cert/platform/openssl_handles.h"

#include <openssl/provider.h>

namespace cert::platform {

namespace {

using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, OpenSslDeleter<OSSL_PROVIDER_unload>>;

// Loading any provider explicitly turns off the implicit default one, so both are loaded. The
// holder is made after the library has set itself up, so it is destroyed, and the providers
// unloaded, before the library's own clean-up at exit.
struct LoadedProviders {
    ProviderPtr standard{OSSL_PROVIDER_load(nullptr, "default")};
    ProviderPtr legacy{OSSL_PROVIDER_load(nullptr, "legacy")};
};

}  // namespace

bool ensureCryptoProviders() {
    static const LoadedProviders providers;  // thread-safe, once per process
    return providers.legacy != nullptr;
}

}  // namespace cert::platform
