#include "cert/platform/openssl_init.h"

#include "cert/platform/openssl_handles.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

namespace cert::platform {

namespace {

using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, OpenSslDeleter<OSSL_PROVIDER_unload>>;

// Loading any provider explicitly turns off the implicit default one, so both are loaded.
struct LoadedProviders {
    ProviderPtr standard{OSSL_PROVIDER_load(nullptr, "default")};
    ProviderPtr legacy{OSSL_PROVIDER_load(nullptr, "legacy")};
};

// Worker threads are never waited for, so one may still be inside the library while the
// process exits. The library's own clean-up at exit would tear the providers down under it;
// it is switched off before the first use of the library in this module, and the providers
// live until the process is gone.
[[maybe_unused]] const bool kNoCleanupAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

}  // namespace

bool ensureCryptoProviders() {
    static const LoadedProviders* const providers = new LoadedProviders;  // once per process
    return providers->legacy != nullptr;
}

}  // namespace cert::platform
