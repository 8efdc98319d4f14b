#pragma once

#include "cert/bundle.h"
#include "cert/platform/certificate.h"

#include <QByteArray>
#include <QString>

// Turns one parsed certificate into its display-ready CertInfo. Names, times, algorithm OIDs,
// key length and fingerprints come from the platform certificate; every extension shown is
// decoded from its raw value with our own DER reader.
namespace cert {

// Fills info from the certificate; each missing or malformed part leaves its fields at their
// defaults. True when the certificate's encoding is not empty.
[[nodiscard]] bool decodeCertificate(const platform::Certificate& certificate, CertInfo* info);

// The X.500 string of an encoded Name; empty when the name cannot be read.
QString certNameToString(const QByteArray& encodedName);

// A digest of MD2, MD5 or SHA-1, an RSA key under 2048 bits or an EC key under 256 bits.
bool isWeakAlgorithm(const CertInfo& info);

// The decoders of single extension values, exposed so each rule can be checked on its own.
// Each takes the extnValue octets and fills only its own fields of info.
void decodeSubjectKeyId(const QByteArray& value, CertInfo* info);
void decodeAuthorityKeyId(const QByteArray& value, CertInfo* info);
void decodeKeyUsage(const QByteArray& value, CertInfo* info);
void decodeExtKeyUsage(const QByteArray& value, CertInfo* info);
void decodeSubjectAltNames(const QByteArray& value, CertInfo* info);
void decodeBasicConstraints(const QByteArray& value, CertInfo* info);
void decodeAuthorityInfoAccess(const QByteArray& value, CertInfo* info);

// Upper-case hex of big-endian serial octets with leading zero octets dropped (one kept).
QString formatSerial(const QByteArray& bigEndianOctets);

}  // namespace cert
