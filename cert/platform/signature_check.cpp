#include "cert/platform/signature_check.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/digests.h"
#include "cert/platform/openssl_init.h"
#include "cert/platform/public_key.h"

#include <cstring>

namespace cert::platform {

namespace {

struct Scheme {
    const char* oid;  // content octets
    int oidLength;
    const char* keyType;  // as the library names it
    Digest digest;
    bool parametersAllowed;  // the library ignores them for these; EdDSA forbids them
};

#define TESSALY_OID(bytes) bytes, int(sizeof(bytes) - 1)
constexpr Scheme kSchemes[] = {
    {TESSALY_OID("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B"), "RSA", Digest::Sha256, true},
    {TESSALY_OID("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0C"), "RSA", Digest::Sha384, true},
    {TESSALY_OID("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0D"), "RSA", Digest::Sha512, true},
    {TESSALY_OID("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0E"), "RSA", Digest::Sha224, true},
    {TESSALY_OID("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x05"), "RSA", Digest::Sha1, true},
    {TESSALY_OID("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x04"), "RSA", Digest::Md5, true},
    {TESSALY_OID("\x2A\x86\x48\xCE\x3D\x04\x03\x02"), "EC", Digest::Sha256, true},
    {TESSALY_OID("\x2A\x86\x48\xCE\x3D\x04\x03\x03"), "EC", Digest::Sha384, true},
    {TESSALY_OID("\x2A\x86\x48\xCE\x3D\x04\x03\x04"), "EC", Digest::Sha512, true},
    {TESSALY_OID("\x2A\x86\x48\xCE\x3D\x04\x03\x01"), "EC", Digest::Sha224, true},
    {TESSALY_OID("\x2A\x86\x48\xCE\x3D\x04\x01"), "EC", Digest::Sha1, true},
    {TESSALY_OID("\x2A\x86\x48\xCE\x38\x04\x03"), "DSA", Digest::Sha1, true},
    {TESSALY_OID("\x60\x86\x48\x01\x65\x03\x04\x03\x01"), "DSA", Digest::Sha224, true},
    {TESSALY_OID("\x60\x86\x48\x01\x65\x03\x04\x03\x02"), "DSA", Digest::Sha256, true},
    {TESSALY_OID("\x2B\x65\x70"), "ED25519", Digest::None, false},
    {TESSALY_OID("\x2B\x65\x71"), "ED448", Digest::None, false},
};
#undef TESSALY_OID

const Scheme* schemeOf(der::Input oid) {
    for (const Scheme& scheme : kSchemes) {
        if (scheme.oidLength == oid.size &&
            std::memcmp(scheme.oid, oid.data, size_t(oid.size)) == 0)
            return &scheme;
    }
    return nullptr;
}

bool verifyWithLibraryObject(const Certificate& subject, EVP_PKEY* key) {
    ensureLegacyProvider();
    X509* x509 = x509Of(subject);
    return x509 && X509_verify(x509, key) == 1;
}

bool verifyDirectly(const ParsedCertificate& s, const Scheme& scheme, bool hasParameters,
                    EVP_PKEY* key) {
    if (hasParameters && !scheme.parametersAllowed)
        return false;
    if (!EVP_PKEY_is_a(key, scheme.keyType))
        return false;
    // The signature's bit count is whole octets; anything else is no signature these take.
    const der::Input bits = s.signatureValue;
    if (bits.empty() || bits[0] != 0)
        return false;
    const EVP_MD* md = nullptr;
    if (scheme.digest != Digest::None) {
        md = fetchedDigest(scheme.digest);
        if (!md)
            return false;
    }
    MdCtxPtr context(EVP_MD_CTX_new());
    // RSA keys default to PKCS#1 v1.5 padding, which these algorithms use.
    return context && EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), bits.data + 1, size_t(bits.size - 1),
                            s.tbsCertificate.data, size_t(s.tbsCertificate.size)) == 1;
}

}  // namespace

void warmSignatureChecks() {
    fetchedDigest(Digest::Sha256);
    // A method's first fetch fills the library's store of its kind; later fetches only look it
    // up.
    for (const char* keyType : {"EC", "RSA"})
        EVP_KEYMGMT_free(EVP_KEYMGMT_fetch(nullptr, keyType, nullptr));
    for (const char* algorithm : {"ECDSA", "RSA"})
        EVP_SIGNATURE_free(EVP_SIGNATURE_fetch(nullptr, algorithm, nullptr));
    clearOpenSslErrors();
}

bool checkSignature(const Certificate& subject, const Certificate& issuer) {
    // A key whose every check would cost a full exponentiation verifies nothing.
    if (verificationCost(issuer.impl().parsed) == 0)
        return false;
    const ParsedCertificate& s = subject.impl().parsed;
    // Both algorithm fields must say the same, or the signed part says something else than
    // what the signature was made with.
    if (!(s.signatureAlgorithm == s.tbsSignatureAlgorithm))
        return false;
    EVP_PKEY* key = publicKeyOf(issuer);
    if (!key)
        return false;
    der::Input oid;
    bool hasParameters = false;
    der::Element parameters;
    if (!parseAlgorithmIdentifier(s.signatureAlgorithm, &oid, &hasParameters, &parameters))
        return false;
    const Scheme* scheme = schemeOf(oid);
    const bool verified = scheme ? verifyDirectly(s, *scheme, hasParameters, key)
                                 : verifyWithLibraryObject(subject, key);
    clearOpenSslErrors();
    return verified;
}

}  // namespace cert::platform
