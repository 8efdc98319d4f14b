/*
 * Reads the ASN.1 structure of a PKCS#12 container without a password, adding up the iteration
 * counts it declares and noting algorithms outside fixed tables. inspectPkcs12 and
 * pkcs12DeclaredCost first have normalizeBer re-encode the input and then run inspectPfx on the
 * copy, while pkcs12DeclaredCostOfDefiniteForm runs inspectPfx on the caller's bytes directly.
 * From there control goes down through MAC data, authenticated safe and bags to inspectAlgorithm,
 * with one Pkcs12Accumulator passed by reference to gather the findings. A false return means the
 * walk stops and the container is refused, whereas an unlisted algorithm just sets a flag and the
 * walk goes on. Each DerItem belongs to the byte array it was read from, so the same array has to
 * be passed along with it.
 */
#include "cert/pkcs12_inspection.h"

#include "cert/platform/der_input.h"
#include "cert/platform/secure_memory.h"

#include <QLatin1StringView>

#include <array>
#include <cstring>
#include <vector>

namespace cert {

namespace {

const QString kCorrupted = QStringLiteral("Corrupted PKCS#12");

constexpr auto kOidData = QLatin1StringView("1.2.840.113549.1.7.1");
constexpr auto kOidEncryptedData = QLatin1StringView("1.2.840.113549.1.7.6");
constexpr auto kOidShroudedKeyBag = QLatin1StringView("1.2.840.113549.1.12.10.1.2");
constexpr auto kOidSafeContentsBag = QLatin1StringView("1.2.840.113549.1.12.10.1.6");
constexpr auto kOidPbes2 = QLatin1StringView("1.2.840.113549.1.5.13");
constexpr auto kOidPbkdf2 = QLatin1StringView("1.2.840.113549.1.5.12");

// Whole tag bytes, not tag numbers: 0xA0 is the context class (0x80) plus the constructed bit
// (0x20) plus number 0.
constexpr quint8 kContextZero = 0xA0;
// The same [0] without the constructed bit, as an implicitly tagged OCTET STRING has it in
// primitive form.
constexpr quint8 kImplicitPrimitiveZero = 0x80;

// PKCS#12 PBE and PBES1 schemes: parameters are a salt and an iteration count.
constexpr std::array kSaltCountSchemes{
    QLatin1StringView("1.2.840.113549.1.12.1.1"), QLatin1StringView("1.2.840.113549.1.12.1.2"),
    QLatin1StringView("1.2.840.113549.1.12.1.3"), QLatin1StringView("1.2.840.113549.1.12.1.4"),
    QLatin1StringView("1.2.840.113549.1.12.1.5"), QLatin1StringView("1.2.840.113549.1.12.1.6"),
    QLatin1StringView("1.2.840.113549.1.5.3"),    QLatin1StringView("1.2.840.113549.1.5.6"),
    QLatin1StringView("1.2.840.113549.1.5.10"),   QLatin1StringView("1.2.840.113549.1.5.11"),
};

// Checked against the encryption scheme of PBES2. A cipher outside this list sets
// unsupportedAlgorithm but leaves the container well formed.
constexpr std::array kPbes2Ciphers{
    QLatin1StringView("2.16.840.1.101.3.4.1.2"),
    QLatin1StringView("2.16.840.1.101.3.4.1.22"),
    QLatin1StringView("2.16.840.1.101.3.4.1.42"),
    QLatin1StringView("1.2.840.113549.3.7"),
    QLatin1StringView("1.2.840.113549.3.2"),
    QLatin1StringView("1.2.840.113549.3.4"),
    QLatin1StringView("1.3.14.3.2.7"),
};

// Consulted when a PBKDF2 parameter block names its prf; a block that leaves it out uses the
// standard's default and is not checked here.
constexpr std::array kPbkdf2Prfs{
    QLatin1StringView("1.2.840.113549.2.7"),  QLatin1StringView("1.2.840.113549.2.8"),
    QLatin1StringView("1.2.840.113549.2.9"),  QLatin1StringView("1.2.840.113549.2.10"),
    QLatin1StringView("1.2.840.113549.2.11"),
};

constexpr std::array kMacDigests{
    QLatin1StringView("1.3.14.3.2.26"),          QLatin1StringView("2.16.840.1.101.3.4.2.1"),
    QLatin1StringView("2.16.840.1.101.3.4.2.2"), QLatin1StringView("2.16.840.1.101.3.4.2.3"),
    QLatin1StringView("2.16.840.1.101.3.4.2.4"), QLatin1StringView("1.2.840.113549.2.5"),
};

// An empty oid equals no entry, so an identifier that could not be read counts as outside the
// table unless the caller tests for empty first.
template <std::size_t N>
bool inTable(const std::array<QLatin1StringView, N>& table, const QString& oid) {
    for (const auto& entry : table) {
        if (oid == entry)
            return true;
    }
    return false;
}

QString dottedOid(const DerItem& item) {
    if (item.tag != der::kOid)
        return {};
    // A container repeats the same few identifiers in every bag; the last ones converted are
    // kept so that a walk over many bags does not convert each of them again.
    struct Converted {
        // Null marks a slot that was never filled.
        QByteArray encoded;
        QString dotted;
    };
    constexpr std::size_t kKept = 8;
    // One cache per thread, so no lock is needed. It outlives the walk and holds nothing but
    // algorithm and type identifiers.
    thread_local std::array<Converted, kKept> kept;
    thread_local std::size_t next = 0;
    // A length below zero is taken as zero, so the view never gets a negative size.
    const QByteArrayView encoded(item.content, item.length > 0 ? item.length : 0);
    for (const Converted& entry : kept) {
        // An unused slot would compare equal to an empty encoding, so it is ruled out before the
        // bytes are compared.
        if (!entry.encoded.isNull() && QByteArrayView(entry.encoded) == encoded)
            return entry.dotted;
    }
    const QString dotted = oidToDotted(item.content, item.length);
    if (dotted.isEmpty())
        return dotted;  // unreadable or too long: nothing worth keeping
    // Slots are replaced in the order they were filled, and a hit does not move an entry: after
    // slot 7, next becomes (7 + 1) % 8 = 0 and the oldest conversion is overwritten.
    kept[next] = {encoded.toByteArray(), dotted};
    next = (next + 1) % kKept;
    return dotted;
}

// The OID that starts an AlgorithmIdentifier, or empty when it cannot be read.
QString leadingOid(const QByteArray& bytes, const DerItem& sequence) {
    // Both callers in inspectAlgorithm look a name up in their table only when this returns one,
    // so an empty result sets no flag there.
    if (sequence.tag != der::kSequence)
        return {};
    DerChildren children(bytes, sequence);
    DerItem oid;
    if (!children.next(&oid))
        return {};
    return dottedOid(oid);
}

// ---- The container walk -------------------------------------------------------------------

// [0] { OCTET STRING { SEQUENCE } } or [0] { SEQUENCE }: the SEQUENCE.
bool unwrapExplicitZero(const QByteArray& b, const DerItem& wrapper, DerItem* result) {
    if (wrapper.tag != kContextZero)
        return false;
    DerChildren children(b, wrapper);
    DerItem inner;
    if (!children.next(&inner))
        return false;
    DerItem extra;
    // next() returns false at the end and also at a child it cannot read; atEnd() tells the two
    // apart. The same pair of checks closes the other sequences of this walk.
    if (children.next(&extra) || !children.atEnd())
        return false;
    if (inner.tag == der::kSequence) {
        *result = inner;
        return true;
    }
    if (inner.tag != der::kOctetString)
        return false;
    // The content of an OCTET STRING is plain bytes to the reader, so the SEQUENCE inside is read
    // afresh from the offset where that content starts.
    const qsizetype start = derContentOffset(b, inner);
    qsizetype next = 0;
    DerItem sequence;
    // The SEQUENCE must fill the string exactly. With content starting at offset 40 and 100 bytes
    // long, next has to be 140; bytes left over inside the string fail the container.
    if (!readDerItem(b, start, &sequence, &next) || next != start + inner.length ||
        sequence.tag != der::kSequence)
        return false;
    *result = sequence;
    return true;
}

// SafeContents ::= SEQUENCE OF SafeBag
// SafeBag ::= SEQUENCE { bagId OID, bagValue [0] EXPLICIT ANY, bagAttributes SET OPTIONAL }
// For a shrouded key bag: EncryptedPrivateKeyInfo ::= SEQUENCE { AlgorithmIdentifier, OCTET }
// For a safe-contents bag: [0] { SafeContents }, walked like the outer one; the importer
// decrypts the keys it holds, so their cost counts too.
bool inspectSafeContents(const QByteArray& b, const DerItem& safeContents, Pkcs12Accumulator& acc,
                         int depth) {
    // The outer contents are depth 0 and each safe-contents bag adds one, so depth 28 is still
    // walked and 29 is refused. This also bounds the recursion. The flag is what lets
    // inspectPkcs12 report the nesting instead of damage, since both come back as false.
    if (depth > kPkcs12MaxBagNesting) {
        acc.nestedTooDeep = true;
        return false;
    }
    DerChildren bags(b, safeContents);
    DerItem bag;
    while (bags.next(&bag)) {
        if (bag.tag != der::kSequence)
            return false;
        DerChildren fields(b, bag);
        DerItem bagId;
        DerItem bagValue;
        // Just the identifier and the value are read; attributes that may follow them play no part
        // in the cost.
        if (!fields.next(&bagId) || bagId.tag != der::kOid || !fields.next(&bagValue) ||
            bagValue.tag != kContextZero)
            return false;
        const QString type = dottedOid(bagId);
        if (type == kOidSafeContentsBag) {
            DerChildren valueChildren(b, bagValue);
            DerItem nestedContents;
            DerItem extra;
            // The nested contents must be the sole child of the value. A refusal deeper down
            // passes through here at every level, with nestedTooDeep already set in the shared
            // accumulator.
            if (!valueChildren.next(&nestedContents) || nestedContents.tag != der::kSequence ||
                valueChildren.next(&extra) || !valueChildren.atEnd() ||
                !inspectSafeContents(b, nestedContents, acc, depth + 1))
                return false;
            continue;
        }
        // Bags of other types are passed over without a look at their value, as the walk counts no
        // derivation for them.
        if (type != kOidShroudedKeyBag)
            continue;
        DerChildren valueChildren(b, bagValue);
        DerItem encryptedKey;
        if (!valueChildren.next(&encryptedKey) || encryptedKey.tag != der::kSequence)
            return false;
        DerChildren keyFields(b, encryptedKey);
        DerItem algorithm;
        if (!keyFields.next(&algorithm) || algorithm.tag != der::kSequence)
            return false;
        // Every shrouded key has its own derivation, so each one adds its count: three keys at
        // 2048 iterations add 6144. The depth restarts at 0 because it measures nesting of
        // algorithms, not of bags.
        if (!inspectAlgorithm(b, algorithm, acc, 0))
            return false;
    }
    // The loop also stops at a bag that cannot be read; that case must fail, or the costs behind
    // it would go uncounted.
    return bags.atEnd();
}

// EncryptedData ::= SEQUENCE { version INTEGER, EncryptedContentInfo, ... }
// EncryptedContentInfo ::= SEQUENCE { contentType OID, AlgorithmIdentifier,
//                                     encryptedContent [0] IMPLICIT OCTET STRING OPTIONAL }
bool inspectEncryptedData(const QByteArray& b, const DerItem& encryptedData,
                          Pkcs12Accumulator& acc) {
    DerChildren fields(b, encryptedData);
    DerItem version;
    DerItem info;
    if (!fields.next(&version) || version.tag != der::kInteger || !fields.next(&info) ||
        info.tag != der::kSequence)
        return false;
    DerChildren infoFields(b, info);
    DerItem contentType;
    DerItem algorithm;
    if (!infoFields.next(&contentType) || contentType.tag != der::kOid ||
        !infoFields.next(&algorithm) || algorithm.tag != der::kSequence)
        return false;
    DerItem content;
    // The encrypted content is optional and is checked for its tag alone. Bags inside it stay
    // unread, so this structure adds the count of its outer algorithm and nothing for keys within.
    if (infoFields.next(&content)) {
        // Both the primitive and the constructed form of the implicit [0] are accepted.
        if (content.tag != kImplicitPrimitiveZero && content.tag != kContextZero)
            return false;
        DerItem extra;
        if (infoFields.next(&extra))
            return false;
    }
    if (!infoFields.atEnd())
        return false;
    return inspectAlgorithm(b, algorithm, acc, 0);
}

// AuthenticatedSafe ::= SEQUENCE OF ContentInfo
// ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT ANY }
bool inspectAuthenticatedSafe(const QByteArray& b, const DerItem& authSafe,
                              Pkcs12Accumulator& acc) {
    DerChildren contents(b, authSafe);
    DerItem info;
    while (contents.next(&info)) {
        if (info.tag != der::kSequence)
            return false;
        DerChildren fields(b, info);
        DerItem type;
        DerItem wrapper;
        DerItem extra;
        if (!fields.next(&type) || type.tag != der::kOid || !fields.next(&wrapper) ||
            wrapper.tag != kContextZero || fields.next(&extra) || !fields.atEnd())
            return false;
        const QString oid = dottedOid(type);
        DerItem inner;
        // Plain data holds bags that can be walked at once, while encrypted data offers just its
        // algorithm. Any other content type passes once its outer form has been checked, and adds
        // nothing.
        if (oid == kOidData) {
            if (!unwrapExplicitZero(b, wrapper, &inner) || !inspectSafeContents(b, inner, acc, 0))
                return false;
        } else if (oid == kOidEncryptedData) {
            if (!unwrapExplicitZero(b, wrapper, &inner) || !inspectEncryptedData(b, inner, acc))
                return false;
        }
    }
    return contents.atEnd();
}

// MacData ::= SEQUENCE { mac DigestInfo, macSalt OCTET STRING, iterations INTEGER DEFAULT 1 }
// DigestInfo ::= SEQUENCE { AlgorithmIdentifier, digest OCTET STRING }
bool inspectMacData(const QByteArray& b, const DerItem& macData, Pkcs12Accumulator& acc,
                    quint64* iterations) {
    // The count is handed back through iterations instead of being added here; inspectPfx adds it
    // after the rest of the walk has succeeded. The accumulator receives at most the unsupported
    // flag.
    DerChildren fields(b, macData);
    DerItem digestInfo;
    if (!fields.next(&digestInfo) || digestInfo.tag != der::kSequence)
        return false;
    {
        DerChildren parts(b, digestInfo);
        DerItem algorithm;
        DerItem digest;
        DerItem extra;
        if (!parts.next(&algorithm) || algorithm.tag != der::kSequence || !parts.next(&digest) ||
            digest.tag != der::kOctetString || parts.next(&extra) || !parts.atEnd())
            return false;
        DerChildren algorithmParts(b, algorithm);
        DerItem oid;
        DerItem parameters;
        if (!algorithmParts.next(&oid) || oid.tag != der::kOid)
            return false;
        // Parameters may be absent or present, but a third element is refused.
        if (algorithmParts.next(&parameters) && algorithmParts.next(&extra))
            return false;
        if (!algorithmParts.atEnd())
            return false;
        // An identifier that cannot be converted arrives here as an empty string and is therefore
        // reported as unsupported too.
        if (!inTable(kMacDigests, dottedOid(oid)))
            acc.unsupportedAlgorithm = true;
    }
    DerItem salt;
    if (!fields.next(&salt) || salt.tag != der::kOctetString)
        return false;
    *iterations = 1;
    DerItem count;
    // Without this field the default of 1 stands, so such a MAC still adds one iteration to the
    // total.
    if (fields.next(&count)) {
        if (count.tag != der::kInteger || !derUnsignedInteger(count, iterations))
            return false;
        DerItem extra;
        if (fields.next(&extra))
            return false;
    }
    return fields.atEnd();
}

// PFX ::= SEQUENCE { version INTEGER (3), authSafe ContentInfo, macData MacData OPTIONAL }
bool inspectPfx(const QByteArray& b, Pkcs12Accumulator& acc) {
    DerItem pfx;
    qsizetype end = 0;
    // The outer element must span the whole array; trailing bytes make the container malformed.
    if (!readDerItem(b, 0, &pfx, &end) || end != b.size() || pfx.tag != der::kSequence)
        return false;
    DerChildren fields(b, pfx);
    DerItem version;
    DerItem authSafe;
    quint64 versionValue = 0;
    if (!fields.next(&version) || version.tag != der::kInteger ||
        !derUnsignedInteger(version, &versionValue) || versionValue != 3 ||
        !fields.next(&authSafe) || authSafe.tag != der::kSequence)
        return false;

    // Stays 0 when there is no MAC data, which is how callers can tell that case from a MAC with
    // the default count of 1.
    quint64 macIterations = 0;
    DerItem macData;
    if (fields.next(&macData)) {
        // Comparing end offsets proves that the MAC data is the last field, so no further next()
        // or atEnd() is needed on this path.
        if (macData.tag != der::kSequence || derEndOffset(b, macData) != derEndOffset(b, pfx))
            return false;
        if (!inspectMacData(b, macData, acc, &macIterations))
            return false;
    } else if (!fields.atEnd()) {
        // No third field was returned, yet the end was not reached: something unreadable follows
        // the authenticated safe.
        return false;
    }

    DerChildren infoFields(b, authSafe);
    DerItem type;
    DerItem wrapper;
    DerItem extra;
    // The outer content type has to be plain data. A container protected by a signature instead of
    // a password MAC, which the standard also allows, fails here.
    if (!infoFields.next(&type) || type.tag != der::kOid || dottedOid(type) != kOidData ||
        !infoFields.next(&wrapper) || wrapper.tag != kContextZero || infoFields.next(&extra) ||
        !infoFields.atEnd())
        return false;
    DerItem safes;
    if (!unwrapExplicitZero(b, wrapper, &safes) || !inspectAuthenticatedSafe(b, safes, acc))
        return false;
    // The total saturates, but macIterations keeps the declared value as read, so it can be larger
    // than totalIterations.
    acc.addIterations(macIterations);
    acc.macIterations = macIterations;
    return true;
}

// The whole walk: false when the container is not well formed.
// definiteForm, when given, receives the re-encoded copy of a container that was read whole.
bool walkPkcs12(const QByteArray& fileBytes, Pkcs12Accumulator& acc,
                QByteArray* definiteForm = nullptr) {
    // The re-encoded copy holds container bytes: wiped when it goes, unless handed out.
    platform::SecureBytes normalized;
    // The order matters: inspectPfx expects definite lengths, and every item it reads refers to
    // the re-encoded copy, not to fileBytes.
    if (!normalizeBer(fileBytes, &normalized.bytes()) || !inspectPfx(normalized.bytes(), acc))
        return false;
    // Swapping hands over the buffer without making a second copy, and whatever definiteForm held
    // before is wiped with normalized. When the walk fails, definiteForm is left untouched.
    if (definiteForm)
        std::swap(*definiteForm, normalized.bytes());
    return true;
}

}  // namespace

void Pkcs12Accumulator::addIterations(quint64 count) {
    ++countsAdded;
    // One past the cap is enough to mean too expensive, and it keeps the total small however many
    // counts follow.
    constexpr quint64 kSaturated = kPkcs12IterationCap + 1;
    // The count is compared with the room left, because adding first could wrap around for a huge
    // declared value. With a total of 1999000 the room is 1001: a count of 1000 gives 2000000,
    // which is still within the cap, while 1001 or more gives 2000001. Once saturated, the first
    // test fails and the total stays there.
    if (totalIterations < kSaturated && count < kSaturated - totalIterations)
        totalIterations += count;
    else
        totalIterations = kSaturated;
}

bool normalizeBer(const QByteArray& input, QByteArray* output) {
    // The depth limit is enforced inside toDer; this stops the build if the limit promised in the
    // header no longer agrees with it.
    static_assert(kBerMaxNesting == platform::der::kMaxDepth);
    return platform::der::toDer(platform::der::Input(input), output);
}

// AlgorithmIdentifier ::= SEQUENCE { algorithm OID, parameters ANY }
// PBES2-params ::= SEQUENCE { keyDerivationFunc AlgorithmIdentifier,
//                             encryptionScheme AlgorithmIdentifier }
// PBKDF2-params ::= SEQUENCE { salt, iterationCount INTEGER, keyLength INTEGER OPTIONAL,
//                              prf AlgorithmIdentifier DEFAULT hmacWithSHA1 }
// pkcs-12PbeParams / PBEParameter ::= SEQUENCE { salt OCTET STRING, iterations INTEGER }
bool inspectAlgorithm(const QByteArray& bytes, const DerItem& algorithmIdentifier,
                      Pkcs12Accumulator& accumulator, int depth) {
    // PBES2 calls this function again for its key derivation, which could itself name PBES2.
    // Depths 0 to 4 are accepted and the next level is refused, so a crafted chain cannot recurse
    // without bound.
    if (depth > kAlgorithmMaxDepth || algorithmIdentifier.tag != der::kSequence)
        return false;
    DerChildren fields(bytes, algorithmIdentifier);
    DerItem oidItem;
    if (!fields.next(&oidItem) || oidItem.tag != der::kOid)
        return false;
    const QString oid = dottedOid(oidItem);
    const bool pbes2 = oid == kOidPbes2;
    const bool pbkdf2 = oid == kOidPbkdf2;
    const bool saltCount = inTable(kSaltCountSchemes, oid);
    // The layout of an unlisted algorithm's parameters is unknown, so they are not read and no
    // count is added. Returning true lets the walk go on and find the costs and structural errors
    // of the remaining parts.
    if (!pbes2 && !pbkdf2 && !saltCount) {
        accumulator.unsupportedAlgorithm = true;
        return true;
    }
    DerItem parameters;
    if (!fields.next(&parameters) || parameters.tag != der::kSequence)
        return false;

    DerChildren params(bytes, parameters);
    if (pbes2) {
        DerItem kdf;
        DerItem scheme;
        DerItem extra;
        // Exactly two elements, in this order: the key derivation, then the cipher.
        if (!params.next(&kdf) || kdf.tag != der::kSequence || !params.next(&scheme) ||
            scheme.tag != der::kSequence || params.next(&extra) || !params.atEnd())
            return false;
        const QString cipher = leadingOid(bytes, scheme);
        if (!cipher.isEmpty() && !inTable(kPbes2Ciphers, cipher))
            accumulator.unsupportedAlgorithm = true;
        // The iteration count sits in the key derivation, so the cost is added by the nested call,
        // normally through the PBKDF2 branch below.
        return inspectAlgorithm(bytes, kdf, accumulator, depth + 1);
    }

    if (pbkdf2) {
        if (parameters.length == 0)
            return false;
        bool countFound = false;
        DerItem element;
        // Fields are told apart by position and tag, since two of them are optional. Position 0 is
        // the salt, taken in any form. For { salt, 2048, 32, prf }, position 1 adds 2048, the key
        // length at position 2 matches no branch and is passed over, and the SEQUENCE at position
        // 3 is the prf. Without a key length the prf is at position 2.
        for (int position = 0; params.next(&element); ++position) {
            if (position == 1 && element.tag == der::kInteger) {
                quint64 count = 0;
                if (!derUnsignedInteger(element, &count))
                    return false;
                accumulator.addIterations(count);
                countFound = true;
            } else if ((position == 2 || position == 3) && element.tag == der::kSequence) {
                const QString prf = leadingOid(bytes, element);
                if (!prf.isEmpty() && !inTable(kPbkdf2Prfs, prf))
                    accumulator.unsupportedAlgorithm = true;
                DerItem extra;
                // The prf must come last. If something unreadable follows it, next() returns false
                // here and the atEnd() test after the loop catches it.
                if (params.next(&extra))
                    return false;
                break;
            }
        }
        // A block without an iteration count is refused, because its cost could not be told.
        return params.atEnd() && countFound;
    }

    // The schemes that remain share one layout, a salt and then the count, so a single reader
    // serves the whole kSaltCountSchemes table.
    DerItem salt;
    DerItem count;
    if (!params.next(&salt) || salt.tag != der::kOctetString || !params.next(&count) ||
        count.tag != der::kInteger)
        return false;
    quint64 iterations = 0;
    if (!derUnsignedInteger(count, &iterations))
        return false;
    accumulator.addIterations(iterations);
    return true;
}

Pkcs12Inspection inspectPkcs12(const QByteArray& fileBytes) {
    return inspectPkcs12(fileBytes, nullptr);
}

Pkcs12Inspection inspectPkcs12(const QByteArray& fileBytes, QByteArray* definiteForm) {
    Pkcs12Inspection result;
    Pkcs12Accumulator acc;
    // After a failed walk the totals and the unsupported flag are not copied to the result, since
    // they would describe just the part that was read.
    if (!walkPkcs12(fileBytes, acc, definiteForm)) {
        // Deep nesting is well-formed but refused: the user is told why, not that it is damaged.
        result.nestedTooDeep = acc.nestedTooDeep;
        result.error = acc.nestedTooDeep ? QStringLiteral(
                                               "This container nests its contents more than %1 "
                                               "levels deep and was not opened.")
                                               .arg(kPkcs12MaxBagNesting)
                                         : kCorrupted;
        return result;
    }
    // Well formed does not mean acceptable: excessiveCost and unsupportedAlgorithm may be set
    // along with it while error stays empty, so a caller has to look at those flags as well.
    result.wellFormed = true;
    result.totalIterations = acc.totalIterations;
    // Works despite the saturation, because the highest total, 2000001, is still greater than the
    // cap of 2000000.
    result.excessiveCost = acc.totalIterations > kPkcs12IterationCap;
    result.unsupportedAlgorithm = acc.unsupportedAlgorithm;
    return result;
}

std::optional<Pkcs12Accumulator> pkcs12DeclaredCostOfDefiniteForm(const QByteArray& bytes) {
    Pkcs12Accumulator acc;
    // The bytes are walked as they are. On failure the half-filled accumulator is dropped, so no
    // caller takes a partial total for the full cost.
    if (!inspectPfx(bytes, acc))
        return std::nullopt;
    return acc;
}

std::optional<Pkcs12Accumulator> pkcs12DeclaredCost(const QByteArray& fileBytes) {
    Pkcs12Accumulator acc;
    // No definiteForm is passed, so the re-encoded copy is wiped before walkPkcs12 returns; the
    // accumulator holds numbers and flags, no container bytes.
    if (!walkPkcs12(fileBytes, acc))
        return std::nullopt;
    return acc;
}

}  // namespace cert
