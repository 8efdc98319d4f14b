#pragma once

#include <QString>
#include <QStringList>

// Display names of the OIDs Tessaly knows. Each lookup returns its input when the OID is unknown.
namespace cert {

QString publicKeyAlgorithmName(const QString& oid);
// The digest of a signature algorithm ("SHA-256"); the key algorithm is shown beside it.
QString signatureAlgorithmName(const QString& oid);
QString curveName(const QString& oid);
QString extKeyUsageName(const QString& oid);
// The nine key-usage bit names, bit 0 first.
QStringList keyUsageBitNames();

namespace oid {
inline constexpr char kSubjectKeyId[] = "2.5.29.14";
inline constexpr char kKeyUsage[] = "2.5.29.15";
inline constexpr char kSubjectAltName[] = "2.5.29.17";
inline constexpr char kBasicConstraints[] = "2.5.29.19";
inline constexpr char kAuthorityKeyId[] = "2.5.29.35";
inline constexpr char kExtKeyUsage[] = "2.5.29.37";
inline constexpr char kAuthorityInfoAccess[] = "1.3.6.1.5.5.7.1.1";
inline constexpr char kAccessOcsp[] = "1.3.6.1.5.5.7.48.1";
inline constexpr char kAccessCaIssuers[] = "1.3.6.1.5.5.7.48.2";
}  // namespace oid

}  // namespace cert
