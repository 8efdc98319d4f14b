#pragma once

#include "cert/bundle.h"

#include <QString>

// The issuer graph of one file: which certificates of the bundle issued which, proven by
// signature checks, and the structure verdicts read off that graph.
namespace cert {

// Limits of the issuer search.
inline constexpr int kMaxIssuerCandidates = 64;       // distinct candidates per certificate
inline constexpr int kMaxSignatureChecks = 64;        // signature checks per certificate
inline constexpr int kIssuerSearchWorkLimit = 20000;  // candidates plus checks per file

// Fills issuerIndices, childIndices, selfSigned, selfIssued and searchTruncated of every
// certificate, then classifies the structure.
void linkIssuers(CertBundle& bundle);

// Fills onCycle, chainStatus, leafIndices, selfSignedIndices and topIndices from the links.
void classifyStructure(CertBundle& bundle);

// White-space runs collapsed to single spaces, trimmed, every character case-folded.
QString normalizedName(const QString& name);

// True exactly when both certificates can be parsed and subject's signature verifies with
// issuer's public key.
bool verifySignedBy(const CertEntry& subject, const CertEntry& issuer);

}  // namespace cert
