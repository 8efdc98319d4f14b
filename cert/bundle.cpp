/*
 * Turns a bundle's state into what is reported about it: enumeration names for scripts, display
 * names, notes on what was left out, and the index of the certificate to summarise. These
 * functions only read, so the notes and the choice are only as complete as the counters, leaf
 * indices and cycle flags already filled in. The destructor is the one place here that changes a
 * bundle.
 */
#include "cert/bundle.h"

#include "cert/platform/secure_memory.h"

namespace cert {

// A QByteArray frees its buffer without clearing it, so the wipe has to run here, while the key
// entries still exist; members are destroyed only after this body.
CertBundle::~CertBundle() {
    for (KeyEntry& key : keys)
        platform::wipe(key.der);
    pkcs7Store.reset();
    chainStore.reset();
}

// Without a default case a compiler can warn when a new enumerator is missing here; a value
// outside the enumeration, such as one cast from a number, ends at the null string.
QString sourceKindName(SourceKind kind) {
    switch (kind) {
        case SourceKind::Pem:
            return QStringLiteral("Pem");
        case SourceKind::Der:
            return QStringLiteral("Der");
        case SourceKind::Pkcs7:
            return QStringLiteral("Pkcs7");
        case SourceKind::Pkcs12:
            return QStringLiteral("Pkcs12");
        case SourceKind::OtherText:
            return QStringLiteral("OtherText");
        case SourceKind::OtherBinary:
            return QStringLiteral("OtherBinary");
    }
    return {};
}

QString chainStatusName(ChainStatus status) {
    switch (status) {
        case ChainStatus::Complete:
            return QStringLiteral("Complete");
        case ChainStatus::MissingIntermediate:
            return QStringLiteral("MissingIntermediate");
        case ChainStatus::SelfSigned:
            return QStringLiteral("SelfSigned");
        case ChainStatus::Orphan:
            return QStringLiteral("Orphan");
        case ChainStatus::Indeterminate:
            return QStringLiteral("Indeterminate");
    }
    return {};
}

QString trustStatusName(TrustStatus status) {
    switch (status) {
        case TrustStatus::TrustedRoot:
            return QStringLiteral("TrustedRoot");
        case TrustStatus::UntrustedRoot:
            return QStringLiteral("UntrustedRoot");
        case TrustStatus::Unverified:
            return QStringLiteral("Unverified");
    }
    return {};
}

QString keyMatchName(KeyMatch match) {
    switch (match) {
        case KeyMatch::None:
            return QStringLiteral("None");
        case KeyMatch::Matches:
            return QStringLiteral("Matches");
        case KeyMatch::Mismatch:
            return QStringLiteral("Mismatch");
        case KeyMatch::NotVerified:
            return QStringLiteral("NotVerified");
        case KeyMatch::Encrypted:
            return QStringLiteral("Encrypted");
    }
    return {};
}

// Wording here can change without touching what scripts compare, which comes from chainStatusName:
// "Missing intermediate" here is "MissingIntermediate" there.
QString chainStatusText(ChainStatus status) {
    switch (status) {
        case ChainStatus::Complete:
            return QStringLiteral("Complete");
        case ChainStatus::MissingIntermediate:
            return QStringLiteral("Missing intermediate");
        case ChainStatus::SelfSigned:
            return QStringLiteral("Self-signed");
        case ChainStatus::Orphan:
            return QStringLiteral("Orphan");
        case ChainStatus::Indeterminate:
            return QStringLiteral("Indeterminate");
    }
    return {};
}

QString trustStatusText(TrustStatus status) {
    switch (status) {
        case TrustStatus::TrustedRoot:
            return QStringLiteral("Trusted root");
        case TrustStatus::UntrustedRoot:
            return QStringLiteral("Untrusted root");
        case TrustStatus::Unverified:
            return QStringLiteral("Unverified");
    }
    return {};
}

namespace {

// "1 key not shown", "2 keys not shown".
QString countNote(qint64 count, const char* one, const char* many) {
    // Only a count of exactly 1 takes the singular; both templates need a %1, or the number is
    // lost.
    return QString::fromLatin1(count == 1 ? one : many).arg(count);
}

}  // namespace

// Each counter adds at most one note and a counter at zero adds none, so a bundle with nothing to
// report gives an empty list.
QStringList bundleNotes(const CertBundle& bundle) {
    QStringList notes;
    if (bundle.certificatesNotShown > 0)
        notes << countNote(bundle.certificatesNotShown, "%1 certificate not shown",
                           "%1 certificates not shown");
    if (bundle.certificatesUnreadable > 0)
        notes << countNote(bundle.certificatesUnreadable, "%1 certificate could not be read",
                           "%1 certificates could not be read");
    if (bundle.oversizedBlocksSkipped > 0)
        notes << countNote(bundle.oversizedBlocksSkipped, "%1 oversized block skipped",
                           "%1 oversized blocks skipped");
    if (bundle.pkcs7TrailingBytes > 0)
        notes << countNote(bundle.pkcs7TrailingBytes,
                           "%1 trailing byte after the PKCS#7 content ignored",
                           "%1 trailing bytes after the PKCS#7 content ignored");
    if (bundle.keysNotShown > 0)
        notes << countNote(bundle.keysNotShown, "%1 key not shown", "%1 keys not shown");
    if (bundle.uncheckedKeys > 0)
        notes << countNote(bundle.uncheckedKeys,
                           "%1 certificate key not used to check signatures (RSA public exponent "
                           "over 64 bits)",
                           "%1 certificate keys not used to check signatures (RSA public exponent "
                           "over 64 bits)");
    return notes;
}

// Not being a CA outweighs all else: a bare non-CA leaf on a cycle scores 8, while a CA with basic
// constraints, a key usage and no cycle reaches only 2 + 2 + 1 = 5. The smaller points rank leaves
// of the same kind.
int pickSummaryCertificate(const CertBundle& bundle) {
    int best = -1;
    int bestScore = -1;
    for (int index : bundle.leafIndices) {
        if (index < 0 || index >= bundle.certificates.size())
            continue;
        const CertEntry& entry = bundle.certificates.at(index);
        int score = entry.isCa ? 0 : 8;
        if (!entry.basicConstraints.isEmpty())
            score += 2;
        if (!entry.extKeyUsage.isEmpty() || !entry.keyUsage.isEmpty())
            score += 2;
        if (!entry.onCycle)
            score += 1;
        // Strictly greater, so the earliest leaf wins a tie; starting from -1 lets even a CA that
        // scores 0 be chosen.
        if (score > bestScore) {
            best = index;
            bestScore = score;
        }
    }
    return best;
}

}  // namespace cert
