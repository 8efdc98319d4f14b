#pragma once

#include "cert/bundle.h"

#include <QByteArray>
#include <QString>

// Intake of certificate requests and revocation lists into a bundle's side objects. The
// viewer's verdicts never depend on them.
namespace cert {

// "CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST" or "X509 CRL".
bool isSideObjectLabel(const QString& label);

// Keeps a deep copy of the block's bytes under its kind, or counts it past the cap.
void addPemSideObject(SideObjects& side, const QString& label, const QByteArray& der);

// Keeps the bytes when they are exactly one DER request or CRL; false otherwise.
bool addDerSideObject(SideObjects& side, const QByteArray& bytes);

// For each request, the first of the bundle's unencrypted keys that belongs to it. Runs before
// analysis wipes the keys' bytes; does nothing without requests.
void matchRequestKeys(CertBundle& bundle);

}  // namespace cert
