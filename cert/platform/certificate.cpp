#include "cert/platform/certificate.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/oid_text.h"
#include "cert/platform/openssl_handles.h"

#include <openssl/x509v3.h>

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <climits>
#include <ctime>

namespace cert::platform {

std::shared_ptr<const Certificate> makeCertificate(std::unique_ptr<Certificate::Impl> d);

namespace {

// The DER encoding produced by an i2d function; empty on failure.
template <typename T, typename Encoder>
QByteArray encodeWith(const T* object, Encoder encoder) {
    if (!object)
        return {};
    unsigned char* out = nullptr;
    const int length = encoder(object, &out);
    OpenSslBuffer owned(out);
    if (length <= 0 || !out)
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), length);
}

// The content octets of one encoded element: skips the single identifier octet and the
// definite length octets. Empty when the header does not fit.
QByteArray contentOctets(const QByteArray& element) {
    if (element.size() < 2)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(element.constData());
    qsizetype header = 2;
    if (p[1] & 0x80) {
        const int lengthOctets = p[1] & 0x7F;
        if (lengthOctets == 0 || lengthOctets > 4)
            return {};
        header += lengthOctets;
    }
    if (header > element.size())
        return {};
    return element.mid(header);
}

QDateTime utcDateTime(const ASN1_TIME* time) {
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) {
        clearOpenSslErrors();
        return {};
    }
    const QDate date(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    const QTime clock(parts.tm_hour, parts.tm_min, parts.tm_sec);
    if (!date.isValid() || !clock.isValid())
        return {};
    // toUTC() gives the plain UTC spec on every Qt 6 release, not a UTC time zone object.
    return QDateTime(date, clock, QTimeZone::utc()).toUTC();
}

// The complete AlgorithmIdentifier.parameters element of the public key, or empty when the
// parameters are absent.
QByteArray publicKeyParameters(const X509_ALGOR* algorithm) {
    if (!algorithm)
        return {};
    int type = V_ASN1_UNDEF;
    const void* value = nullptr;
    X509_ALGOR_get0(nullptr, &type, &value, algorithm);
    if (type == V_ASN1_UNDEF)
        return {};
    Asn1TypePtr element(ASN1_TYPE_new());
    if (!element || ASN1_TYPE_set1(element.get(), type, value) != 1)
        return {};
    return encodeWith(element.get(), [](const ASN1_TYPE* t, unsigned char** out) {
        return i2d_ASN1_TYPE(t, out);
    });
}

CertificateFields readFields(const X509* x509) {
    CertificateFields f;
    const QByteArray serial = encodeWith(
        X509_get0_serialNumber(x509),
        [](const ASN1_INTEGER* i, unsigned char** out) { return i2d_ASN1_INTEGER(i, out); });
    f.serialNumber = contentOctets(serial);

    const X509_ALGOR* signature = X509_get0_tbs_sigalg(x509);
    if (signature) {
        const ASN1_OBJECT* oid = nullptr;
        X509_ALGOR_get0(&oid, nullptr, nullptr, signature);
        f.signatureAlgorithmOid = dottedOid(oid);
    }

    // The names keep their original encoding inside the library, so this is the encoded Name.
    const auto encodeName = [](const X509_NAME* n, unsigned char** out) {
        return i2d_X509_NAME(n, out);
    };
    f.issuerName = encodeWith(X509_get_issuer_name(x509), encodeName);
    f.subjectName = encodeWith(X509_get_subject_name(x509), encodeName);
    f.notBefore = utcDateTime(X509_get0_notBefore(x509));
    f.notAfter = utcDateTime(X509_get0_notAfter(x509));

    const X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(x509);
    f.subjectPublicKeyInfo = encodeWith(publicKey, [](const X509_PUBKEY* k, unsigned char** out) {
        return i2d_X509_PUBKEY(k, out);
    });
    if (publicKey) {
        ASN1_OBJECT* algorithmOid = nullptr;
        X509_ALGOR* algorithm = nullptr;
        if (X509_PUBKEY_get0_param(&algorithmOid, nullptr, nullptr, &algorithm, publicKey) == 1) {
            f.publicKeyAlgorithmOid = dottedOid(algorithmOid);
            f.publicKeyParameters = publicKeyParameters(algorithm);
        }
    }

    const int count = X509_get_ext_count(x509);
    for (int i = 0; i < count; ++i) {
        const X509_EXTENSION* extension = X509_get_ext(x509, i);
        if (!extension)
            continue;
        RawExtension raw;
        raw.oid = dottedOid(X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(extension)));
        raw.critical = X509_EXTENSION_get_critical(extension) > 0;
        const ASN1_OCTET_STRING* value =
            X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
        if (value && ASN1_STRING_length(value) > 0)
            raw.value = QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                   ASN1_STRING_length(value));
        f.extensions.append(raw);
    }
    clearOpenSslErrors();
    return f;
}

}  // namespace

// Real certificates are a few kilobytes; a PEM block may not decode to more than this either.
// A larger one is refused before the library expands its extensions, which for millions of
// packed names costs gigabytes.
constexpr qsizetype kMaxCertificateBytes = 1048576;

Certificate::Certificate(std::unique_ptr<Impl> d) : d_(std::move(d)) {}
Certificate::~Certificate() = default;

std::shared_ptr<const Certificate> makeCertificate(std::unique_ptr<Certificate::Impl> d) {
    X509* x509 = d->x509.get();
    d->fields = readFields(x509);
    const EVP_PKEY* key = X509_get0_pubkey(x509);
    d->publicKeyBits = key ? EVP_PKEY_bits(key) : 0;
    if (d->publicKeyBits < 0)
        d->publicKeyBits = 0;
    // The library may compute the extension flags lazily, on first use; forcing it here means
    // threads that share this certificate only ever read it.
    X509_check_purpose(x509, -1, 0);
    clearOpenSslErrors();
    return std::shared_ptr<const Certificate>(new Certificate(std::move(d)));
}

std::shared_ptr<const Certificate> Certificate::fromDer(const QByteArray& der) {
    if (der.isEmpty() || der.size() > kMaxCertificateBytes)
        return nullptr;
    auto d = std::make_unique<Impl>();
    // Our own copy: the caller's array may be a view of a buffer that is wiped later.
    d->encoded = QByteArray(der.constData(), der.size());
    const auto* begin = reinterpret_cast<const unsigned char*>(d->encoded.constData());
    const unsigned char* cursor = begin;
    d->x509.reset(d2i_X509(nullptr, &cursor, int(d->encoded.size())));
    if (!d->x509 || cursor != begin + d->encoded.size()) {
        clearOpenSslErrors();
        return nullptr;
    }
    return makeCertificate(std::move(d));
}

CertificatePtr certificateFromX509(X509Ptr x509) {
    if (!x509)
        return nullptr;
    auto d = std::make_unique<Certificate::Impl>();
    d->encoded =
        encodeWith(x509.get(), [](const X509* x, unsigned char** out) { return i2d_X509(x, out); });
    if (d->encoded.isEmpty() || d->encoded.size() > kMaxCertificateBytes) {
        clearOpenSslErrors();
        return nullptr;
    }
    d->x509 = std::move(x509);
    return makeCertificate(std::move(d));
}

const QByteArray& Certificate::encoded() const {
    return d_->encoded;
}

const CertificateFields& Certificate::fields() const {
    return d_->fields;
}

int Certificate::publicKeyBits() const {
    return d_->publicKeyBits;
}

const RawExtension* Certificate::findExtension(const QString& oid) const {
    for (const RawExtension& extension : d_->fields.extensions) {
        if (extension.oid == oid)
            return &extension;
    }
    return nullptr;
}

bool verifySignedBy(const Certificate& subject, const Certificate& issuer) {
    EVP_PKEY* key = X509_get0_pubkey(x509Of(issuer));
    if (!key) {
        clearOpenSslErrors();
        return false;
    }
    const bool verified = X509_verify(x509Of(subject), key) == 1;
    if (!verified)
        clearOpenSslErrors();
    return verified;
}

}  // namespace cert::platform
