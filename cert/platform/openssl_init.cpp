#include "cert/platform/openssl_init.h"

#include "cert/platform/module_state.h"
#include "cert/platform/openssl_handles.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <mutex>

namespace cert::platform {

namespace {

// Loading any provider explicitly turns off the implicit default one, so the default one is
// always loaded first.
struct LoadedProviders {
    ProviderPtr standard{OSSL_PROVIDER_load(nullptr, "default")};
};

// Worker threads are never waited for, so one may still be inside the library while the
// process exits. The library's own clean-up at exit would tear the providers down under it;
// it is switched off before the first use of the library in this module. The providers stay
// loaded until the module is unloaded, or for good when the process exits first.
[[maybe_unused]] const bool kNoCleanupAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

std::once_flag providersOnce;
const LoadedProviders* providers = nullptr;

void releaseProviders() {
    delete providers;
    providers = nullptr;
}

std::once_flag legacyOnce;
OSSL_PROVIDER* legacy = nullptr;

void releaseLegacy() {
    OSSL_PROVIDER_unload(legacy);
    legacy = nullptr;
}

}  // namespace

void ensureCryptoProviders() {
    std::call_once(providersOnce, [] {
        // The host may use the library in other threads, relying on its implicit default
        // provider. An explicit load turns that off before the default one is active, and a
        // fetch made meanwhile fails; so the library activates it the implicit way first, as
        // any other user would, and the explicit loads then find it active.
        EVP_MD_free(EVP_MD_fetch(nullptr, "SHA256", nullptr));
        clearOpenSslErrors();
        providers = new LoadedProviders;
        releaseAtUnload(&releaseProviders);
    });
}

bool ensureLegacyProvider() {
    ensureCryptoProviders();
    std::call_once(legacyOnce, [] {
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        if (legacy)
            releaseAtUnload(&releaseLegacy);
    });
    return legacy != nullptr;
}

}  // namespace cert::platform
