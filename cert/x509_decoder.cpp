#include "cert/x509_decoder.h"

#include "cert/der_reader.h"
#include "cert/field_format.h"
#include "cert/oid_names.h"
#include "cert/platform/crypto_util.h"
#include "cert/platform/name_format.h"

#include <iterator>
#include <optional>

namespace cert {

namespace {

// Entries kept from one list-valued extension. Real certificates carry a handful; a hostile one
// can pack millions into 16 MB, which would cost gigabytes of strings for nothing anyone reads.
constexpr qsizetype kMaxListedEntries = 4096;

constexpr quint8 kContextKeyIdentifier = 0x80;  // [0] IMPLICIT KeyIdentifier
constexpr quint8 kUriTag = 0x86;                // [6] IMPLICIT IA5String

// The outermost element of an extension value.
bool readOuter(const QByteArray& value, DerItem* item) {
    qsizetype next = 0;
    return readDerItem(value, 0, item, &next);
}

// One pass over the extensions: each decoder reads the first extension with its OID, and the
// list of extensions is filled on the way.
void decodeExtensions(const platform::Certificate& certificate, CertInfo* info) {
    using Decoder = void (*)(const QByteArray&, CertInfo*);
    struct Entry {
        const char* oid;
        Decoder decode;
    };
    static constexpr Entry kDecoders[] = {
        {oid::kSubjectKeyId, decodeSubjectKeyId},
        {oid::kAuthorityKeyId, decodeAuthorityKeyId},
        {oid::kKeyUsage, decodeKeyUsage},
        {oid::kExtKeyUsage, decodeExtKeyUsage},
        {oid::kSubjectAltName, decodeSubjectAltNames},
        {oid::kBasicConstraints, decodeBasicConstraints},
        {oid::kAuthorityInfoAccess, decodeAuthorityInfoAccess},
    };
    bool decoded[std::size(kDecoders)] = {};
    info->extensions.clear();
    for (const platform::RawExtension& ext : certificate.fields().extensions) {
        if (ext.oid.isEmpty())
            continue;
        info->extensions << CertExtension{ext.oid, ext.critical};
        for (size_t i = 0; i < std::size(kDecoders); ++i) {
            if (decoded[i] || ext.oid != QLatin1String(kDecoders[i].oid))
                continue;
            decoded[i] = true;
            // The decoders read the value while the certificate lives and keep no part of it.
            kDecoders[i].decode(QByteArray::fromRawData(ext.value.data(), ext.value.size()), info);
            break;
        }
    }
    info->extensions.squeeze();
}

}  // namespace

QString certNameToString(const QByteArray& encodedName) {
    return platform::x500NameToString(encodedName);
}

QString formatSerial(const QByteArray& bigEndianOctets) {
    qsizetype start = 0;
    while (bigEndianOctets.size() - start > 1 && bigEndianOctets.at(start) == 0)
        ++start;
    return hexString(bigEndianOctets.mid(start), false);
}

// SubjectKeyIdentifier ::= KeyIdentifier ::= OCTET STRING
void decodeSubjectKeyId(const QByteArray& value, CertInfo* info) {
    DerItem item;
    if (readOuter(value, &item) && item.tag == der::kOctetString)
        info->subjectKeyId = hexString(derContentBytes(value, item), false);
}

// AuthorityKeyIdentifier ::= SEQUENCE { keyIdentifier [0] KeyIdentifier OPTIONAL,
//     authorityCertIssuer [1] GeneralNames OPTIONAL,
//     authorityCertSerialNumber [2] CertificateSerialNumber OPTIONAL }
void decodeAuthorityKeyId(const QByteArray& value, CertInfo* info) {
    DerItem sequence;
    if (!readOuter(value, &sequence) || sequence.tag != der::kSequence)
        return;
    DerChildren children(value, sequence);
    DerItem first;
    if (children.next(&first) && first.tag == kContextKeyIdentifier)
        info->authorityKeyId = hexString(derContentBytes(value, first), false);
}

// KeyUsage ::= BIT STRING; some encoders wrap it in a SEQUENCE, which we accept too.
void decodeKeyUsage(const QByteArray& value, CertInfo* info) {
    info->hasKeyUsage = true;
    DerItem bits;
    if (!readOuter(value, &bits))
        return;
    if (bits.tag == der::kSequence) {
        DerChildren children(value, bits);
        if (!children.next(&bits))
            return;
    }
    if (bits.tag != der::kBitString || bits.length < 1)
        return;
    // The first content octet counts the unused bits; the names depend only on the set bits.
    const QByteArray octets = derContentBytes(value, bits).mid(1);
    info->keyUsageBitsPresent = !octets.isEmpty();
    const QStringList& names = keyUsageBitNames();
    const qsizetype limit = qMin<qsizetype>(names.size(), octets.size() * 8);
    for (qsizetype i = 0; i < limit; ++i) {
        if (static_cast<quint8>(octets.at(i / 8)) & (0x80 >> (i % 8)))
            info->keyUsage << names.at(i);
    }
}

// ExtKeyUsageSyntax ::= SEQUENCE SIZE (1..MAX) OF KeyPurposeId (OBJECT IDENTIFIER)
void decodeExtKeyUsage(const QByteArray& value, CertInfo* info) {
    info->hasExtKeyUsage = true;
    DerItem sequence;
    if (!readOuter(value, &sequence) || sequence.tag != der::kSequence)
        return;
    DerChildren children(value, sequence);
    DerItem child;
    bool stoppedEarly = false;
    while (children.next(&child)) {
        const QString dotted =
            child.tag == der::kOid ? oidToDotted(child.content, child.length) : QString();
        if (dotted.isEmpty()) {
            stoppedEarly = true;
            break;
        }
        if (info->extKeyUsage.size() < kMaxListedEntries)
            info->extKeyUsage << extKeyUsageName(dotted);
    }
    info->extKeyUsage.squeeze();
    info->extKeyUsageWellFormed = !stoppedEarly && children.atEnd() && !info->extKeyUsage.isEmpty();
}

// SubjectAltName ::= GeneralNames ::= SEQUENCE SIZE (1..MAX) OF GeneralName
void decodeSubjectAltNames(const QByteArray& value, CertInfo* info) {
    DerItem sequence;
    if (!readOuter(value, &sequence) || sequence.tag != der::kSequence)
        return;
    DerChildren children(value, sequence);
    DerItem child;
    while (info->subjectAltNames.size() < kMaxListedEntries && children.next(&child)) {
        if (auto entry = generalNameEntry(value, child))
            info->subjectAltNames << *entry;
    }
    info->subjectAltNames.squeeze();
}

// BasicConstraints ::= SEQUENCE { cA BOOLEAN DEFAULT FALSE,
//     pathLenConstraint INTEGER (0..MAX) OPTIONAL }; children are accepted in any order.
void decodeBasicConstraints(const QByteArray& value, CertInfo* info) {
    DerItem sequence;
    if (!readOuter(value, &sequence) || sequence.tag != der::kSequence)
        return;
    bool ca = false;
    // The whole value is shown: keeping only its low 32 bits would print a wrong limit (5 for
    // 2^32 + 5) or drop a large one.
    std::optional<quint64> pathLength;
    DerChildren children(value, sequence);
    DerItem child;
    while (children.next(&child)) {
        quint64 number = 0;
        if (child.tag == der::kBoolean && child.length == 1)
            ca = child.content[0] != 0;
        else if (child.tag == der::kInteger && derUnsignedInteger(child, &number))
            pathLength = number;
    }
    info->basicConstraints << (ca ? QStringLiteral("CA:TRUE") : QStringLiteral("CA:FALSE"));
    if (pathLength)
        info->basicConstraints << QStringLiteral("pathlen:%1").arg(*pathLength);
    info->isCa = info->basicConstraints.contains(QStringLiteral("CA:TRUE"));
}

// AuthorityInfoAccessSyntax ::= SEQUENCE SIZE (1..MAX) OF AccessDescription
// AccessDescription ::= SEQUENCE { accessMethod OBJECT IDENTIFIER, accessLocation GeneralName }
void decodeAuthorityInfoAccess(const QByteArray& value, CertInfo* info) {
    DerItem sequence;
    if (!readOuter(value, &sequence) || sequence.tag != der::kSequence)
        return;
    const QString ocsp = QString::fromLatin1(oid::kAccessOcsp);
    const QString caIssuers = QString::fromLatin1(oid::kAccessCaIssuers);
    DerChildren entries(value, sequence);
    DerItem entry;
    while (info->aiaUrls.size() < kMaxListedEntries && entries.next(&entry) &&
           entry.tag == der::kSequence) {
        DerChildren parts(value, entry);
        DerItem method;
        DerItem location;
        if (!parts.next(&method) || method.tag != der::kOid)
            continue;
        const QString dotted = oidToDotted(method.content, method.length);
        if (dotted != ocsp && dotted != caIssuers)
            continue;
        if (!parts.next(&location) || location.tag != kUriTag)
            continue;
        info->aiaUrls << QString::fromLatin1(derContentBytes(value, location));
    }
    info->aiaUrls.squeeze();
}

bool decodeCertificate(const platform::Certificate& certificate, CertInfo* info) {
    if (!info)
        return false;
    // Only the decoded part is reset; the analysis fields of an entry stay as the caller set them.
    *info = CertInfo();
    const platform::CertificateFields& fields = certificate.fields();

    info->subject = certNameToString(fields.subjectName);
    info->issuer = certNameToString(fields.issuerName);
    info->subjectShort = shortName(info->subject);
    info->issuerShort = shortName(info->issuer);

    info->serial = formatSerial(fields.serialNumber);
    info->notBefore = fields.notBefore;
    info->notAfter = fields.notAfter;

    info->signatureAlgorithm = signatureAlgorithmName(fields.signatureAlgorithmOid);
    info->publicKeyAlgorithm = publicKeyAlgorithmName(fields.publicKeyAlgorithmOid);

    DerItem parameters;
    qsizetype next = 0;
    if (readDerItem(fields.publicKeyParameters, 0, &parameters, &next) &&
        parameters.tag == der::kOid) {
        const QString dotted = oidToDotted(parameters.content, parameters.length);
        if (!dotted.isEmpty())
            info->curveName = curveName(dotted);
    }

    info->der = certificate.encoded();

    const QByteArray sha1 = platform::sha1(info->der);
    if (!sha1.isEmpty())
        info->sha1 = hexString(sha1, true);
    const QByteArray sha256 = certificate.sha256();
    if (!sha256.isEmpty())
        info->sha256 = hexString(sha256, true);

    info->keyBits = certificate.publicKeyBits();

    decodeExtensions(certificate, info);
    return !info->der.isEmpty();
}

bool isWeakAlgorithm(const CertInfo& info) {
    const QString& signature = info.signatureAlgorithm;
    if (signature == QLatin1String("MD2") || signature == QLatin1String("MD5") ||
        signature == QLatin1String("SHA-1"))
        return true;
    if (info.publicKeyAlgorithm == QLatin1String("RSA"))
        return info.keyBits >= 1 && info.keyBits <= 2047;
    if (info.publicKeyAlgorithm == QLatin1String("EC"))
        return info.keyBits >= 1 && info.keyBits <= 255;
    return false;
}

}  // namespace cert
