/*
 * Fetches the message digests from the crypto library once per process and hashes buffers with
 * them. The first call of fetchedDigest fills one shared table under a once flag; later calls only
 * pick a pointer from it, which digestOf passes to a one-shot hash. The table owns the digests, so
 * callers must not free what they get.
 */
#include "cert/platform/digests.h"

#include "cert/platform/module_state.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/openssl_init.h"

#include <mutex>

namespace cert::platform {

namespace {

// A failed fetch leaves just that handle null. The constructor body runs after the member
// initialisers, so it clears the errors they queued.
struct Digests {
    EvpMdPtr md5{EVP_MD_fetch(nullptr, "MD5", nullptr)};
    EvpMdPtr sha1{EVP_MD_fetch(nullptr, "SHA1", nullptr)};
    EvpMdPtr sha224{EVP_MD_fetch(nullptr, "SHA224", nullptr)};
    EvpMdPtr sha256{EVP_MD_fetch(nullptr, "SHA256", nullptr)};
    EvpMdPtr sha384{EVP_MD_fetch(nullptr, "SHA384", nullptr)};
    EvpMdPtr sha512{EVP_MD_fetch(nullptr, "SHA512", nullptr)};
    Digests() { clearOpenSslErrors(); }
};

std::once_flag digestsOnce;
const Digests* fetchedDigests = nullptr;

// The once flag stays set, so the table is not rebuilt after this.
void releaseDigests() {
    delete fetchedDigests;
    fetchedDigests = nullptr;
}

}  // namespace

const EVP_MD* fetchedDigest(Digest digest) {
    // Kept for the life of the process (a worker may still hash while it exits), freed when the
    // module is unloaded. The providers are registered for release first, so they outlive these.
    std::call_once(digestsOnce, [] {
        ensureCryptoProviders();
        fetchedDigests = new Digests;
        releaseAtUnload(&releaseDigests);
    });
    const Digests* digests = fetchedDigests;
    switch (digest) {
        case Digest::Md5:
            return digests->md5.get();
        case Digest::Sha1:
            return digests->sha1.get();
        case Digest::Sha224:
            return digests->sha224.get();
        case Digest::Sha256:
            return digests->sha256.get();
        case Digest::Sha384:
            return digests->sha384.get();
        case Digest::Sha512:
            return digests->sha512.get();
        case Digest::None:
            break;
    }
    return nullptr;
}

QByteArray digestOf(Digest digest, const void* data, qsizetype size) {
    const EVP_MD* algorithm = fetchedDigest(digest);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The null test comes first. Empty input still hashes to a full-length value, so an empty
    // result can only mean failure.
    if (!algorithm || EVP_Digest(data, size_t(size), out, &length, algorithm, nullptr) != 1) {
        clearOpenSslErrors();
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(length));
}

}  // namespace cert::platform
