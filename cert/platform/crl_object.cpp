/*
 * Turns a DER revocation list into a read-only object and looks for the certificate whose key
 * signed it. CrlObject::fromDer decodes the bytes once, copies the fields out through the small
 * readers above it and keeps the decoded library object, which signedBy later verifies against a
 * certificate's key. findCrlIssuer picks candidates by name and lets that signature test decide
 * between them. A field that is absent or does not decode becomes an empty or invalid value
 * instead of failing the list. OpenSSL queues errors per thread, so the queue is cleared after
 * calls that may fail, or a later library call could appear to have failed.
 */
#include "cert/platform/crl_object.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/crl_object_impl.h"
#include "cert/platform/trust_store.h"

#include <QTimeZone>

#include <openssl/x509v3.h>

#include <ctime>

namespace cert::platform {

namespace {

// Reads an optional integer extension (cRLNumber, deltaCRLIndicator); empty when absent.
QByteArray integerExtension(const X509_CRL* crl, int nid, bool* present = nullptr) {
    int critical = -1;
    // The library allocates the decoded value, so it is freed below; null means absent, repeated
    // or undecodable.
    auto* value = static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, nid, &critical, nullptr));
    if (present)
        *present = value != nullptr;
    QByteArray out = value ? magnitudeOf(value) : QByteArray();
    ASN1_INTEGER_free(value);
    clearOpenSslErrors();
    return out;
}

int reasonOf(const X509_REVOKED* entry) {
    int critical = -1;
    auto* value = static_cast<ASN1_ENUMERATED*>(
        X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, &critical, nullptr));
    const long reason = value ? ASN1_ENUMERATED_get(value) : kNoReason;
    ASN1_ENUMERATED_free(value);
    clearOpenSslErrors();
    // The range is tested on the long before narrowing, so an oversized value cannot wrap into a
    // valid code.
    return reason >= 0 && reason <= 10 ? int(reason) : kNoReason;
}

}  // namespace

QDateTime timeOf(const ASN1_TIME* time) {
    std::tm parts{};
    // ASN1_TIME_to_tm reads a null time as the current time, so without the null test a list with
    // no nextUpdate would seem to expire now.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) {
        clearOpenSslErrors();
        return {};
    }
    // tm counts years from 1900 and months from 0: March 2031 arrives as 131 and 2.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), QTimeZone::utc());
}

QString dottedOf(const ASN1_OBJECT* object) {
    char text[128] = {};
    const int length = object ? OBJ_obj2txt(text, int(sizeof text), object, 1) : -1;
    // OBJ_obj2txt returns the full length even when it had to cut the text, so 128 or more means
    // truncated and gives an empty string, not a wrong identifier.
    if (length <= 0 || length >= int(sizeof text))
        return {};
    return QString::fromLatin1(text, length);
}

QByteArray magnitudeOf(const ASN1_INTEGER* integer) {
    if (!integer)
        return {};
    QByteArray out(reinterpret_cast<const char*>(ASN1_STRING_get0_data(integer)),
                   ASN1_STRING_length(integer));
    // Stops at one byte, so zero reads as a single 00 and stays distinct from the empty result for
    // a null integer.
    while (out.size() > 1 && out.at(0) == '\0')
        out.remove(0, 1);
    return out;
}

QList<OwnedExtension> extensionsOf(const STACK_OF(X509_EXTENSION) * extensions) {
    QList<OwnedExtension> out;
    // The count is -1 for a null stack, so a list without extensions skips the loop.
    const int count = sk_X509_EXTENSION_num(extensions);
    for (int i = 0; i < count; ++i) {
        const X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
        const ASN1_OCTET_STRING* data =
            X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
        OwnedExtension raw;
        raw.oid = dottedOf(X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(extension)));
        raw.critical = X509_EXTENSION_get_critical(extension) == 1;
        if (data)
            raw.value = QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                   ASN1_STRING_length(data));
        out.append(std::move(raw));
    }
    return out;
}

CrlObject::CrlObject(std::unique_ptr<Impl> d) : d_(std::move(d)) {}
CrlObject::~CrlObject() = default;

const QByteArray& CrlObject::encoded() const {
    return d_->encoded;
}

const CrlFields& CrlObject::fields() const {
    return d_->fields;
}

std::shared_ptr<const CrlObject> CrlObject::fromDer(const QByteArray& der, int maxEntries) {
    if (der.isEmpty() || static_cast<unsigned char>(der.at(0)) != 0x30)
        return nullptr;
    auto d = std::make_unique<Impl>();
    // This constructor copies the bytes, so the object does not depend on a buffer the caller may
    // own.
    d->encoded = QByteArray(der.constData(), der.size());
    const auto* in = reinterpret_cast<const unsigned char*>(d->encoded.constData());
    const unsigned char* const start = in;
    d->crl.reset(d2i_X509_CRL(nullptr, &in, long(d->encoded.size())));
    // Decoding moves the pointer past what it consumed: a 500-byte list followed by a newline
    // gives 500 against 501 and is refused.
    if (!d->crl || in - start != d->encoded.size()) {
        clearOpenSslErrors();
        return nullptr;
    }
    X509_CRL* crl = d->crl.get();
    CrlFields& f = d->fields;
    unsigned char* name = nullptr;
    // With a null pointer passed in, the library allocates the output, which is freed below.
    const int nameLength = i2d_X509_NAME(X509_CRL_get_issuer(crl), &name);
    if (nameLength > 0)
        f.issuerName = QByteArray(reinterpret_cast<const char*>(name), nameLength);
    OPENSSL_free(name);
    f.thisUpdate = timeOf(X509_CRL_get0_lastUpdate(crl));
    f.nextUpdate = timeOf(X509_CRL_get0_nextUpdate(crl));
    f.number = integerExtension(crl, NID_crl_number);
    f.deltaBase = integerExtension(crl, NID_delta_crl, &f.isDelta);
    const X509_ALGOR* algorithm = nullptr;
    X509_CRL_get0_signature(crl, nullptr, &algorithm);
    const ASN1_OBJECT* algorithmOid = nullptr;
    if (algorithm)
        X509_ALGOR_get0(&algorithmOid, nullptr, nullptr, algorithm);
    f.signatureAlgorithmOid = dottedOf(algorithmOid);
    f.extensions = extensionsOf(X509_CRL_get0_extensions(crl));

    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
    f.revokedCount = sk_X509_REVOKED_num(revoked) > 0 ? sk_X509_REVOKED_num(revoked) : 0;
    // Only the copies are capped: 5000 entries with a cap of 1000 give 1000 in revoked and 5000 in
    // revokedCount. A negative cap counts as 0.
    const qsizetype shown = qMin<qsizetype>(f.revokedCount, qMax(0, maxEntries));
    f.revoked.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, int(i));
        f.revoked.append(RevokedEntry{magnitudeOf(X509_REVOKED_get0_serialNumber(entry)),
                                      timeOf(X509_REVOKED_get0_revocationDate(entry)),
                                      reasonOf(entry)});
    }
    clearOpenSslErrors();
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<const CrlObject>(new CrlObject(std::move(d)));
}

bool CrlObject::signedBy(const Certificate& issuer) const {
    EVP_PKEY* key = publicKeyOf(issuer);
    const bool verified = key && X509_CRL_verify(d_->crl.get(), key) == 1;
    clearOpenSslErrors();
    return verified;
}

bool isDerCrl(const QByteArray& der) {
    return CrlObject::fromDer(der, 0) != nullptr;
}

}  // namespace cert::platform

namespace cert::platform {

namespace {

// Names compared the way the library compares them (case and spacing folded).
bool sameName(const QByteArray& a, const QByteArray& b) {
    // Equal bytes match without decoding; otherwise both names must decode before they can match.
    if (a == b)
        return true;
    const auto* pa = reinterpret_cast<const unsigned char*>(a.constData());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.constData());
    const X509NamePtr na(d2i_X509_NAME(nullptr, &pa, long(a.size())));
    const X509NamePtr nb(d2i_X509_NAME(nullptr, &pb, long(b.size())));
    const bool same = na && nb && X509_NAME_cmp(na.get(), nb.get()) == 0;
    clearOpenSslErrors();
    return same;
}

}  // namespace

// The file is searched before the trust store, and the first key that verifies wins. Several
// certificates may share the name with different keys, so a failed signature moves on to the next:
// if only the second of two verifies, fileIndex is 1. With candidates set but verified() false,
// the name was found but no key fitted.
CrlIssuer findCrlIssuer(const CrlObject& crl, const QList<CertificatePtr>& file) {
    CrlIssuer out;
    const QByteArray& issuer = crl.fields().issuerName;
    for (qsizetype i = 0; i < file.size(); ++i) {
        const CertificatePtr& candidate = file.at(i);
        if (!candidate || !sameName(candidate->fields().subjectName, issuer))
            continue;
        out.candidates = true;
        if (crl.signedBy(*candidate)) {
            out.fileIndex = int(i);
            return out;
        }
    }
    for (const CertificatePtr& candidate : processTrustStore().withSubject(issuer)) {
        out.candidates = true;
        if (candidate && crl.signedBy(*candidate)) {
            out.inTrustStore = true;
            return out;
        }
    }
    return out;
}

}  // namespace cert::platform
