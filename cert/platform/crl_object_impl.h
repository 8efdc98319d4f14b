#pragma once

// Platform-internal: the library object behind a CrlObject, for the revocation checks. Never
// include this outside cert/platform/.

#include "cert/platform/crl_object.h"
#include "cert/platform/openssl_handles.h"

namespace cert::platform {

struct CrlObject::Impl {
    QByteArray encoded;
    CrlFields fields;
    X509CrlPtr crl;
};

// Library time as UTC; invalid for an unreadable time.
QDateTime timeOf(const ASN1_TIME* time);
// Dotted text of a library object identifier.
QString dottedOf(const ASN1_OBJECT* object);
// Big-endian magnitude of a library integer; empty when it cannot be read.
QByteArray magnitudeOf(const ASN1_INTEGER* integer);
// The extensions as encoded, deep copies.
QList<OwnedExtension> extensionsOf(const STACK_OF(X509_EXTENSION) * extensions);

}  // namespace cert::platform
