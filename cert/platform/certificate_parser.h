#pragma once

// Platform-internal: the structure of an X.509 certificate, read with our own DER reader into
// views of the certificate's bytes. Parsed to the level the decoders read and no further:
// extension values, key values and name values are checked for DER structure only. Never
// include this outside cert/platform/.

#include "cert/platform/der_input.h"

#include <QDateTime>

namespace cert::platform {

// A certificate's pieces; every view points into the bytes given to parseCertificate.
struct ParsedCertificate {
    der::Input tbsCertificate;         // the whole TBSCertificate element (what is signed)
    der::Input signatureAlgorithm;     // the whole outer AlgorithmIdentifier
    der::Input signatureValue;         // BIT STRING content, unused-bits octet first
    der::Input tbsSignatureAlgorithm;  // the whole AlgorithmIdentifier inside TBSCertificate
    der::Input serialNumber;           // INTEGER content
    der::Input issuer;                 // the whole issuer Name
    der::Input subject;                // the whole subject Name
    der::Element notBefore;            // UTCTime or GeneralizedTime
    der::Element notAfter;
    der::Input subjectPublicKeyInfo;  // the whole SubjectPublicKeyInfo
    der::Input publicKeyAlgorithm;    // OBJECT IDENTIFIER content
    bool hasPublicKeyParameters = false;
    der::Element publicKeyParameters;
    der::Input publicKey;  // BIT STRING content, unused-bits octet first
    bool hasExtensions = false;
    der::Input extensions;  // content of the Extensions SEQUENCE
};

// Certificate ::= SEQUENCE {
//     tbsCertificate TBSCertificate,
//     signatureAlgorithm AlgorithmIdentifier,
//     signatureValue BIT STRING }
// TBSCertificate ::= SEQUENCE {
//     version [0] EXPLICIT Version DEFAULT v1,
//     serialNumber CertificateSerialNumber (INTEGER),
//     signature AlgorithmIdentifier,
//     issuer Name,
//     validity Validity,
//     subject Name,
//     subjectPublicKeyInfo SubjectPublicKeyInfo,
//     issuerUniqueID [1] IMPLICIT UniqueIdentifier OPTIONAL,
//     subjectUniqueID [2] IMPLICIT UniqueIdentifier OPTIONAL,
//     extensions [3] EXPLICIT Extensions OPTIONAL }
// Validity ::= SEQUENCE { notBefore Time, notAfter Time }
// Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier,
//     subjectPublicKey BIT STRING }
// The certificate must span the input exactly; elements must come in this order with these
// tags, and every Name and extension must be well formed. The values of the version and of
// the serial number are not judged (real certificates carry padded and negative serials).
[[nodiscard]] bool parseCertificate(der::Input certificate, ParsedCertificate* out);

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
// `whole` is the complete element.
[[nodiscard]] bool parseAlgorithmIdentifier(der::Input whole, der::Input* algorithm,
                                            bool* hasParameters, der::Element* parameters);

// Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE,
//     extnValue OCTET STRING }
struct ParsedExtension {
    der::Input oid;
    bool critical = false;
    der::Input value;  // OCTET STRING content
};
// Extensions ::= SEQUENCE OF Extension, given as the SEQUENCE's content. visit (when not null)
// is called for each extension in order.
using ExtensionVisitor = void (*)(const ParsedExtension& extension, void* context);
[[nodiscard]] bool parseExtensions(der::Input content, ExtensionVisitor visit, void* context);

// UTCTime YYMMDDHHMM[SS] or GeneralizedTime YYYYMMDDHHMM[SS[.fff]], then Z or +HHMM/-HHMM.
// The instant in UTC with its milliseconds (finer fractions are cut off); invalid when the text
// cannot be read and for instants the platform's file time cannot hold: before 1601-01-01, its
// zero (1601-01-01 00:00:00 exactly) and after the end of year 9999.
QDateTime certificateTime(const der::Element& time);

// The key length the SubjectPublicKeyInfo states: RSA modulus bits, the named curve's size, 256
// for Ed25519 and 456 for Ed448; -1 when it takes the crypto library to tell.
int statedKeyBits(const ParsedCertificate& certificate);

}  // namespace cert::platform
