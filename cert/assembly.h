#pragma once

#include "cert/bundle.h"

#include <QByteArray>
#include <QSet>
#include <QString>

// Fills an empty bundle from one file: a single DER certificate, a PKCS#7 store, or PEM text
// with any mix of certificates, PKCS#7 blocks and private keys. Enforces the bundle's caps and
// counts what it drops; analysis is not part of it.
namespace cert {

// Decodes the certificate into a new entry and appends it; the entry keeps the certificate.
bool addCertificateFromContext(CertBundle& bundle, const platform::CertificatePtr& certificate);

// Adds the certificate encoded in bytes. With digests, bytes whose SHA-256 (lower-case hex) is
// already in the set are skipped, and every digest tried is remembered, decodable or not.
bool addCertificateFromDer(CertBundle& bundle, const QByteArray& bytes, QSet<QString>* digests);

// Appends a key item, or counts it as not shown once the bundle holds its cap. The bytes of an
// unencrypted key are deep-copied into the entry; encrypted keys keep none.
void addKeyFromBlock(CertBundle& bundle, const QString& label, const QByteArray& bytes,
                     bool encrypted);

// Adds every certificate of the store once (by SHA-256, per store) up to the cap. False when the
// bundle then holds neither certificates nor keys. The keys an imported container's store binds
// are added by its import, which calls this first.
bool enumerateStore(CertBundle& bundle, const platform::CertStore& store);

// The three entry points, one per recognised format. On failure error receives the message.
bool assembleDer(CertBundle& bundle, const QByteArray& bytes, QString* error);
bool assemblePkcs7(CertBundle& bundle, StoreHandle store, QString* error);
bool assemblePem(CertBundle& bundle, const QByteArray& bytes, QString* error);

}  // namespace cert
