/*
 * Decides for each private key which certificate, if any, carries its public half. The key is
 * parsed once into public values, then each certificate's public key element is cut out of its DER
 * and compared until one is the same. Key bytes are wiped as the pass goes on, so work that needs
 * them has to run before matchKeys.
 */
#include "cert/key_matching.h"

#include "cert/der_reader.h"
#include "cert/platform/key_comparison.h"
#include "cert/platform/secure_memory.h"
#include "cert/private_key.h"

namespace cert {

namespace {

constexpr quint8 kContext0 = 0xA0;
constexpr int kFieldsBeforePublicKey = 5;  // serial, signature, issuer, validity, subject

}  // namespace

// Certificate ::= SEQUENCE { tbsCertificate TBSCertificate, signatureAlgorithm, signature }
// TBSCertificate ::= SEQUENCE { version [0] EXPLICIT Version OPTIONAL, serialNumber,
//     signature, issuer, validity, subject, subjectPublicKeyInfo, ... }
QByteArray extractSubjectPublicKeyInfo(const QByteArray& certificateDer) {
    DerItem certificate;
    if (!readDerItem(certificateDer, 0, &certificate, nullptr) || certificate.tag != der::kSequence)
        return {};
    DerChildren top(certificateDer, certificate);
    DerItem tbs;
    if (!top.next(&tbs) || tbs.tag != der::kSequence)
        return {};
    DerChildren fields(certificateDer, tbs);
    DerItem item;
    if (!fields.next(&item))
        return {};
    // The version is optional: when it is absent, the first item read is already the serial number
    // and must not be skipped.
    if (item.tag == kContext0 && !fields.next(&item))
        return {};
    // Counting starts at 1 because item already holds the serial number; four more reads end on
    // the subject, so the read after the loop yields the public key.
    for (int i = 1; i < kFieldsBeforePublicKey; ++i) {
        if (!fields.next(&item))
            return {};
    }
    if (!fields.next(&item))
        return {};
    return derItemBytes(certificateDer, item);
}

void matchKeyToCertificates(KeyEntry& key, const CertBundle& bundle) {
    key.matchedIndex = -1;
    const ParsedPrivateKey parsed = parsePrivateKey(key.der);
    // With no certificates the loop below would end in Mismatch, though nothing had been compared.
    if (!parsed.usable || bundle.certificates.isEmpty()) {
        key.match = KeyMatch::NotVerified;
        return;
    }
    const platform::PublicKeyValues values =
        parsed.isRsa
            ? platform::PublicKeyValues::rsa(parsed.modulus, parsed.publicExponent)
            : platform::PublicKeyValues::ec(QString::fromLatin1(parsed.curveOid), parsed.ecPoint);
    bool inconclusive = false;  // a certificate the key could not be compared with
    for (const CertEntry& certificate : bundle.certificates) {
        const QByteArray spki = extractSubjectPublicKeyInfo(certificate.der);
        const platform::PublicKeyValues certificateValues = platform::publicKeyValuesOf(spki);
        if (certificateValues.kind == platform::PublicKeyValues::Kind::Unreadable)
            continue;
        switch (platform::comparePublicKeys(values, certificateValues)) {
            case platform::KeyComparison::Same:
                key.match = KeyMatch::Matches;
                key.matchedIndex = int(&certificate - bundle.certificates.constData());
                return;
            // The search goes on, as a later certificate may still match: Unknown then Same gives
            // Matches with index 1, Unknown then Different gives NotVerified.
            case platform::KeyComparison::Unknown:
                inconclusive = true;
                break;
            case platform::KeyComparison::Different:
                break;
        }
    }
    key.match = inconclusive ? KeyMatch::NotVerified : KeyMatch::Mismatch;
}

void matchKeys(CertBundle& bundle) {
    for (KeyEntry& key : bundle.keys) {
        if (key.encrypted) {
            key.match = KeyMatch::Encrypted;
        } else if (!key.containerBound) {
            matchKeyToCertificates(key, bundle);
        }
        // Encrypted keys are wiped too, without having been parsed; container-bound keys keep
        // their bytes.
        if (!key.containerBound)
            platform::wipe(key.der);
    }
}

}  // namespace cert
