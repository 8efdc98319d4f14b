#pragma once

#include "cert/bundle.h"
#include "cert/platform/crl_object.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The display-ready fields of one certificate revocation list, and who signed it.
namespace cert {

// Revoked entries shown per list; the rest are counted.
inline constexpr int kMaxRevokedShown = 1000;

struct RevokedInfo {
    QString serial;  // as a certificate's serial is written
    QDateTime date;
    QString reason;  // "keyCompromise", ...; empty when the entry states none
};

enum class CrlSignature { Verified, NotVerified, NoIssuer };

struct CrlInfo {
    bool readable = false;
    QString issuer;
    QString issuerShort;
    QDateTime thisUpdate;
    QDateTime nextUpdate;  // invalid when absent
    QString number;        // upper-case hex; empty when absent
    bool isDelta = false;
    QString deltaBase;  // the base list's number of a delta list
    QString authorityKeyId;
    QString signatureAlgorithm;
    QList<RevokedInfo> revoked;  // at most kMaxRevokedShown
    qsizetype revokedCount = 0;
    CrlSignature signature = CrlSignature::NoIssuer;
    int issuerIndex = -1;  // the bundle's certificate that signed it
    bool issuerInTrustStore = false;
    bool expired = false;  // the next update is past
    platform::CrlPtr object;
};

// Describes the list and looks for its signer among the bundle's certificates, then in the
// trust store. now decides whether it has expired.
CrlInfo describeCrl(const QByteArray& der, const CertBundle& bundle, const QDateTime& now);
CrlInfo describeCrl(const platform::CrlPtr& crl, const CertBundle& bundle, const QDateTime& now);

// RFC 5280's name of a CRLReason code ("keyCompromise"); empty for none or an unknown code.
QString crlReasonName(int reason);

// Machine names of the signature states ("Verified", "NotVerified", "NoIssuer").
QString crlSignatureName(CrlSignature signature);

}  // namespace cert
