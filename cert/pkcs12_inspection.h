#pragma once

#include "cert/der_reader.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The pre-flight look at a PKCS#12 container: structure, declared key-derivation cost and
// algorithms, read without a password. Nothing is decrypted and no MAC is verified, so a hostile
// container is refused before any expensive derivation starts.
namespace cert {

struct Pkcs12Inspection {
    bool wellFormed = false;
    quint64 totalIterations = 0;  // saturates at kPkcs12IterationCap + 1
    bool excessiveCost = false;
    bool unsupportedAlgorithm = false;
    QString error;               // "Corrupted PKCS#12" when not well formed, or why it was refused
    bool nestedTooDeep = false;  // refused for safe contents nested past kPkcs12MaxBagNesting
};

// Largest total of declared iteration counts a container may have and still be opened.
inline constexpr quint64 kPkcs12IterationCap = 2000000;

// Limits of the BER re-encoding.
inline constexpr int kBerMaxNesting = 64;
inline constexpr int kAlgorithmMaxDepth = 4;
// Safe-contents bags nested deeper than this are refused before any import: the importer reads
// no deeper either.
inline constexpr int kPkcs12MaxBagNesting = 28;

// Running total and findings of one walk.
struct Pkcs12Accumulator {
    quint64 totalIterations = 0;
    bool unsupportedAlgorithm = false;
    int countsAdded = 0;         // iteration counts read, the MAC's included
    quint64 macIterations = 0;   // the MAC's own count; 0 without MAC data
    bool nestedTooDeep = false;  // the walk stopped at safe contents nested too deep

    // Saturating add: the total never passes kPkcs12IterationCap + 1.
    void addIterations(quint64 count);
};

Pkcs12Inspection inspectPkcs12(const QByteArray& fileBytes);
// The same, handing out the container re-encoded with definite lengths (as the importer reads
// it) when it is well formed; the caller wipes it.
Pkcs12Inspection inspectPkcs12(const QByteArray& fileBytes, QByteArray* definiteForm);

// The accumulator of the same walk, for callers that need the MAC's share of the total;
// nullopt when the container is not well formed.
std::optional<Pkcs12Accumulator> pkcs12DeclaredCost(const QByteArray& fileBytes);
// The same over a container already re-encoded with definite lengths, read in place without
// another copy; nullopt for any other input.
std::optional<Pkcs12Accumulator> pkcs12DeclaredCostOfDefiniteForm(const QByteArray& bytes);

// Re-encodes one BER element so that every length is definite. Fails on malformed input, nesting
// deeper than kBerMaxNesting, output longer than 4 * size + 64, or bytes after the element.
[[nodiscard]] bool normalizeBer(const QByteArray& input, QByteArray* output);

// Inspects one AlgorithmIdentifier element of bytes (a password-based scheme or PBKDF2),
// adding its iteration count and noting algorithms outside the accepted tables. False means the
// structure is broken.
[[nodiscard]] bool inspectAlgorithm(const QByteArray& bytes, const DerItem& algorithmIdentifier,
                                    Pkcs12Accumulator& accumulator, int depth);

}  // namespace cert
