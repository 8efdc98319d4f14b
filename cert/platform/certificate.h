#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The platform's certificate object: one X.509 certificate parsed from exactly the given bytes.
// It is made once per certificate and shared (read-only) by decoding, issuer linking and trust
// evaluation, so no certificate is parsed twice.
namespace cert::platform {

// One extension as it is encoded: dotted OID, critical flag and the extnValue octets.
struct RawExtension {
    QString oid;
    bool critical = false;
    // Borrowed from the certificate's own encoding: valid only while the certificate lives.
    // Keep value.toByteArray() to outlive it.
    QByteArrayView value;
};

// The extensions of a certificate, read from its encoding as they are visited: a certificate of
// many thousand extensions costs no memory for them until someone reads one. Valid only while
// the certificate lives.
class RawExtensionList {
public:
    class const_iterator {
    public:
        const RawExtension& operator*() const { return current_; }
        const RawExtension* operator->() const { return &current_; }
        const_iterator& operator++();
        bool operator==(const const_iterator& other) const {
            return rest_.data() == other.rest_.data() && done_ == other.done_;
        }
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

    private:
        friend class RawExtensionList;
        QByteArrayView rest_;
        RawExtension current_;
        bool done_ = true;
    };

    RawExtensionList() = default;
    // content: the Extensions SEQUENCE's content, already checked; count: its extensions.
    RawExtensionList(QByteArrayView content, qsizetype count) : content_(content), count_(count) {}

    qsizetype size() const { return count_; }
    bool isEmpty() const { return count_ == 0; }
    // Walks the list to index i: for tests and single reads, not for loops.
    RawExtension at(qsizetype i) const;
    const_iterator begin() const;
    const_iterator end() const;
    // The encoded extensions, as the certificate holds them.
    QByteArrayView content() const { return content_; }

private:
    QByteArrayView content_;
    qsizetype count_ = 0;
};

// The decoded pieces of the to-be-signed part that the decoders read.
struct CertificateFields {
    QByteArray serialNumber;          // INTEGER content octets, big-endian, as encoded
    QString signatureAlgorithmOid;    // dotted OID of the to-be-signed signature field
    QByteArray issuerName;            // the encoded issuer Name (complete element)
    QByteArray subjectName;           // the encoded subject Name (complete element)
    QDateTime notBefore;              // UTC; invalid when the encoded time cannot be read
    QDateTime notAfter;               // UTC; invalid when the encoded time cannot be read
    QByteArray subjectPublicKeyInfo;  // complete SubjectPublicKeyInfo element
    QString publicKeyAlgorithmOid;    // dotted OID of the public key's algorithm
    QByteArray publicKeyParameters;   // complete parameters element; empty when absent
    RawExtensionList extensions;      // in encoded order
};

class Certificate {
public:
    // Parses the bytes with our own DER reader; null when they are not exactly one certificate
    // (trailing bytes refused). Any well-formed certificate is taken, whatever string types its
    // names use; lengths, nesting and element order are checked.
    static std::shared_ptr<const Certificate> fromDer(const QByteArray& der);

    ~Certificate();
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    // The complete encoding, exactly the bytes it was made from.
    const QByteArray& encoded() const;
    const CertificateFields& fields() const;
    // Key length in bits as the SubjectPublicKeyInfo states it (RSA modulus bits, the curve's
    // size, 256 for Ed25519); 0 when it cannot tell.
    int publicKeyBits() const;
    // SHA-256 of the encoding, computed on first use and kept: deduplication and the
    // fingerprint both read it.
    QByteArray sha256() const;
    // The first extension with this dotted OID, or nothing.
    std::optional<RawExtension> findExtension(const QString& oid) const;

    struct Impl;
    const Impl& impl() const { return *d_; }

private:
    explicit Certificate(std::unique_ptr<Impl> d);
    // The one way to wrap a filled Impl (platform-internal; Impl is opaque outside the layer).
    friend std::shared_ptr<const Certificate> makeCertificate(std::unique_ptr<Impl> d);
    std::unique_ptr<Impl> d_;
};

using CertificatePtr = std::shared_ptr<const Certificate>;

// Real certificates are a few kilobytes; a larger one is refused before anything expands its
// extensions, which for millions of packed entries costs gigabytes. A PEM block may not decode
// to more than this either.
inline constexpr qsizetype kMaxCertificateBytes = 1048576;

// True when the bytes are exactly one certificate to our reader, whatever their size: what
// Certificate::fromDer takes up to kMaxCertificateBytes. Nothing is copied (except to read a
// BER form) and the crypto library is not asked, so it is cheap enough to tell entries past a
// cap apart from junk.
bool isCertificate(const QByteArray& bytes);

// True exactly when the subject's signature verifies with the issuer's public key.
bool verifySignedBy(const Certificate& subject, const Certificate& issuer);

}  // namespace cert::platform
