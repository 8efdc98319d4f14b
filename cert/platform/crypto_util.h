#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Hashes, base64 and the PEM text of a certificate.
namespace cert::platform {

QByteArray sha1(const QByteArray& bytes);
QByteArray sha256(const QByteArray& bytes);

// Strict base64 over a collected PEM body (no white space inside); nullopt when malformed.
// An empty body decodes to an empty array.
std::optional<QByteArray> decodeBase64(const QByteArray& body);

// "-----BEGIN label-----", base64 in lines of 64, "-----END label-----", each line ended by LF.
QByteArray pemBlock(const char* label, const QByteArray& der);

// "-----BEGIN CERTIFICATE-----", base64 in lines of 64, "-----END CERTIFICATE-----", each line
// ended by LF. Empty for empty input.
QString certificatePemText(const QByteArray& der);

}  // namespace cert::platform
