/*
 * Makes a set of sample certificates and keys in memory: a three-level EC chain, an expired
 * self-signed RSA certificate and a separate RSA key. mintSampleFiles first makes all keys, then
 * signs from the root downwards, because each certificate needs its issuer's certificate and key,
 * and finally encodes the results as DER, PEM and PKCS#7. The helpers report failure by a null
 * handle or empty bytes, which mintSampleFiles turns into an error text and an empty list.
 */
#include "cert/platform/sample_minting.h"

#include "cert/platform/crypto_util.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/secure_memory.h"

#include <QScopeGuard>

#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <optional>

namespace cert::platform {

namespace {

// Seconds in a day, 86400. Offsets are computed as long, which may have 32 bits: the longest here,
// 3650 days, is 315,360,000 seconds and fits.
constexpr long kDay = 24L * 60 * 60;

// What differs between the samples. The strings are borrowed, so they must last until
// makeCertificate returns; only the common name has no default.
struct CertRequest {
    const char* commonName;
    const char* organization = "Tessaly Samples";
    // By default validity starts a day ago, so a reader whose clock runs some hours behind still
    // finds the certificate valid.
    long notBeforeDays = -1;  // relative to now
    long notAfterDays = 365;
    bool ca = false;
    const char* altName = nullptr;  // a DNS name
    bool authorityKeyId = true;
    const EVP_MD* digest = nullptr;  // SHA-256 when null
};

QByteArray derOf(X509* certificate) {
    unsigned char* out = nullptr;
    // A null output pointer makes the library allocate the buffer, so ownership can be taken only
    // after this call has set it.
    const int length = i2d_X509(certificate, &out);
    const OpenSslBuffer owned(out);
    return length > 0 ? QByteArray(reinterpret_cast<const char*>(out), length) : QByteArray();
}

// EVP_PKEY_Q_keygen is variadic and reads a curve name for EC but a size_t for RSA, so bits must
// keep that exact type. With a curve given, bits is ignored.
EvpPkeyPtr makeKey(const char* type, const char* curve, size_t bits) {
    return EvpPkeyPtr(curve != nullptr ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, curve)
                                       : EVP_PKEY_Q_keygen(nullptr, nullptr, type, bits));
}

// Builds an extension from the library's text syntax and appends it. The context supplies the
// certificates that some values are computed from: "hash" reads the subject's public key, and
// "keyid:always" reads the issuer's subject key identifier. X509_add_ext stores a copy, so the
// local extension is still freed here.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A certificate for key, signed by issuerKey under issuer (itself signed when issuer is null).
X509Ptr makeCertificate(const CertRequest& request, EVP_PKEY* key, X509* issuer,
                        EVP_PKEY* issuerKey) {
    X509Ptr certificate(X509_new());
    if (!certificate)
        return {};
    X509* x = certificate.get();
    // For a self-signed certificate the signer is the certificate itself, so its subject must be
    // complete before it is copied as the issuer name below.
    X509* signer = issuer != nullptr ? issuer : x;
    std::uint64_t serial = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1)
        return {};
    X509_NAME* subject = X509_get_subject_name(x);
    const auto text = [](const char* value) {
        return reinterpret_cast<const unsigned char*>(value);
    };
    // The order matters and the first failure stops the chain: the subject entries precede the
    // issuer name, and the public key is in place before the key identifier is hashed from it. The
    // shift clears the serial's top bit, so at most 0x7FFFFFFFFFFFFFFF remains and it encodes in
    // eight octets without a leading zero.
    bool ok = X509_set_version(x, X509_VERSION_3) == 1 &&
              ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(x), request.notBeforeDays * kDay) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(x), request.notAfterDays * kDay) != nullptr &&
              X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, text(request.organization),
                                         -1, -1, 0) == 1 &&
              X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, text(request.commonName), -1,
                                         -1, 0) == 1 &&
              X509_set_issuer_name(x, X509_get_subject_name(signer)) == 1 &&
              X509_set_pubkey(x, key) == 1;
    ok = ok &&
         addExtension(x, signer, NID_basic_constraints,
                      request.ca ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
         addExtension(x, signer, NID_key_usage,
                      request.ca ? "critical,keyCertSign,cRLSign"
                                 : "critical,digitalSignature,keyEncipherment") &&
         addExtension(x, signer, NID_subject_key_identifier, "hash");
    // Only a certificate with a separate issuer gets this extension; a self-signed one goes
    // without, whatever the request says.
    if (ok && request.authorityKeyId && issuer != nullptr)
        ok = addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    // A DNS name also brings the server authentication usage: "sample.example" is passed on as
    // "DNS:sample.example" together with serverAuth.
    if (ok && request.altName != nullptr) {
        ok = addExtension(x, signer, NID_subject_alt_name,
                          QByteArray("DNS:").append(request.altName).constData()) &&
             addExtension(x, signer, NID_ext_key_usage, "serverAuth");
    }
    const EVP_MD* digest = request.digest != nullptr ? request.digest : EVP_sha256();
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's length, so zero or less is a failure.
    if (!ok || X509_sign(x, issuerKey != nullptr ? issuerKey : key, digest) <= 0)
        return {};
    return certificate;
}

// Key bytes the library encoded: copied out, and the library's buffer wiped before it goes.
QByteArray takeKeyBytes(unsigned char* out, int length) {
    // Owns the buffer from the start, so it is freed on both returns; the wipe below runs before
    // that. The copy handed back is the caller's to wipe.
    const OpenSslBuffer owned(out);
    if (length <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(out), length);
    wipeMemory(out, size_t(length));
    return bytes;
}

// The key as PKCS#8 PrivateKeyInfo, unencrypted.
QByteArray pkcs8Of(EVP_PKEY* key) {
    const Pkcs8InfoPtr info(EVP_PKEY2PKCS8(key));
    unsigned char* out = nullptr;
    // The -1 stands for a key that could not be converted, and takeKeyBytes turns it into empty
    // bytes.
    const int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &out) : -1;
    return takeKeyBytes(out, length);
}

// The key in its algorithm's own form (PKCS#1 for RSA).
QByteArray traditionalOf(EVP_PKEY* key) {
    unsigned char* out = nullptr;
    return takeKeyBytes(out, i2d_PrivateKey(key, &out));
}

// A degenerate signed-data bundle: certificates and no signer.
QByteArray pkcs7Of(const QList<X509*>& certificates) {
    const Pkcs7Ptr bundle(PKCS7_new());
    // The type must be set first, since it creates the signed-data structure that the empty inner
    // content and the certificates are then put into.
    if (!bundle || PKCS7_set_type(bundle.get(), NID_pkcs7_signed) != 1 ||
        PKCS7_content_new(bundle.get(), NID_pkcs7_data) != 1)
        return {};
    for (X509* certificate : certificates) {
        // The bundle takes its own reference to the certificate, so the caller's handles stay
        // valid and are still released by their owners.
        if (PKCS7_add_certificate(bundle.get(), certificate) != 1)
            return {};
    }
    unsigned char* out = nullptr;
    const int length = i2d_PKCS7(bundle.get(), &out);
    const OpenSslBuffer owned(out);
    return length > 0 ? QByteArray(reinterpret_cast<const char*>(out), length) : QByteArray();
}

}  // namespace

// Either the full list is returned, or an empty one with *error set; error must therefore point to
// a string.
QList<SampleFile> mintSampleFiles(QString* error) {
    clearOpenSslErrors();
    const EvpPkeyPtr rootKey = makeKey("EC", "P-256", 0);
    const EvpPkeyPtr intermediateKey = makeKey("EC", "P-256", 0);
    const EvpPkeyPtr leafKey = makeKey("EC", "P-256", 0);
    const EvpPkeyPtr legacyKey = makeKey("RSA", nullptr, 1024);
    const EvpPkeyPtr rsaKey = makeKey("RSA", nullptr, 2048);
    if (!rootKey || !intermediateKey || !leafKey || !legacyKey || !rsaKey) {
        *error = QStringLiteral("the crypto library made no key");
        clearOpenSslErrors();
        return {};
    }
    // Lifetimes nest down the chain: 3650 days for the root, 1825 for the intermediate and the
    // default 365 for the leaf, so no certificate outlasts its issuer.
    CertRequest root{"Sample Root CA"};
    root.ca = true;
    root.notAfterDays = 3650;
    CertRequest intermediate{"Sample Intermediate CA"};
    intermediate.ca = true;
    intermediate.notAfterDays = 1825;
    CertRequest leaf{"Sample Leaf"};
    leaf.altName = "sample.example";
    // Valid from 1095 days ago until 365 days ago, a span of 730 days that ended about a year
    // before the minting.
    CertRequest legacy{"Legacy Service"};
    legacy.notBeforeDays = -3 * 365;
    legacy.notAfterDays = -365;
    legacy.authorityKeyId = false;
    legacy.digest = EVP_sha1();

    const X509Ptr rootCert = makeCertificate(root, rootKey.get(), nullptr, nullptr);
    // The check on rootCert is more than a shortcut: makeCertificate takes a null issuer to mean
    // self-signed, so a failed root would otherwise yield an intermediate naming itself as issuer.
    // The leaf is guarded the same way.
    const X509Ptr intermediateCert = rootCert ? makeCertificate(intermediate, intermediateKey.get(),
                                                                rootCert.get(), rootKey.get())
                                              : X509Ptr();
    const X509Ptr leafCert =
        intermediateCert
            ? makeCertificate(leaf, leafKey.get(), intermediateCert.get(), intermediateKey.get())
            : X509Ptr();
    const X509Ptr legacyCert = makeCertificate(legacy, legacyKey.get(), nullptr, nullptr);
    // A leaf exists only when the root and the intermediate do, so testing it covers the whole
    // chain.
    if (!leafCert || !legacyCert) {
        *error = QStringLiteral("the crypto library signed no certificate");
        clearOpenSslErrors();
        return {};
    }
    const QByteArray leafDer = derOf(leafCert.get());
    const QByteArray intermediateDer = derOf(intermediateCert.get());
    const QByteArray rootDer = derOf(rootCert.get());
    const QByteArray bundle = pkcs7Of({leafCert.get(), intermediateCert.get(), rootCert.get()});
    QByteArray leafPkcs8 = pkcs8Of(leafKey.get());
    QByteArray rsaTraditional = traditionalOf(rsaKey.get());
    // Clears both raw key encodings on every return from here on, the failed one included, which
    // is why they are not const. The returned list is built before the guard runs, so its PEM text
    // is already complete.
    const auto wipeKeys = qScopeGuard([&] {
        wipe(leafPkcs8);
        wipe(rsaTraditional);
    });
    if (leafDer.isEmpty() || intermediateDer.isEmpty() || rootDer.isEmpty() || bundle.isEmpty() ||
        leafPkcs8.isEmpty() || rsaTraditional.isEmpty()) {
        *error = QStringLiteral("the crypto library encoded no sample");
        clearOpenSslErrors();
        return {};
    }
    // The chain is listed leaf first, each certificate followed by its issuer. The trailing true
    // is given on the two entries that carry a private key.
    return {
        {QStringLiteral("chain.pem"), pemBlock("CERTIFICATE", leafDer) +
                                          pemBlock("CERTIFICATE", intermediateDer) +
                                          pemBlock("CERTIFICATE", rootDer)},
        {QStringLiteral("leaf.der"), leafDer},
        {QStringLiteral("root.pem"), pemBlock("CERTIFICATE", rootDer)},
        {QStringLiteral("bundle.p7b"), bundle},
        {QStringLiteral("leaf-with-key.pem"),
         pemBlock("CERTIFICATE", leafDer) + pemBlock("PRIVATE KEY", leafPkcs8), true},
        {QStringLiteral("expired-self-signed.pem"),
         pemBlock("CERTIFICATE", derOf(legacyCert.get()))},
        {QStringLiteral("rsa-key.pem"), pemBlock("RSA PRIVATE KEY", rsaTraditional), true},
    };
}

}  // namespace cert::platform
