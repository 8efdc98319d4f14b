#pragma once

#include "cert/platform/certificate.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

// A certificate revocation list, parsed once by the crypto library from exactly the given
// bytes, and shared (read-only) by the report and the revocation checks.
namespace cert::platform {

// Reason codes as CRLReason encodes them; kNoReason when the entry states none.
inline constexpr int kNoReason = -1;

// One extension of a list or a request, holding its own copy of the value.
struct OwnedExtension {
    QString oid;
    bool critical = false;
    QByteArray value;  // the extnValue octets
};

struct RevokedEntry {
    QByteArray serialNumber;  // big-endian magnitude
    QDateTime revocationDate;
    int reason = kNoReason;
};

struct CrlFields {
    QByteArray issuerName;  // the encoded issuer Name
    QDateTime thisUpdate;
    QDateTime nextUpdate;  // invalid when the list states none
    QByteArray number;     // cRLNumber, big-endian; empty when absent
    bool isDelta = false;
    QByteArray deltaBase;  // the base CRL's number of a delta list
    QString signatureAlgorithmOid;
    QList<OwnedExtension> extensions;  // in encoded order
    QList<RevokedEntry> revoked;       // in encoded order, at most the cap given
    qsizetype revokedCount = 0;        // every entry, shown or not
};

class CrlObject {
public:
    // Null unless the bytes are exactly one DER CRL. At most maxEntries revoked entries are
    // copied into fields(); all of them still count in revocation checks.
    static std::shared_ptr<const CrlObject> fromDer(const QByteArray& der, int maxEntries);
    ~CrlObject();
    CrlObject(const CrlObject&) = delete;
    CrlObject& operator=(const CrlObject&) = delete;

    const QByteArray& encoded() const;
    const CrlFields& fields() const;
    // The list's signature verifies with the certificate's public key.
    bool signedBy(const Certificate& issuer) const;

    struct Impl;
    const Impl& impl() const { return *d_; }

private:
    explicit CrlObject(std::unique_ptr<Impl> d);
    std::unique_ptr<Impl> d_;
};

using CrlPtr = std::shared_ptr<const CrlObject>;

// True when the bytes are exactly one DER CRL (recognised by structure).
bool isDerCrl(const QByteArray& der);

}  // namespace cert::platform

namespace cert::platform {

// Who signed a revocation list, looked for among the given certificates (a file's) and then in
// the process-wide trust store, by the list's issuer name.
struct CrlIssuer {
    int fileIndex = -1;         // the file's certificate whose key verifies the list
    bool inTrustStore = false;  // a trusted certificate's key verifies it
    bool candidates = false;    // some certificate bears the issuer's name
    bool verified() const { return fileIndex >= 0 || inTrustStore; }
};

CrlIssuer findCrlIssuer(const CrlObject& crl, const QList<CertificatePtr>& file);

}  // namespace cert::platform
