#pragma once

#include "cert/platform/extension_oids.h"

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
using namespace platform::oid;
}  // namespace oid

}  // namespace cert
