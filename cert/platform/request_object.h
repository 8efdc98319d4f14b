#pragma once

#include "cert/platform/certificate.h"
#include "cert/platform/crl_object.h"
#include "cert/platform/key_object.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A certificate signing request (PKCS#10), parsed by the crypto library from exactly the given
// bytes.
namespace cert::platform {

struct RequestFields {
    QByteArray subjectName;  // the encoded subject Name
    QString publicKeyAlgorithmOid;
    QString curveOid;  // the named curve of an EC key; empty otherwise
    int publicKeyBits = 0;
    QString signatureAlgorithmOid;
    QList<OwnedExtension> extensions;  // the requested extensions, in encoded order
    QStringList attributeOids;         // every attribute, the extension request included
    bool selfSignatureVerifies = false;
};

class RequestObject {
public:
    // Null unless the bytes are exactly one DER request.
    static std::shared_ptr<const RequestObject> fromDer(const QByteArray& der);
    ~RequestObject();
    RequestObject(const RequestObject&) = delete;
    RequestObject& operator=(const RequestObject&) = delete;

    const RequestFields& fields() const;
    // How the public half of the private key (PKCS#8, PKCS#1, SEC1 or DSA DER) compares with
    // the requested key.
    KeyComparison compareWithPrivateKey(const QByteArray& privateKeyDer) const;

    struct Impl;

private:
    explicit RequestObject(std::unique_ptr<Impl> d);
    std::unique_ptr<Impl> d_;
};

using RequestPtr = std::shared_ptr<const RequestObject>;

bool isDerRequest(const QByteArray& der);

}  // namespace cert::platform
