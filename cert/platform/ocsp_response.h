#pragma once

#include "cert/platform/certificate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A stapled OCSP response read for one certificate: its status and whether the response's
// signature verifies with the certificate's issuer (or a responder the issuer delegated to).
namespace cert::platform {

enum class OcspState {
    Good,
    Revoked,
    Unknown,   // the responder does not know the certificate
    Unusable,  // not a successful response, not about this certificate, or no issuer to ask
};

struct OcspStatus {
    OcspState state = OcspState::Unusable;
    QString detail;  // why it is unusable; empty otherwise
    QDateTime thisUpdate;
    QDateTime nextUpdate;
    QDateTime revocationTime;
    int reason = -1;
    bool signatureVerifies = false;
};

OcspStatus readOcspResponse(const QByteArray& der, const Certificate& subject,
                            const Certificate* issuer);

}  // namespace cert::platform
