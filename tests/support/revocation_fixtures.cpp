/*
 * Builds certificate requests and version 2 CRLs as DER through OpenSSL, with helpers that read a
 * certificate's serial and wrap DER as PEM. Both builders take one path: fill an OpenSSL object
 * from the spec, add extensions, sign, encode. Whatever the signature covers has to be set before
 * the signing call; a requested signature break is applied afterwards, to the encoded bytes alone.
 */
#include "tests/support/revocation_fixtures.h"

#include "tests/support/fixtures_openssl.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace testsupport {

namespace {

template <auto Free>
using Deleter = LibraryFree<Free>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using ReqPtr = std::unique_ptr<X509_REQ, Deleter<X509_REQ_free>>;
using CrlPtr = std::unique_ptr<X509_CRL, Deleter<X509_CRL_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME_free>>;
using TimePtr = std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;

void freeExtensions(STACK_OF(X509_EXTENSION) * s) {
    sk_X509_EXTENSION_pop_free(s, X509_EXTENSION_free);
}
using ExtensionsPtr = std::unique_ptr<STACK_OF(X509_EXTENSION), Deleter<freeExtensions>>;

// Ed25519 hashes internally, so OpenSSL's signing calls want a null digest for it.
const EVP_MD* digestFor(const TestKey& key) {
    return key.kind() == KeyKind::Ed25519 ? nullptr : EVP_sha256();
}

TimePtr timeOf(const QDateTime& t) {
    return TimePtr(ASN1_TIME_set(nullptr, time_t(t.toSecsSinceEpoch())));
}

X509Ptr parse(const QByteArray& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

template <typename T, int (*Encode)(const T*, unsigned char**)>
QByteArray encode(const T* object) {
    // Starting from null makes the i2d function allocate the buffer, which is therefore copied and
    // released here. A failed encoding gives an empty array.
    unsigned char* out = nullptr;
    const int length = Encode(object, &out);
    QByteArray der(reinterpret_cast<const char*>(out), length > 0 ? length : 0);
    OPENSSL_free(out);
    return der;
}

// Flips a bit in the last octet, which lies in the signature value of a signed structure.
QByteArray broken(QByteArray der) {
    // Needs a non-empty array. An octet 0x5a becomes 0x5b; no tag or length changes, so the
    // structure still parses.
    der[der.size() - 1] = char(der.at(der.size() - 1) ^ 0x01);
    return der;
}

}  // namespace

QByteArray makeRequest(const RequestSpec& spec, const TestKey& key) {
    ReqPtr request(X509_REQ_new());
    X509_REQ_set_version(request.get(), 0);
    X509_NAME* name = X509_REQ_get_subject_name(request.get());
    for (const NameEntry& entry : spec.subject)
        X509_NAME_add_entry_by_txt(
            name, entry.key.toLatin1().constData(), MBSTRING_UTF8,
            reinterpret_cast<const unsigned char*>(entry.value.toUtf8().constData()), -1, -1,
            entry.multiValued ? 1 : 0);
    X509_REQ_set_pubkey(request.get(), rawKey(key));
    ExtensionsPtr extensions(sk_X509_EXTENSION_new_null());
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, nullptr, nullptr, request.get(), nullptr, 0);
    // The value is in OpenSSL's configuration syntax. One that does not parse yields null and is
    // left out; otherwise the stack takes ownership of the extension.
    const auto add = [&](int nid, const QString& value) {
        X509_EXTENSION* extension =
            X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.toUtf8().constData());
        if (extension)
            sk_X509_EXTENSION_push(extensions.get(), extension);
    };
    // ("DNS", "a.test") and ("Email", "b") become "DNS:a.test,email:b". OpenSSL spells the mail
    // type in lower case, and a comma inside a value would start a new entry.
    if (!spec.subjectAltNames.isEmpty()) {
        QStringList parts;
        for (const auto& [kind, value] : spec.subjectAltNames)
            parts << (kind == QLatin1String("Email") ? QStringLiteral("email") : kind) +
                         QLatin1Char(':') + value;
        add(NID_subject_alt_name, parts.join(QLatin1Char(',')));
    }
    if (!spec.keyUsage.isEmpty())
        add(NID_key_usage, spec.keyUsage.join(QLatin1Char(',')));
    // A request has no extensions field of its own: they travel in an attribute, which is skipped
    // when there is nothing to put in it.
    if (sk_X509_EXTENSION_num(extensions.get()) > 0)
        X509_REQ_add_extensions(request.get(), extensions.get());
    if (!spec.challengePassword.isEmpty()) {
        const QByteArray password = spec.challengePassword.toUtf8();
        X509_REQ_add1_attr_by_NID(request.get(), NID_pkcs9_challengePassword, MBSTRING_UTF8,
                                  reinterpret_cast<const unsigned char*>(password.constData()),
                                  int(password.size()));
    }
    X509_REQ_sign(request.get(), rawKey(key), digestFor(key));
    const QByteArray der = encode<X509_REQ, i2d_X509_REQ>(request.get());
    return spec.breakSignature ? broken(der) : der;
}

QByteArray makeCrl(const CrlSpec& spec, const TestCert& issuer, const TestKey& issuerKey) {
    const X509Ptr issuerX509 = parse(issuer.der());
    CrlPtr crl(X509_CRL_new());
    // The encoded value is one less than the version: 1 means v2, which CRL extensions require.
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuerX509.get()));
    X509_CRL_set1_lastUpdate(crl.get(), timeOf(spec.thisUpdate).get());
    if (spec.nextUpdate.isValid())
        X509_CRL_set1_nextUpdate(crl.get(), timeOf(spec.nextUpdate).get());
    for (const RevokedSpec& r : spec.revoked) {
        X509_REVOKED* entry = X509_REVOKED_new();
        IntegerPtr serial(ASN1_INTEGER_new());
        // Sets the magnitude octets directly, so serials wider than a long work. The encoder adds
        // a leading zero where the top bit is set: 0x80 is written as 00 80.
        ASN1_STRING_set(serial.get(), r.serial.constData(), int(r.serial.size()));
        X509_REVOKED_set_serialNumber(entry, serial.get());
        X509_REVOKED_set_revocationDate(entry, timeOf(r.date).get());
        if (r.reason >= 0) {
            ASN1_ENUMERATED* reason = ASN1_ENUMERATED_new();
            ASN1_ENUMERATED_set(reason, r.reason);
            X509_REVOKED_add1_ext_i2d(entry, NID_crl_reason, reason, 0, 0);
            ASN1_ENUMERATED_free(reason);
        }
        // The CRL takes ownership of the entry, so it is not freed here.
        X509_CRL_add0_revoked(crl.get(), entry);
    }
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuerX509.get(), nullptr, nullptr, crl.get(), 0);
    // "keyid:always" fails if the issuer certificate has no subject key identifier; the CRL then
    // goes without this extension.
    if (X509_EXTENSION* aki =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_authority_key_identifier, "keyid:always")) {
        X509_CRL_add_ext(crl.get(), aki, -1);
        X509_EXTENSION_free(aki);
    }
    if (!spec.freshestUrl.isEmpty()) {
        const QByteArray value = "URI:" + spec.freshestUrl.toUtf8();
        if (X509_EXTENSION* freshest =
                X509V3_EXT_conf_nid(nullptr, &ctx, NID_freshest_crl, value.constData())) {
            X509_CRL_add_ext(crl.get(), freshest, -1);
            X509_EXTENSION_free(freshest);
        }
    }
    IntegerPtr number(ASN1_INTEGER_new());
    ASN1_INTEGER_set(number.get(), spec.number);
    X509_CRL_add1_ext_i2d(crl.get(), NID_crl_number, number.get(), 0, 0);
    // Base number 0 counts, hence >= 0. The 1 marks the extension critical, so that a reader that
    // does not know it cannot take the delta for a full list.
    if (spec.deltaOf >= 0) {
        IntegerPtr base(ASN1_INTEGER_new());
        ASN1_INTEGER_set(base.get(), spec.deltaOf);
        X509_CRL_add1_ext_i2d(crl.get(), NID_delta_crl, base.get(), 1, 0);
    }
    // Sorting reorders the revoked entries, which are signed content, so it has to precede
    // signing.
    X509_CRL_sort(crl.get());
    X509_CRL_sign(crl.get(), rawKey(issuerKey), digestFor(issuerKey));
    const QByteArray der = encode<X509_CRL, i2d_X509_CRL>(crl.get());
    return spec.breakSignature ? broken(der) : der;
}

// Returns the content octets without tag, length or sign padding, the same form that makeCrl takes
// in RevokedSpec::serial.
QByteArray serialOf(const TestCert& certificate) {
    const X509Ptr x509 = parse(certificate.der());
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x509.get());
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                      ASN1_STRING_length(serial));
}

QByteArray pemBlock(const QByteArray& label, const QByteArray& der) {
    QByteArray out = "-----BEGIN " + label + "-----\n";
    const QByteArray body = der.toBase64();
    // A body of 100 characters gives lines of 64 and 36; empty DER gives just the BEGIN and END
    // lines.
    for (qsizetype i = 0; i < body.size(); i += 64)
        out += body.mid(i, 64) + '\n';
    return out + "-----END " + label + "-----\n";
}

}  // namespace testsupport
