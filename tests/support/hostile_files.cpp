/*
 * Generates RSA keys with a public exponent of a chosen bit length, keeps them in a process-wide
 * map, and issues certificates that all share one subject name. The keys form a ring in which each
 * certificate is signed by the key after its own. The long-exponent builder collects its keys by
 * slot number and hands them to the general one, which works with whatever keys it is given.
 */
#include "tests/support/hostile_files.h"

#include "tests/support/fixtures_openssl.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace testsupport {

namespace {

using BignumPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

TestKey generateWithExponentBits(int modulusBits, int exponentBits) {
    // BN_RAND_TOP_ONE sets the highest bit, so the exponent has exactly the requested length. It
    // must be odd because an RSA exponent shares no factor with p-1 and q-1, which are even.
    BignumPtr exponent(BN_new(), BN_free);
    PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!exponent || !context ||
        BN_rand(exponent.get(), exponentBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD) != 1 ||
        EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), modulusBits) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &key) != 1)
        throw std::runtime_error("RSA key with a long public exponent");
    return adoptKey(modulusBits >= 3072 ? KeyKind::Rsa3072 : KeyKind::Rsa2048, key);
}

}  // namespace

TestKey rsaKeyWithExponentBits(int modulusBits, int exponentBits, int slot) {
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int>, TestKey> keys;
    // Held during generation too, so two threads asking for the same slot cannot end up with
    // different keys.
    std::lock_guard lock(mutex);
    TestKey& key = keys[{modulusBits, exponentBits, slot}];
    if (key.isNull())
        key = generateWithExponentBits(modulusBits, exponentBits);
    return key;
}

QByteArray sameNameCrowdPem(int count, const QList<TestKey>& keys) {
    const QString name = QStringLiteral("Hostile Crowd");
    // Without key identifiers every certificate of the name is a candidate issuer of every other.
    CertSpec spec = caSpec(name);
    spec.subjectKeyId = false;
    spec.authorityKeyId = false;
    // These only lend their name and key to the signing step and are left out of the PEM.
    QList<TestCert> issuers;
    for (const TestKey& key : keys)
        issuers.append(selfSigned(spec, key));
    // Each signed by the next key, so none is self-signed and each one's issuer search checks
    // the others.
    QList<TestCert> certificates;
    const int n = int(keys.size());
    for (int i = 0; i < count && n > 1; ++i) {
        // With 3 keys, certificates 0, 1 and 2 are signed by keys 1, 2 and 0, and certificate 3
        // uses key 0 again. Fewer than two keys give no certificates.
        const int next = (i + 1) % n;
        certificates.append(issueCertificate(spec, keys[i % n], issuers[next], keys[next]));
    }
    return pemOf(certificates);
}

QByteArray sameNameLongExponentPem(int count, int keys) {
    QList<TestKey> signers;
    // One bit shorter than the modulus, so the exponent is sure to be smaller than it.
    for (int k = 0; k < keys; ++k)
        signers.append(rsaKeyWithExponentBits(3072, 3071, k));
    return sameNameCrowdPem(count, signers);
}

}  // namespace testsupport
