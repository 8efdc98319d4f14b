// Arbitrary bytes through every extension decoder, the subject-alternative-name entry reader,
// the DER reader's functions and the name formatter. Besides surviving, each result is checked
// against what the reader's contract promises, so a quiet misread aborts too.

#include "cert/der_reader.h"
#include "cert/field_format.h"
#include "cert/oid_names.h"
#include "cert/platform/name_format.h"
#include "cert/x509_decoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxDepth = 32;
constexpr quint8 kConstructed = 0x20;
// Every position near the start is read as an item; further in, the top-level walk and the
// nested walks reach the reader anyway.
constexpr qsizetype kMaxProbedPositions = 512;
// What the probes may spend on checks that allocate. An item may span nearly all of a large
// input at every probed position, and every allocation is costly under the sanitizers, so the
// copying accessors and the OID formatter are checked on the first probed items only, within a
// byte budget proportional to the input; the walks reach every item in the structure anyway.
struct ProbeBudget {
    explicit ProbeBudget(qsizetype inputSize) : bytes(4096 + 4 * inputSize) {}
    qsizetype bytes;
    int copies = 16;
    int oids = 512;
};

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Whether content holds the minimal big-endian encoding of a non-negative INTEGER value.
// Compared in place: the harness allocates as little as it can, so the time goes to the reader.
bool encodesUnsigned(quint64 value, const char* content, qint32 length) {
    char encoded[9];
    int size = 0;
    do {
        encoded[8 - size++] = char(value & 0xFF);
        value >>= 8;
    } while (value != 0);
    if (static_cast<quint8>(encoded[9 - size]) & 0x80)
        encoded[8 - size++] = '\0';
    return length == size && std::memcmp(content, encoded + 9 - size, size_t(size)) == 0;
}

// A dotted OID string has at least two arcs of decimal digits, the first 0, 1 or 2.
void checkDotted(const QString& dotted) {
    if (dotted.isEmpty())
        return;
    int arcs = 1;
    qsizetype arcLength = 0;
    for (const QChar c : dotted) {
        if (c == QLatin1Char('.')) {
            check(arcLength > 0);
            ++arcs;
            arcLength = 0;
        } else {
            check(c >= QLatin1Char('0') && c <= QLatin1Char('9'));
            ++arcLength;
        }
    }
    check(arcLength > 0 && arcs >= 2);
    check(dotted.at(1) == QLatin1Char('.') && dotted.at(0) <= QLatin1Char('2'));
}

// What readDerItem promises about an item it returns for array at pos.
void checkItem(const QByteArray& array, qsizetype pos, const cert::DerItem& item, qsizetype next,
               ProbeBudget* budget) {
    // Identifier octets (one, or up to five for a high tag number) and up to five length octets.
    const bool highTag = (item.tag & 0x1F) == 0x1F;
    check(item.headerLength >= (highTag ? 3 : 2) && item.headerLength <= (highTag ? 10 : 6));
    check(item.length >= 0);
    check(cert::derItemInside(array, item));
    check(cert::derContentOffset(array, item) == pos + item.headerLength);
    check(cert::derEndOffset(array, item) == next);
    check(next > pos && next <= array.size());
    check(item.tag == static_cast<quint8>(array.at(pos)));
    const QByteArrayView whole(array);
    if (budget->copies > 0 && 2 * (next - pos) <= budget->bytes) {
        --budget->copies;
        budget->bytes -= 2 * (next - pos);
        check(cert::derItemBytes(array, item) == whole.sliced(pos, next - pos));
        check(cert::derContentBytes(array, item) ==
              whole.sliced(pos + item.headerLength, item.length));
    }

    if (!highTag) {
        qint32 length = 0;
        qint32 used = 0;
        check(cert::readDerLength(array, pos + 1, &length, &used));
        check(length == item.length && used + 1 == item.headerLength);
    }

    quint64 value = 0;
    if (cert::derUnsignedInteger(item, &value))
        check(encodesUnsigned(value, item.content, item.length));

    if (item.tag == cert::der::kOid && budget->oids > 0) {
        --budget->oids;
        checkDotted(cert::oidToDotted(item.content, item.length));
    }

    // An item claiming one octet more than the array holds must be refused everywhere.
    cert::DerItem overlong = item;
    overlong.length = qint32(array.size() - cert::derContentOffset(array, item) + 1);
    check(!cert::derItemInside(array, overlong));
    check(cert::derItemBytes(array, overlong).isEmpty());
    check(!cert::generalNameEntry(array, overlong).has_value());
}

void checkGeneralName(const QByteArray& array, const cert::DerItem& item) {
    const auto entry = cert::generalNameEntry(array, item);
    if (!entry)
        return;
    const QString& kind = entry->first;
    check(kind == QLatin1String("Email") || kind == QLatin1String("DNS") ||
          kind == QLatin1String("URI") || kind == QLatin1String("IP") ||
          kind == QLatin1String("Other"));
    if (kind == QLatin1String("IP"))
        check(item.length == 4 || item.length == 16);
    (void)cert::idnDisplay(entry->second);
}

// Every element at every level, as a general name and through the scalar readers.
void walk(const QByteArray& array, const cert::DerItem& parent, int depth) {
    if (depth > kMaxDepth)
        return;
    cert::DerChildren children(array, parent);
    cert::DerItem child;
    qsizetype expected = cert::derContentOffset(array, parent);
    while (children.next(&child)) {
        // Children follow one another without gaps and end inside their parent.
        check(cert::derContentOffset(array, child) - child.headerLength == expected);
        expected = cert::derEndOffset(array, child);
        check(expected <= cert::derEndOffset(array, parent));
        checkGeneralName(array, child);
        quint64 value = 0;
        if (child.tag == cert::der::kOid)
            checkDotted(cert::oidToDotted(child.content, child.length));
        else if (child.tag == cert::der::kInteger && cert::derUnsignedInteger(child, &value))
            check(encodesUnsigned(value, child.content, child.length));
        if (child.tag & kConstructed) {
            walk(array, child, depth + 1);
        } else if (child.tag == cert::der::kOctetString) {
            // A view, not a copy: nested strings would otherwise copy the input once a level.
            const QByteArray inner = QByteArray::fromRawData(child.content, child.length);
            cert::DerItem nested;
            qsizetype next = 0;
            if (cert::readDerItem(inner, 0, &nested, &next) && (nested.tag & kConstructed))
                walk(inner, nested, depth + 1);
        }
    }
    if (children.atEnd())
        check(expected == cert::derEndOffset(array, parent));
}

void checkDerReader(const QByteArray& bytes) {
    const qsizetype positions = qMin(bytes.size(), kMaxProbedPositions);
    ProbeBudget budget(bytes.size());
    for (qsizetype pos = 0; pos < positions; ++pos) {
        qint32 length = -1;
        qint32 used = 0;
        if (cert::readDerLength(bytes, pos, &length, &used)) {
            check(length >= 0 && used >= 1 && used <= 5 && pos + used <= bytes.size());
        }
        cert::DerItem item;
        qsizetype next = 0;
        if (cert::readDerItem(bytes, pos, &item, &next))
            checkItem(bytes, pos, item, next, &budget);
    }
    // Out-of-range positions are refused rather than read.
    qint32 length = 0;
    qint32 used = 0;
    check(!cert::readDerLength(bytes, -1, &length, &used));
    check(!cert::readDerLength(bytes, bytes.size(), &length, &used));
    cert::DerItem item;
    qsizetype next = 0;
    check(!cert::readDerItem(bytes, bytes.size() - 1, &item, &next));

    const qint64 total = cert::derTotalLength(bytes);
    if (total >= 0) {
        check(cert::readDerItem(bytes, 0, &item, &next));
        check(item.tag == cert::der::kSequence && total == next && total <= bytes.size());
    }

    // Top-level elements one after another, then each one's children.
    qsizetype pos = 0;
    for (int count = 0; count < 64 && cert::readDerItem(bytes, pos, &item, &next); ++count) {
        checkGeneralName(bytes, item);
        if (item.tag & kConstructed)
            walk(bytes, item, 0);
        pos = next;
    }

    // An item that points into another array is never taken for one of ours.
    if (cert::readDerItem(bytes, 0, &item, &next)) {
        const QByteArray other(bytes.constData(), bytes.size());
        check(!cert::derItemInside(other, item));
        check(cert::derContentBytes(other, item).isEmpty());
        check(!cert::generalNameEntry(other, item).has_value());
    }

    checkDotted(cert::oidToDotted(bytes));
}

void checkExtensionDecoders(const QByteArray& bytes) {
    cert::CertInfo info;

    cert::decodeSubjectKeyId(bytes, &info);
    check(info.subjectKeyId.size() % 2 == 0);
    cert::decodeAuthorityKeyId(bytes, &info);
    check(info.authorityKeyId.size() % 2 == 0);

    cert::decodeKeyUsage(bytes, &info);
    check(info.hasKeyUsage);
    check(info.keyUsage.size() <= cert::keyUsageBitNames().size());
    check(info.keyUsage.isEmpty() || info.keyUsageBitsPresent);

    cert::decodeExtKeyUsage(bytes, &info);
    check(info.hasExtKeyUsage);
    check(!info.extKeyUsageWellFormed || !info.extKeyUsage.isEmpty());

    cert::decodeSubjectAltNames(bytes, &info);
    for (const auto& [kind, value] : info.subjectAltNames)
        check(!kind.isEmpty());

    cert::decodeBasicConstraints(bytes, &info);
    if (!info.basicConstraints.isEmpty()) {
        check(info.basicConstraints.size() <= 2);
        const QString& ca = info.basicConstraints.first();
        check(ca == QLatin1String("CA:TRUE") || ca == QLatin1String("CA:FALSE"));
        check(info.isCa == (ca == QLatin1String("CA:TRUE")));
        if (info.basicConstraints.size() == 2)
            check(info.basicConstraints.at(1).startsWith(QLatin1String("pathlen:")));
    }

    cert::decodeAuthorityInfoAccess(bytes, &info);

    // The same decoders once more on a fresh entry: the result depends on the bytes alone.
    cert::CertInfo again;
    cert::decodeSubjectKeyId(bytes, &again);
    cert::decodeAuthorityKeyId(bytes, &again);
    cert::decodeKeyUsage(bytes, &again);
    cert::decodeExtKeyUsage(bytes, &again);
    cert::decodeSubjectAltNames(bytes, &again);
    cert::decodeBasicConstraints(bytes, &again);
    cert::decodeAuthorityInfoAccess(bytes, &again);
    check(again.subjectKeyId == info.subjectKeyId && again.keyUsage == info.keyUsage &&
          again.extKeyUsage == info.extKeyUsage && again.subjectAltNames == info.subjectAltNames &&
          again.basicConstraints == info.basicConstraints && again.aiaUrls == info.aiaUrls);
}

void checkNameFormatter(const QByteArray& bytes) {
    const QString name = cert::platform::x500NameToString(bytes);
    if (name.isEmpty())
        return;
    check(name == cert::certNameToString(bytes));
    // The formatted string feeds the splitter and the short form shown in lists.
    const QStringList components = cert::splitNameComponents(name);
    check(!components.isEmpty());
    (void)cert::shortName(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkExtensionDecoders(bytes);
    checkDerReader(bytes);
    checkNameFormatter(bytes);
    (void)cert::formatSerial(bytes);
    return 0;
}
