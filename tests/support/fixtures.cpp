/*
 * Mints keys and X.509 certificates with OpenSSL and hands them out as DER or PEM bytes. A
 * CertSpec describes a certificate; issueCertificate turns it into an X509 object, signs it and
 * keeps the encoded result in a TestCert, which can then act as the issuer of the next one.
 * TestKey copies share one underlying key, and a mutex-guarded map reuses keys across calls in the
 * process. OpenSSL objects are held by owning pointers, and failures that are detected abort the
 * process instead of returning an error.
 */
#include "tests/support/fixtures.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures_openssl.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace testsupport {

namespace {

// These deleters let unique_ptr release OpenSSL objects on each way out of a scope. Each type must
// be paired with its own free function.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct X509NameFree {
    void operator()(X509_NAME* p) const { X509_NAME_free(p); }
};
struct X509ExtFree {
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct Pkcs8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
// Clears the number's memory before freeing it, because sec1WithoutPublicKeyDer holds a private
// scalar in one.
struct BnFree {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct OctetFree {
    void operator()(ASN1_OCTET_STRING* p) const { ASN1_OCTET_STRING_free(p); }
};
struct ObjFree {
    void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
};
struct IntegerFree {
    void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using X509NamePtr = std::unique_ptr<X509_NAME, X509NameFree>;
using X509ExtPtr = std::unique_ptr<X509_EXTENSION, X509ExtFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Free>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Free>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using OctetPtr = std::unique_ptr<ASN1_OCTET_STRING, OctetFree>;
using ObjPtr = std::unique_ptr<ASN1_OBJECT, ObjFree>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, IntegerFree>;

// A fixture that cannot be made is a broken test environment, not a test result.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fixture factory: %s\n", what);
    std::abort();
}

// Runs the i2d function twice: with a null target it returns the size, then it writes into a
// buffer of that size. T and F must belong together, such as X509 with i2d_X509.
template <typename T, typename F>
QByteArray encode(const T* object, F i2d) {
    const int size = i2d(object, nullptr);
    if (size <= 0)
        fail("cannot encode");
    QByteArray out(size, Qt::Uninitialized);
    // i2d moves the pointer it is given past the written bytes, so it gets a separate variable and
    // out keeps its own start.
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    i2d(object, &p);
    return out;
}

QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    // The memory still belongs to the BIO. The QByteArray built from it is a deep copy, so it
    // outlives the BIO that pem() frees on return.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// Returns the encoded arcs without tag and length; the caller adds them with tlv(0x06, ...). The
// flag 1 makes OpenSSL accept dotted numbers and no names.
QByteArray oidContent(const char* dotted) {
    ObjPtr obj(OBJ_txt2obj(dotted, 1));
    if (!obj)
        fail("bad OID");
    const unsigned char* data = OBJ_get0_data(obj.get());
    return QByteArray(reinterpret_cast<const char*>(data), int(OBJ_length(obj.get())));
}

PkeyPtr generateKey(KeyKind kind) {
    EVP_PKEY* key = nullptr;
    switch (kind) {
        case KeyKind::Rsa1024:
            // The size is read from a variable argument list as size_t, so the cast is needed: a
            // plain int there would have the wrong type.
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(1024));
            break;
        case KeyKind::Rsa2048:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
            break;
        case KeyKind::Rsa3072:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(3072));
            break;
        case KeyKind::EcP256:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
            break;
        case KeyKind::EcP384:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
            break;
        case KeyKind::EcP521:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521");
            break;
        case KeyKind::EcSecp256k1:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp256k1");
            break;
        case KeyKind::Ed25519:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
            break;
        // DSA takes two steps: domain parameters are generated first, then a key from them. Both
        // output pointers start as null so that OpenSSL allocates the objects.
        case KeyKind::Dsa2048: {
            PkeyCtxPtr pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
            EVP_PKEY* params = nullptr;
            if (!pctx || EVP_PKEY_paramgen_init(pctx.get()) <= 0 ||
                EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 2048) <= 0 ||
                EVP_PKEY_paramgen(pctx.get(), &params) <= 0)
                fail("DSA parameters");
            // Takes ownership of the parameters, which are no longer needed once the key exists.
            PkeyPtr paramsPtr(params);
            PkeyCtxPtr kctx(EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr));
            if (!kctx || EVP_PKEY_keygen_init(kctx.get()) <= 0 ||
                EVP_PKEY_keygen(kctx.get(), &key) <= 0)
                fail("DSA key");
            break;
        }
    }
    // One check serves all kinds, since a failed one-call generation leaves key null.
    if (!key)
        fail("key generation");
    return PkeyPtr(key);
}

bool isEc(KeyKind kind) {
    return kind == KeyKind::EcP256 || kind == KeyKind::EcP384 || kind == KeyKind::EcP521 ||
           kind == KeyKind::EcSecp256k1;
}

const char* curveOid(KeyKind kind) {
    switch (kind) {
        case KeyKind::EcP256:
            return "1.2.840.10045.3.1.7";
        case KeyKind::EcP384:
            return "1.3.132.0.34";
        case KeyKind::EcP521:
            return "1.3.132.0.35";
        case KeyKind::EcSecp256k1:
            return "1.3.132.0.10";
        // Callers check isEc first, so the null here and the zero in curveBytes are not reached
        // from this file.
        default:
            return nullptr;
    }
}

int curveBytes(KeyKind kind) {
    switch (kind) {
        case KeyKind::EcP256:
        case KeyKind::EcSecp256k1:
            return 32;
        case KeyKind::EcP384:
            return 48;
        case KeyKind::EcP521:
            // 521 bits need 66 bytes, as 65 bytes hold just 520.
            return 66;
        default:
            return 0;
    }
}

// Picks the digest for X509_sign from the signer's kind first and the name second. A name not
// listed here, including a misspelt one, falls through to SHA-256.
const EVP_MD* digestByName(const QString& name, KeyKind signerKind) {
    if (signerKind == KeyKind::Ed25519)
        return nullptr;  // pure EdDSA takes no separate digest
    if (name == QLatin1String("SHA-1"))
        return EVP_sha1();
    if (name == QLatin1String("SHA-384"))
        return EVP_sha384();
    if (name == QLatin1String("SHA-512"))
        return EVP_sha512();
    if (name == QLatin1String("MD5"))
        return EVP_md5();
    return EVP_sha256();
}

X509NamePtr makeName(const QList<NameEntry>& entries) {
    X509NamePtr name(X509_NAME_new());
    // Order matters: entries are appended, and a multiValued entry joins the RDN of the one before
    // it. CN followed by a multiValued OU gives one RDN with two attributes; without the flag it
    // gives two RDNs.
    for (const NameEntry& entry : entries) {
        const QByteArray field = entry.key.toUtf8();
        const QByteArray value = entry.value.toUtf8();
        ObjPtr obj(OBJ_txt2obj(field.constData(), 0));
        if (!obj)
            fail("unknown name attribute");
        // PrintableString cannot hold every character; UTF8String always can.
        if (!X509_NAME_add_entry_by_OBJ(name.get(), obj.get(), MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(value.constData()),
                                        int(value.size()), -1, entry.multiValued ? -1 : 0))
            fail("name entry");
    }
    return name;
}

// The value is written in OpenSSL's configuration syntax, where commas separate items and a
// leading "critical," sets the critical flag. The context supplies the certificates that values
// such as "hash" are computed from.
void addConfExtension(X509* cert, X509V3_CTX* ctx, int nid, const QByteArray& value) {
    X509ExtPtr ext(X509V3_EXT_nconf_nid(nullptr, ctx, nid, value.constData()));
    if (!ext)
        fail("extension");
    // The certificate stores a copy, so ext is still freed here. Position -1 appends.
    X509_add_ext(cert, ext.get(), -1);
}

// Puts the bytes into the extension without parsing them, so a test can supply an extension
// OpenSSL does not know or content that is malformed on purpose.
void addRawExtension(X509* cert, const RawExtension& raw) {
    const QByteArray dotted = raw.oid.toLatin1();
    ObjPtr obj(OBJ_txt2obj(dotted.constData(), 1));
    OctetPtr octets(ASN1_OCTET_STRING_new());
    if (!obj || !octets ||
        !ASN1_OCTET_STRING_set(octets.get(),
                               reinterpret_cast<const unsigned char*>(raw.value.constData()),
                               int(raw.value.size())))
        fail("raw extension");
    X509ExtPtr ext(
        X509_EXTENSION_create_by_OBJ(nullptr, obj.get(), raw.critical ? 1 : 0, octets.get()));
    if (!ext)
        fail("raw extension");
    X509_add_ext(cert, ext.get(), -1);
}

QByteArray randomSerial() {
    QByteArray serial(8, Qt::Uninitialized);
    // Two 32-bit words fill exactly the eight bytes allocated above.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(serial.data()), 2);
    // A clear top bit keeps the INTEGER at eight content bytes with no sign padding. A first byte
    // of zero is replaced as well, since it would be dropped and shorten the serial: 80 becomes 00
    // and then 11.
    serial[0] = char(serial[0] & 0x7F);
    if (serial[0] == 0)
        serial[0] = 0x11;
    return serial;
}

}  // namespace

// Owned through a shared_ptr, so copying a TestKey copies a reference and not the key. Code that
// needs to change a key property must therefore work on a duplicate.
struct TestKey::Impl {
    KeyKind kind;
    PkeyPtr key;
};

// Fixture code reaches the raw key through this, without exposing OpenSSL in the header.
EVP_PKEY* rawKey(const TestKey& key) {
    // The pointer is borrowed: it stays valid while some TestKey still shares this Impl, and the
    // caller must not free it. A null TestKey gives a null pointer.
    return key.impl() ? key.impl()->key.get() : nullptr;
}

// A free function that is a friend of TestKey, so it can reach the private adopt().
TestKey adoptKey(KeyKind kind, EVP_PKEY* key) {
    return TestKey::adopt(kind, key);
}

// Takes ownership of the key, so the caller must not free it afterwards. The kind is stored as
// given and not checked against the key, yet isEc and digestByName later rely on it.
TestKey TestKey::adopt(KeyKind kind, EVP_PKEY* key) {
    TestKey adopted;
    adopted.d_ = std::make_shared<Impl>(Impl{kind, PkeyPtr(key)});
    return adopted;
}

TestKey TestKey::generate(KeyKind kind) {
    TestKey key;
    key.d_ = std::make_shared<Impl>(Impl{kind, generateKey(kind)});
    return key;
}

TestKey TestKey::cached(KeyKind kind, int slot) {
    static std::mutex mutex;
    static std::map<std::pair<int, int>, TestKey> keys;
    // Held during generation too, so a second thread asking for the same slot waits and receives
    // the same key instead of making another.
    std::lock_guard<std::mutex> lock(mutex);
    // Indexing inserts a null TestKey for a new pair, which the next lines fill in place. The
    // returned copy shares its Impl with the map, which keeps the key alive.
    auto& key = keys[{int(kind), slot}];
    if (key.isNull())
        key = generate(kind);
    return key;
}

// This and the methods below it dereference d_ directly, so check isNull() first on a key that may
// be default-constructed.
KeyKind TestKey::kind() const {
    return d_->kind;
}

int TestKey::bits() const {
    return EVP_PKEY_get_bits(d_->key.get());
}

QByteArray TestKey::pkcs8Der() const {
    // Converts to a separate PKCS#8 object, which is owned here and freed after encoding.
    Pkcs8Ptr info(EVP_PKEY2PKCS8(d_->key.get()));
    if (!info)
        fail("PKCS#8");
    return encode(info.get(), i2d_PKCS8_PRIV_KEY_INFO);
}

QByteArray TestKey::traditionalDer() const {
    return encode(d_->key.get(), i2d_PrivateKey);
}

// ECPrivateKey ::= SEQUENCE { version 1, privateKey OCTET STRING, [0] named curve }
QByteArray TestKey::sec1WithoutPublicKeyDer() const {
    // Other key kinds have no SEC1 form and give an empty array, not a failure.
    if (!isEc(d_->kind))
        return {};
    // Starting from null makes OpenSSL allocate the number; priv then owns it.
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(d_->key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw))
        fail("EC private scalar");
    BnPtr priv(raw);
    // The scalar has a fixed width per curve, so it is padded on the left with zeros. A P-256
    // scalar that fits in 31 bytes still fills 32.
    QByteArray scalar(curveBytes(d_->kind), Qt::Uninitialized);
    BN_bn2binpad(priv.get(), reinterpret_cast<unsigned char*>(scalar.data()), int(scalar.size()));
    // For P-256 the three parts take 3, 34 and 12 bytes, so the SEQUENCE has 49 content bytes and
    // starts 30 31.
    QByteArray body;
    body += derw::tlv(0x02, QByteArray(1, '\x01'));
    body += derw::tlv(0x04, scalar);
    body += derw::tlv(0xA0, derw::tlv(0x06, oidContent(curveOid(d_->kind))));
    return derw::tlv(0x30, body);
}

QByteArray TestKey::publicKeyInfoDer() const {
    return encode(d_->key.get(), i2d_PUBKEY);
}

QByteArray TestKey::publicKeyInfoCompressedDer() const {
    if (!isEc(d_->kind))
        return publicKeyInfoDer();
    // The point format is a property of the key object, and cached keys are shared. Setting it on
    // a duplicate keeps later exports of the original unchanged.
    PkeyPtr copy(EVP_PKEY_dup(d_->key.get()));
    if (!copy || !EVP_PKEY_set_utf8_string_param(
                     copy.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed"))
        fail("compressed point");
    return encode(copy.get(), i2d_PUBKEY);
}

// Writes the key to a memory BIO in the chosen form. The password is used by the two encrypted
// forms; the others pass no cipher and ignore it.
QByteArray TestKey::pem(KeyForm form, const QByteArray& password) const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    auto* pass = reinterpret_cast<const unsigned char*>(password.constData());
    const int passLength = int(password.size());
    int ok = 0;
    switch (form) {
        case KeyForm::Pkcs8:
            ok = PEM_write_bio_PKCS8PrivateKey(bio.get(), d_->key.get(), nullptr, nullptr, 0,
                                               nullptr, nullptr);
            break;
        case KeyForm::Traditional:
            ok = PEM_write_bio_PrivateKey_traditional(bio.get(), d_->key.get(), nullptr, nullptr, 0,
                                                      nullptr, nullptr);
            break;
        case KeyForm::EncryptedPkcs8:
            // The cast is there because this function takes a non-const char pointer, while the
            // traditional writer takes const unsigned bytes.
            ok = PEM_write_bio_PKCS8PrivateKey(bio.get(), d_->key.get(), EVP_aes_256_cbc(),
                                               const_cast<char*>(password.constData()), passLength,
                                               nullptr, nullptr);
            break;
        case KeyForm::LegacyEncrypted:
            ok = PEM_write_bio_PrivateKey_traditional(bio.get(), d_->key.get(), EVP_aes_128_cbc(),
                                                      pass, passLength, nullptr, nullptr);
            break;
    }
    if (!ok)
        fail("key PEM");
    return bioBytes(bio.get());
}

QByteArray TestCert::pem() const {
    const QByteArray base64 = der_.toBase64();
    QByteArray out = "-----BEGIN CERTIFICATE-----\n";
    // mid() stops at the end of the data, so the last line may be shorter: 100 characters give
    // lines of 64 and 36.
    for (qsizetype i = 0; i < base64.size(); i += 64)
        out += base64.mid(i, 64) + '\n';
    out += "-----END CERTIFICATE-----\n";
    return out;
}

// Reads the entries kept from the spec, not the DER. The first entry whose key is exactly "CN"
// wins; one written as a dotted OID is not matched, and without a match the result is empty.
QString TestCert::subjectCommonName() const {
    for (const NameEntry& entry : subject_)
        if (entry.key == QLatin1String("CN"))
            return entry.value;
    return {};
}

// Fills the certificate in dependency order: names, dates and public key come before the
// extensions computed from them, and signing comes last because the signature covers everything
// else.
TestCert issueCertificate(const CertSpec& spec, const TestKey& subjectKey, const TestCert& issuer,
                          const TestKey& issuerKey) {
    if (subjectKey.isNull())
        fail("no subject key");
    // A null issuer selects self-signing, and any issuerKey passed along is then ignored.
    const bool self = issuer.isNull();
    const TestKey& signer = self ? subjectKey : issuerKey;
    if (signer.isNull())
        fail("no issuer key");

    X509Ptr cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);

    // The bytes are read as an unsigned big-endian number, so leading zeros do not survive: 00 05
    // becomes serial 5.
    const QByteArray serial = spec.serial.isEmpty() ? randomSerial() : spec.serial;
    BnPtr serialBn(BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.constData()),
                             int(serial.size()), nullptr));
    IntegerPtr serialInt(BN_to_ASN1_INTEGER(serialBn.get(), nullptr));
    X509_set_serialNumber(cert.get(), serialInt.get());

    X509NamePtr subjectName = makeName(spec.subject);
    X509_set_subject_name(cert.get(), subjectName.get());
    X509Ptr issuerCert;
    if (!self) {
        // The local copy keeps the bytes alive while d2i_X509 reads them through p. The parsed
        // issuer is needed for its subject name and its key identifier.
        const QByteArray issuerDer = issuer.der();
        const auto* p = reinterpret_cast<const unsigned char*>(issuerDer.constData());
        issuerCert.reset(d2i_X509(nullptr, &p, long(issuerDer.size())));
        if (!issuerCert)
            fail("issuer certificate");
    }
    // The override comes first and applies to self-signed certificates too. It leaves the signing
    // key alone, so a test can make a certificate whose issuer name does not match its signer.
    if (spec.issuerName) {
        X509NamePtr issuerName = makeName(*spec.issuerName);
        X509_set_issuer_name(cert.get(), issuerName.get());
    } else if (self) {
        X509_set_issuer_name(cert.get(), subjectName.get());
    } else {
        X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert.get()));
    }

    // ASN1_TIME_set picks the encoding by year: UTCTime through 2049 and GeneralizedTime from
    // 2050. Fractions of a second are dropped.
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), time_t(spec.notBefore.toSecsSinceEpoch()));
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), time_t(spec.notAfter.toSecsSinceEpoch()));
    // Compression is set on a duplicate because subjectKey may be shared through the cache. For
    // other than EC keys the request has no effect.
    if (spec.compressedPoint && isEc(subjectKey.kind())) {
        PkeyPtr compressed(EVP_PKEY_dup(subjectKey.impl()->key.get()));
        if (!compressed ||
            !EVP_PKEY_set_utf8_string_param(
                compressed.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed"))
            fail("compressed point");
        X509_set_pubkey(cert.get(), compressed.get());
    } else {
        X509_set_pubkey(cert.get(), subjectKey.impl()->key.get());
    }

    X509V3_CTX ctx;
    // The key identifier extensions read public key data through this context, so it is set up
    // after the key is in place. A self-signed certificate is its own issuer here.
    X509V3_set_ctx(&ctx, self ? cert.get() : issuerCert.get(), cert.get(), nullptr, nullptr, 0);
    if (spec.ca) {
        // A CA with pathLen 0 gives "critical,CA:TRUE,pathlen:0". With CA:FALSE the path length is
        // left out whatever its value.
        QByteArray value = *spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE";
        if (*spec.ca && spec.pathLen >= 0)
            value += ",pathlen:" + QByteArray::number(spec.pathLen);
        addConfExtension(cert.get(), &ctx, NID_basic_constraints, value);
    }
    if (!spec.keyUsage.isEmpty())
        addConfExtension(cert.get(), &ctx, NID_key_usage,
                         "critical," + spec.keyUsage.join(QLatin1Char(',')).toLatin1());
    if (!spec.extKeyUsage.isEmpty())
        addConfExtension(cert.get(), &ctx, NID_ext_key_usage,
                         spec.extKeyUsage.join(QLatin1Char(',')).toLatin1());
    if (!spec.subjectAltNames.isEmpty()) {
        QStringList parts;
        for (const auto& [kind, value] : spec.subjectAltNames) {
            // A kind other than these three becomes DNS. Two DNS entries join as
            // "DNS:a.example,DNS:b.example".
            const QString prefix = kind == QLatin1String("Email") ? QStringLiteral("email")
                                   : kind == QLatin1String("URI") ? QStringLiteral("URI")
                                   : kind == QLatin1String("IP")  ? QStringLiteral("IP")
                                                                  : QStringLiteral("DNS");
            parts << prefix + QLatin1Char(':') + value;
        }
        addConfExtension(cert.get(), &ctx, NID_subject_alt_name,
                         parts.join(QLatin1Char(',')).toUtf8());
    }
    // An explicit identifier wins even when subjectKeyId is false. It is passed as colon-separated
    // hex, so the bytes AB CD become "ab:cd".
    if (!spec.subjectKeyIdValue.isEmpty()) {
        addConfExtension(cert.get(), &ctx, NID_subject_key_identifier,
                         spec.subjectKeyIdValue.toHex(':'));
    } else if (spec.subjectKeyId) {
        addConfExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    }
    // "keyid:always" is an error when the issuer has no subject key identifier, and that would
    // abort the process. The lookup skips the extension for such issuers.
    if (spec.authorityKeyId && !self &&
        X509_get_ext_by_NID(issuerCert.get(), NID_subject_key_identifier, -1) >= 0)
        addConfExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    if (!spec.ocspUrls.isEmpty() || !spec.caIssuerUrls.isEmpty()) {
        // Both URL kinds share one authority information access extension, with the OCSP entries
        // ahead of the caIssuers ones.
        QStringList parts;
        for (const QString& url : spec.ocspUrls)
            parts << QStringLiteral("OCSP;URI:") + url;
        for (const QString& url : spec.caIssuerUrls)
            parts << QStringLiteral("caIssuers;URI:") + url;
        addConfExtension(cert.get(), &ctx, NID_info_access,
                         parts.join(QLatin1Char(',')).toLatin1());
    }
    for (const RawExtension& raw : spec.extraExtensions)
        addRawExtension(cert.get(), raw);

    // X509_sign returns the signature size, so zero or less means failure. The digest depends on
    // the signer's kind, not the subject's: an Ed25519 issuer gets a null digest even for an RSA
    // subject.
    if (X509_sign(cert.get(), signer.impl()->key.get(), digestByName(spec.digest, signer.kind())) <=
        0)
        fail("signing");

    TestCert out;
    out.der_ = encode(cert.get(), i2d_X509);
    // Keeps the subject's key, not the signer's, so cert.key() is the key to pass as issuerKey
    // when this certificate issues another.
    out.key_ = subjectKey;
    out.subject_ = spec.subject;
    return out;
}

TestCert selfSigned(const CertSpec& spec, const TestKey& key) {
    return issueCertificate(spec, key);
}

CertSpec caSpec(const QString& commonName) {
    CertSpec spec;
    spec.subject = {{QStringLiteral("C"), QStringLiteral("DE")},
                    {QStringLiteral("O"), QStringLiteral("Tessaly Test")},
                    {QStringLiteral("CN"), commonName}};
    spec.ca = true;
    spec.keyUsage = {QStringLiteral("keyCertSign"), QStringLiteral("cRLSign")};
    // Starts earlier and ends later than the CertSpec default window, which leafSpec keeps, so a
    // default leaf falls inside its CA's validity.
    spec.notBefore = QDateTime::currentDateTimeUtc().addDays(-30);
    spec.notAfter = QDateTime::currentDateTimeUtc().addYears(5);
    return spec;
}

CertSpec leafSpec(const QString& commonName) {
    CertSpec spec;
    spec.subject = {{QStringLiteral("C"), QStringLiteral("DE")},
                    {QStringLiteral("O"), QStringLiteral("Tessaly Test")},
                    {QStringLiteral("CN"), commonName}};
    spec.ca = false;
    spec.keyUsage = {QStringLiteral("digitalSignature"), QStringLiteral("keyEncipherment")};
    spec.extKeyUsage = {QStringLiteral("serverAuth")};
    // The DNS name is derived from the common name: "Test Leaf" becomes "test-leaf.example".
    spec.subjectAltNames = {
        {QStringLiteral("DNS"), commonName.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) +
                                    QStringLiteral(".example")}};
    return spec;
}

Chain makeChain(const QString& prefix, KeyKind kind) {
    // Distinct prefixes get distinct keys, so two chains never share an issuer key by accident.
    const int slot = int(qHash(prefix) % 100000) * 3;
    // Each hash value owns three consecutive slots: 0 uses 1 to 3 and 1 uses 4 to 6. Repeated
    // calls with the same prefix and kind reuse the keys but mint new certificates with fresh
    // random serials.
    const TestKey rootKey = TestKey::cached(kind, slot + 1);
    const TestKey intermediateKey = TestKey::cached(kind, slot + 2);
    const TestKey leafKey = TestKey::cached(kind, slot + 3);
    Chain chain;
    chain.root = selfSigned(caSpec(prefix + QStringLiteral(" Root")), rootKey);
    CertSpec intermediate = caSpec(prefix + QStringLiteral(" Intermediate"));
    // Zero allows no further CA below the intermediate; a leaf may still follow.
    intermediate.pathLen = 0;
    chain.intermediate = issueCertificate(intermediate, intermediateKey, chain.root, rootKey);
    chain.leaf = issueCertificate(leafSpec(prefix + QStringLiteral(" Leaf")), leafKey,
                                  chain.intermediate, intermediateKey);
    return chain;
}

QByteArray pemOf(const QList<TestCert>& certificates) {
    QByteArray out;
    // Each block ends with a line feed, so no separator is needed.
    for (const TestCert& cert : certificates)
        out += cert.pem();
    return out;
}

// Adds certificates to a signed-data structure without adding a signer. Each input must parse as a
// certificate, or the process aborts; an empty list gives a bundle without certificates.
QByteArray pkcs7Of(const QList<QByteArray>& certificateDers) {
    Pkcs7Ptr p7(PKCS7_new());
    if (!p7 || !PKCS7_set_type(p7.get(), NID_pkcs7_signed) ||
        !PKCS7_content_new(p7.get(), NID_pkcs7_data))
        fail("PKCS#7");
    for (const QByteArray& der : certificateDers) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        // The structure takes its own reference when the certificate is added, so this one can be
        // released after each round.
        X509Ptr cert(d2i_X509(nullptr, &p, long(der.size())));
        if (!cert || !PKCS7_add_certificate(p7.get(), cert.get()))
            fail("PKCS#7 certificate");
    }
    return encode(p7.get(), i2d_PKCS7);
}

QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    // An existing file of that name is replaced, and a short write counts as a failure. The
    // directory must already exist, since opening a file does not create it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write fixture file");
    return path;
}

}  // namespace testsupport
