#pragma once

#include "tests/support/fixtures.h"

#include <QByteArray>
#include <QList>

// Certificates the crypto library's strict parser refuses but that are well formed: minted as
// usual, then taken apart, one field of the signed part replaced, and signed again.
namespace testsupport {

// The fields of a certificate's TBSCertificate in order, each a whole encoded element:
// version, serial, signature, issuer, validity, subject, public key info, extensions.
QList<QByteArray> tbsFields(const QByteArray& certificateDer);

enum TbsField {
    kTbsVersion = 0,
    kTbsSerial = 1,
    kTbsSignature = 2,
    kTbsIssuer = 3,
    kTbsValidity = 4,
    kTbsSubject = 5,
    kTbsPublicKeyInfo = 6,
    kTbsExtensions = 7
};

// A certificate over these TBSCertificate fields, signed by signer with the algorithm the
// signature field names (SHA-256 for RSA and EC keys, none for Ed25519).
QByteArray signedCertificate(const QList<QByteArray>& fields, const TestKey& signer);

// A certificate over exactly these TBSCertificate bytes (BER, say), signed by signer as above;
// signatureAlgorithm is the whole AlgorithmIdentifier element written after them.
QByteArray signedOver(const QByteArray& tbs, const QByteArray& signatureAlgorithm,
                      const TestKey& signer);

// A copy of the certificate with one field replaced, signed again by signer.
QByteArray withTbsField(const QByteArray& certificateDer, int field, const QByteArray& element,
                        const TestKey& signer);

// Name ::= SEQUENCE OF SET OF SEQUENCE { type, value }: one attribute per RDN, the value given
// as a whole element.
QByteArray nameWithValues(const QList<std::pair<QString, QByteArray>>& attributes);

// The element with every length, its own and those below it, in the four-octet long form
// (0x84 ...), as some encoders write them. Primitive content is kept as it is.
QByteArray withLongFormLengths(const QByteArray& element);

// Validity ::= SEQUENCE { notBefore Time, notAfter Time } from two encoded Time elements.
QByteArray validityOf(const QByteArray& notBefore, const QByteArray& notAfter);

}  // namespace testsupport
