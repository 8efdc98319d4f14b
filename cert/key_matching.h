#pragma once

#include "cert/bundle.h"
#include "cert/platform/key_comparison.h"

#include <QByteArray>

// Whether a private key belongs to one of the bundle's certificates: the public values derived
// from the key are compared with each certificate's public key by the platform's one rule.
namespace cert {

// Matches every key entry in order, then wipes its der. Encrypted keys become Encrypted;
// container-bound keys keep their verdict.
void matchKeys(CertBundle& bundle);

// Sets match and matchedIndex of one key against the certificates in index order.
void matchKeyToCertificates(KeyEntry& key, const CertBundle& bundle);

// The complete SubjectPublicKeyInfo element of a certificate, or empty when unreadable.
QByteArray extractSubjectPublicKeyInfo(const QByteArray& certificateDer);

// Results of compareEcPoints.
inline constexpr int kPointsEqual = platform::kPointsEqual;
inline constexpr int kPointsDiffer = platform::kPointsDiffer;
inline constexpr int kPointUnreadable = platform::kPointUnreadable;

// Compares two encoded EC points, compressed, uncompressed or hybrid: 0 equal, 1 different,
// 2 either point unreadable.
inline int compareEcPoints(const QByteArray& keyPoint, const QByteArray& certificatePoint) {
    return platform::compareEcPoints(keyPoint, certificatePoint);
}

}  // namespace cert
