/*
 * Splits the DER encoding of an X.509 certificate into views of the caller's bytes, and works out
 * validity instants and key lengths from those views. parseCertificate opens the outer SEQUENCE
 * and passes the signed part to parseTbsCertificate, which walks the fields in their fixed order
 * and leaves names, bit strings, algorithm identifiers and extensions to smaller checkers. The
 * views own nothing, so the bytes must outlive the ParsedCertificate. Parsing judges structure
 * only: the text of a date is read later by certificateTime, and the key length by statedKeyBits
 * from the pieces already filled in. Calls share no state beyond constant tables.
 */
#include "cert/platform/certificate_parser.h"

#include "cert/platform/name_reader.h"
#include "cert/platform/oid_text.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <cstring>

namespace cert::platform {

namespace {

// The version and the extensions are EXPLICIT, so their tags carry the constructed bit and wrap a
// complete inner element. The two unique identifiers are IMPLICIT: the tag replaces that of the
// BIT STRING, and the content is the bit string's own.
constexpr quint8 kVersionTag = der::kContextSpecific | der::kConstructed | 0;
constexpr quint8 kIssuerUniqueIdTag = der::kContextSpecific | 1;
constexpr quint8 kSubjectUniqueIdTag = der::kContextSpecific | 2;
constexpr quint8 kExtensionsTag = der::kContextSpecific | der::kConstructed | 3;

// BIT STRING content: the unused-bits count, then the bits.
bool isBitString(der::Input content) {
    // A count of unused bits needs at least one octet to apply to, so a lone count octet must be
    // 0: the content 00 is an empty bit string, while 03 alone is refused.
    return !content.empty() && content[0] <= 7 && (content.size > 1 || content[0] == 0);
}

bool isTime(const der::Element& element) {
    return element.tag == der::kUtcTime || element.tag == der::kGeneralizedTime;
}

bool isName(der::Input whole) {
    return parseName(whole, nullptr, nullptr);
}

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING }
bool parseSubjectPublicKeyInfo(const der::Element& element, ParsedCertificate* out) {
    der::Parser fields(element.content);
    der::Element algorithm;
    der::Element key;
    if (!fields.read(der::kSequence, &algorithm) || !fields.read(der::kBitString, &key) ||
        !fields.atEnd() || !isBitString(key.content))
        return false;
    out->subjectPublicKeyInfo = element.whole;
    out->publicKey = key.content;
    return parseAlgorithmIdentifier(algorithm.whole, &out->publicKeyAlgorithm,
                                    &out->hasPublicKeyParameters, &out->publicKeyParameters);
}

// Each read consumes one element, so the order of the blocks is the order the encoding must have.
// Pieces are stored as they are reached, so after a false return out may be partly filled and must
// not be used.
bool parseTbsCertificate(const der::Element& tbs, ParsedCertificate* out) {
    der::Parser fields(tbs.content);
    der::Element element;
    if (fields.peek(kVersionTag)) {
        der::Element version;
        if (!fields.readAny(&element))
            return false;
        // The wrapper must hold one INTEGER and nothing after it; its value is not kept.
        der::Parser inner(element.content);
        if (!inner.read(der::kInteger, &version) || version.content.empty() || !inner.atEnd())
            return false;
    }
    if (!fields.read(der::kInteger, &element) || element.content.empty())
        return false;
    out->serialNumber = element.content;

    if (!fields.read(der::kSequence, &element))
        return false;
    out->tbsSignatureAlgorithm = element.whole;
    der::Input oid;
    bool hasParameters = false;
    der::Element parameters;
    // Called for its verdict alone: the parts go into locals, and out keeps only the whole
    // element.
    if (!parseAlgorithmIdentifier(element.whole, &oid, &hasParameters, &parameters))
        return false;

    if (!fields.read(der::kSequence, &element) || !isName(element.whole))
        return false;
    out->issuer = element.whole;

    der::Element validity;
    if (!fields.read(der::kSequence, &validity))
        return false;
    der::Parser times(validity.content);
    // Only the tags are checked here. A certificate whose date text cannot be read still parses,
    // and certificateTime then returns an invalid QDateTime for it.
    if (!times.readAny(&out->notBefore) || !isTime(out->notBefore) ||
        !times.readAny(&out->notAfter) || !isTime(out->notAfter) || !times.atEnd())
        return false;

    if (!fields.read(der::kSequence, &element) || !isName(element.whole))
        return false;
    out->subject = element.whole;

    if (!fields.read(der::kSequence, &element) || !parseSubjectPublicKeyInfo(element, out))
        return false;

    if (fields.peek(kIssuerUniqueIdTag) &&
        (!fields.readAny(&element) || !isBitString(element.content)))
        return false;
    if (fields.peek(kSubjectUniqueIdTag) &&
        (!fields.readAny(&element) || !isBitString(element.content)))
        return false;
    if (fields.peek(kExtensionsTag)) {
        der::Element sequence;
        if (!fields.readAny(&element))
            return false;
        der::Parser inner(element.content);
        // With no visitor this is a pure check, so a later parseExtensions over the stored content
        // walks a list already found well formed.
        if (!inner.read(der::kSequence, &sequence) || !inner.atEnd() ||
            !parseExtensions(sequence.content, nullptr, nullptr))
            return false;
        // Tells an empty extension list, whose content view is empty too, from a certificate
        // without the field.
        out->hasExtensions = true;
        out->extensions = sequence.content;
    }
    // Also enforces the order of the optional fields: a unique identifier placed after the
    // extensions is matched by no peek, stays unread and fails here.
    return fields.atEnd();
}

// Two decimal digits at text[at]; -1 when either is no digit.
int twoDigits(der::Input text, qsizetype at) {
    // Positions past the end give -1 instead of a read out of bounds, so callers may ask for
    // several fields first and check their ranges together.
    if (at + 2 > text.size)
        return -1;
    const quint8 a = text[at];
    const quint8 b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

bool isZoneStart(der::Input text, qsizetype at) {
    return at < text.size && (text[at] == 'Z' || text[at] == '+' || text[at] == '-');
}

}  // namespace

// The parameters output is written only when something follows the OID, so read it only when
// hasParameters is true. The outputs can be set even though the result is false.
bool parseAlgorithmIdentifier(der::Input whole, der::Input* algorithm, bool* hasParameters,
                              der::Element* parameters) {
    der::Parser outer(whole);
    der::Element sequence;
    if (!outer.read(der::kSequence, &sequence) || !outer.atEnd())
        return false;
    der::Parser fields(sequence.content);
    der::Element oid;
    if (!fields.read(der::kOid, &oid) || !isValidOid(oid.content))
        return false;
    *algorithm = oid.content;
    *hasParameters = !fields.atEnd();
    // Parameters may be of any type, so they are checked for nested structure, down to kMaxDepth,
    // and not for meaning.
    if (*hasParameters &&
        (!fields.readAny(parameters) || !der::isWellFormed(*parameters, der::kMaxDepth)))
        return false;
    return fields.atEnd();
}

// Extensions are visited as they are read, so a visitor may have seen some before a later
// malformed one makes the result false. Empty content is accepted without a visit, and repeated
// OIDs are each passed on.
bool parseExtensions(der::Input content, ExtensionVisitor visit, void* context) {
    der::Parser extensions(content);
    while (!extensions.atEnd()) {
        der::Element extension;
        if (!extensions.read(der::kSequence, &extension))
            return false;
        der::Parser fields(extension.content);
        der::Element oid;
        der::Element element;
        // Made anew for each extension, so critical falls back to false when the BOOLEAN is left
        // out.
        ParsedExtension parsed;
        if (!fields.read(der::kOid, &oid) || !isValidOid(oid.content))
            return false;
        parsed.oid = oid.content;
        if (fields.peek(der::kBoolean)) {
            if (!fields.readAny(&element) || element.content.size != 1)
                return false;
            // Any nonzero octet counts as true, not just the FF that DER prescribes.
            parsed.critical = element.content[0] != 0;
        }
        if (!fields.read(der::kOctetString, &element) || !fields.atEnd())
            return false;
        parsed.value = element.content;
        if (visit)
            visit(parsed, context);
    }
    return true;
}

// Clears out first, so nothing of an earlier certificate survives in the optional fields. The
// outer and inner algorithm identifiers are both kept but not compared here.
bool parseCertificate(der::Input certificate, ParsedCertificate* out) {
    *out = ParsedCertificate();
    der::Parser outer(certificate);
    der::Element sequence;
    if (!outer.read(der::kSequence, &sequence) || !outer.atEnd())
        return false;
    der::Parser fields(sequence.content);
    der::Element tbs;
    der::Element algorithm;
    der::Element signature;
    if (!fields.read(der::kSequence, &tbs) || !fields.read(der::kSequence, &algorithm) ||
        !fields.read(der::kBitString, &signature) || !fields.atEnd() ||
        !isBitString(signature.content))
        return false;
    der::Input oid;
    bool hasParameters = false;
    der::Element parameters;
    if (!parseAlgorithmIdentifier(algorithm.whole, &oid, &hasParameters, &parameters))
        return false;
    out->tbsCertificate = tbs.whole;
    out->signatureAlgorithm = algorithm.whole;
    out->signatureValue = signature.content;
    return parseTbsCertificate(tbs, out);
}

QDateTime certificateTime(const der::Element& time) {
    const der::Input text = time.content;
    const bool utc = time.tag == der::kUtcTime;
    if (!utc && time.tag != der::kGeneralizedTime)
        return {};
    qsizetype at = 0;
    int year = 0;
    if (utc) {
        const int yy = twoDigits(text, 0);
        if (yy < 0)
            return {};
        // The two-digit year covers 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
        year = yy < 50 ? 2000 + yy : 1900 + yy;
        at = 2;
    } else {
        const int century = twoDigits(text, 0);
        const int yy = twoDigits(text, 2);
        if (century < 0 || yy < 0)
            return {};
        year = century * 100 + yy;
        at = 4;
    }
    const int month = twoDigits(text, at);
    const int day = twoDigits(text, at + 2);
    const int hour = twoDigits(text, at + 4);
    const int minute = twoDigits(text, at + 6);
    at += 8;
    int second = 0;
    // Seconds are optional: in 2401021530Z the zone already stands at index 10, so second stays 0.
    // Any other character there must begin two digits, so a fraction directly after the minutes is
    // refused.
    if (!isZoneStart(text, at)) {
        second = twoDigits(text, at);
        at += 2;
    }
    // Also catches the -1 that twoDigits gives for missing or non-digit characters. The upper
    // limit of the day depends on the month and is left to QDate.
    if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return {};
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};

    // Fractions in 100 ns ticks, the platform's resolution; digits past it are cut off.
    int ticks = 0;
    if (!utc && at < text.size && text[at] == '.') {
        ++at;
        const qsizetype digitsStart = at;
        while (at < text.size && text[at] >= '0' && text[at] <= '9') {
            // Stopping at seven digits keeps ticks below 10,000,000, so a long fraction cannot
            // overflow the int.
            if (at - digitsStart < 7)
                ticks = ticks * 10 + (text[at] - '0');
            ++at;
        }
        if (at == digitsStart)
            return {};
        // Scales a short fraction up to seven digits: .5 gives 5, then six multiplications make it
        // 5,000,000 ticks, which is 500 ms once divided by 10000.
        for (qsizetype n = at - digitsStart; n < 7; ++n)
            ticks *= 10;
    }

    int offsetSeconds = 0;
    if (at >= text.size)
        return {};
    if (text[at] == 'Z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        const int sign = text[at] == '-' ? -1 : 1;
        const int offsetHours = twoDigits(text, at + 1);
        const int offsetMinutes = twoDigits(text, at + 3);
        if (offsetHours < 0 || offsetHours > 12 || offsetMinutes < 0 || offsetMinutes > 59)
            return {};
        // The offset is how far local time is ahead of UTC, so it is subtracted below: 12:00 with
        // +0530 gives 19800 seconds and becomes 06:30 UTC.
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        at += 5;
    } else {
        return {};
    }
    if (at != text.size)
        return {};

    // toUTC() gives the plain UTC spec on every Qt 6 release, not a UTC time zone object.
    const QDateTime local(date, QTime(hour, minute, second, ticks / 10000), QTimeZone::utc());
    const QDateTime instant = local.addSecs(-offsetSeconds).toUTC();
    const QDateTime zero(QDate(1601, 1, 1), QTime(0, 0), QTimeZone::utc());
    // The instant holds whole milliseconds only, so ticks is consulted as well: a time 100 ns
    // after the zero compares equal to it but is still accepted.
    if (instant < zero || (instant == zero && ticks == 0))
        return {};
    // An offset may carry the last day of year 9999 past it, where the file time ends.
    if (instant.date().year() > 9999)
        return {};
    return instant;
}

// Works from the algorithm, its parameters and, for RSA, the modulus, without calling the crypto
// library. A result of -1 means undecided here, not that the key is bad.
int statedKeyBits(const ParsedCertificate& certificate) {
    struct Known {
        const char* oid;  // content octets
        int length;
        int bits;  // 0: RSA, the modulus decides
    };
// Expands to the first two members of Known. The length comes from sizeof, less the closing NUL,
// because some of these OIDs contain a zero octet at which strlen would stop.
#define TESSALY_OID(bytes) bytes, int(sizeof(bytes) - 1)
    static constexpr Known kAlgorithms[] = {
        {TESSALY_OID("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01"), 0},  // rsaEncryption
        {TESSALY_OID("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0A"), 0},  // RSASSA-PSS
        {TESSALY_OID("\x2B\x65\x70"), 256},                        // Ed25519
        {TESSALY_OID("\x2B\x65\x71"), 456},                        // Ed448
    };
    static constexpr Known kCurves[] = {
        {TESSALY_OID("\x2A\x86\x48\xCE\x3D\x03\x01\x07"), 256},  // P-256
        {TESSALY_OID("\x2B\x81\x04\x00\x22"), 384},              // P-384
        {TESSALY_OID("\x2B\x81\x04\x00\x23"), 521},              // P-521
        {TESSALY_OID("\x2B\x81\x04\x00\x21"), 224},              // P-224
        {TESSALY_OID("\x2B\x81\x04\x00\x0A"), 256},              // secp256k1
        {TESSALY_OID("\x2A\x86\x48\xCE\x3D\x03\x01\x01"), 192},  // P-192
    };
    static constexpr char kEcPublicKey[] = "\x2A\x86\x48\xCE\x3D\x02\x01";
#undef TESSALY_OID
    const auto matches = [](const Known& known, der::Input oid) {
        // The lengths are compared first, so memcmp never reads past the shorter of the two.
        return known.length == oid.size && std::memcmp(known.oid, oid.data, size_t(oid.size)) == 0;
    };

    const der::Input algorithm = certificate.publicKeyAlgorithm;
    if (algorithm == der::Input(reinterpret_cast<const quint8*>(kEcPublicKey),
                                qsizetype(sizeof kEcPublicKey - 1))) {
        // Only a curve given by its OID can be looked up; absent parameters or a curve spelled out
        // in full give -1.
        if (!certificate.hasPublicKeyParameters || certificate.publicKeyParameters.tag != der::kOid)
            return -1;
        for (const Known& curve : kCurves) {
            if (matches(curve, certificate.publicKeyParameters.content))
                return curve.bits;
        }
        return -1;
    }
    for (const Known& known : kAlgorithms) {
        if (!matches(known, algorithm))
            continue;
        if (known.bits)
            return known.bits;
        // RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
        const der::Input key = certificate.publicKey;
        // The first octet is the unused-bits count. It must be 0 because the RSA key inside is
        // made of whole octets, and the parser below starts just after it.
        if (key.size < 2 || key[0] != 0)
            return -1;
        der::Parser outer(der::Input(key.data + 1, key.size - 1));
        der::Element sequence;
        der::Element modulus;
        der::Element exponent;
        if (!outer.read(der::kSequence, &sequence) || !outer.atEnd())
            return -1;
        der::Parser fields(sequence.content);
        // A set top bit would make the INTEGER negative, which is why a modulus with its high bit
        // set is written with a leading zero octet.
        if (!fields.read(der::kInteger, &modulus) || !fields.read(der::kInteger, &exponent) ||
            !fields.atEnd() || modulus.content.empty() || (modulus.content[0] & 0x80))
            return -1;
        qsizetype start = 0;
        while (start < modulus.content.size && modulus.content[start] == 0)
            ++start;
        if (start == modulus.content.size)
            return -1;
        // Counts the full octets below the first nonzero one, then that octet's significant bits.
        // For 257 octets starting 00 C1, start is 1, so 255 * 8 = 2040, and C1 adds 8 to give
        // 2048.
        int bits = int(modulus.content.size - start - 1) * 8;
        for (quint8 top = modulus.content[start]; top; top >>= 1)
            ++bits;
        return bits;
    }
    return -1;
}

}  // namespace cert::platform
