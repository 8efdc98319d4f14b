#pragma once

#include "cert/bundle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The display-ready fields of one certificate signing request.
namespace cert {

struct RequestInfo {
    bool readable = false;  // false: the bytes are no request the library reads
    QString subject;
    QString subjectShort;
    QString publicKeyAlgorithm;
    QString curveName;
    int keyBits = 0;
    QString signatureAlgorithm;
    bool selfSignatureVerifies = false;
    // The requested extensions, decoded as a certificate's are (alternative names, key usage,
    // extended key usage, basic constraints); extensions lists every one.
    CertInfo requested;
    QStringList attributes;  // dotted OIDs
    int matchedKeyIndex = -1;
};

RequestInfo describeRequest(const QByteArray& der, int matchedKeyIndex);

}  // namespace cert
