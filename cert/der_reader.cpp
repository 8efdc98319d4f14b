/*
 * Turns the elements that the platform parser accepts into items, offsets, copies, integers and
 * dotted identifiers. An item holds a bare pointer into the array it was read from, so that array
 * must outlive it unchanged and be the one passed along with it. The copying functions and the
 * child walk check this through derItemInside first, while the two offset functions rely on the
 * caller. Lengths are stored in 32 bits, so larger elements are refused when read.
 */
#include "cert/der_reader.h"

#include "cert/platform/der_input.h"

#include <QStringList>

namespace cert {

namespace {

platform::der::Input rest(const QByteArray& array, qsizetype pos) {
    return platform::der::Input(reinterpret_cast<const quint8*>(array.constData()) + pos,
                                array.size() - pos);
}

}  // namespace

// The platform's header reader decides; this only reads a length field on its own, as if an
// identifier octet stood before it.
bool readDerLength(const QByteArray& array, qsizetype pos, qint32* length, qint32* octetsUsed) {
    if (!length || !octetsUsed || pos < 0 || pos >= array.size())
        return false;
    // Five octets are enough: one that announces the count and at most four that hold the length.
    const qsizetype available = qMin<qsizetype>(array.size() - pos, 5);
    QByteArray field(1, char(platform::der::kOctetString));
    field.append(array.constData() + pos, available);
    platform::der::Header header;
    // For the field 82 01 00 the header read is four octets with the added identifier, so the
    // result is length 256 and three octets used. The outputs are written only on success.
    if (!platform::der::readHeader(platform::der::Input(field), &header) || header.indefinite ||
        header.length > 0x7FFFFFFFu)
        return false;
    *length = qint32(header.length);
    *octetsUsed = qint32(header.size - header.identifierSize);
    return true;
}

bool readDerItem(const QByteArray& array, qsizetype pos, DerItem* item, qsizetype* next) {
    // An element needs at least an identifier and a length octet. A pos past the end makes the
    // difference negative and fails here too.
    if (!item || pos < 0 || array.size() - pos < 2)
        return false;
    platform::der::Parser parser(rest(array, pos));
    platform::der::Element element;
    if (!parser.readAny(&element) || element.content.size > 0x7FFFFFFF)
        return false;
    // For 30 03 02 01 05 at offset 0 this gives tag 30, length 3, header length 2 and a next
    // offset of 5.
    item->tag = element.tag;
    item->content = element.content.chars();
    item->length = qint32(element.content.size);
    item->headerLength = qint32(element.whole.size - element.content.size);
    if (next)
        *next = pos + element.whole.size;
    return true;
}

// The item must come from this array, as subtracting pointers into different arrays is undefined.
qsizetype derContentOffset(const QByteArray& array, const DerItem& item) {
    return item.content - array.constData();
}

qsizetype derEndOffset(const QByteArray& array, const DerItem& item) {
    return derContentOffset(array, item) + item.length;
}

// Compares addresses as integers: an item taken from another array must be refused, not
// subtracted from this one's start.
bool derItemInside(const QByteArray& array, const DerItem& item) {
    if (!item.content || item.length < 0 || item.headerLength < 2)
        return false;
    const auto begin = reinterpret_cast<quintptr>(array.constData());
    const auto content = reinterpret_cast<quintptr>(item.content);
    if (content < begin || content - begin > quintptr(array.size()))
        return false;
    const auto offset = qsizetype(content - begin);
    // The header lies before the content, so the offset must leave room for it. The length is
    // compared with the space left, which cannot be negative after the check above.
    return offset >= item.headerLength && item.length <= array.size() - offset;
}

// Octets after the first element are neither counted nor refused.
qint64 derTotalLength(const QByteArray& array) {
    DerItem item;
    if (!readDerItem(array, 0, &item, nullptr) || item.tag != der::kSequence)
        return -1;
    return qint64(item.headerLength) + item.length;
}

QByteArray derItemBytes(const QByteArray& array, const DerItem& item) {
    if (!derItemInside(array, item))
        return {};
    return QByteArray(item.content - item.headerLength, item.headerLength + item.length);
}

QByteArray derContentBytes(const QByteArray& array, const DerItem& item) {
    if (!derItemInside(array, item))
        return {};
    return QByteArray(item.content, item.length);
}

// Looks at the content only; checking that the tag is INTEGER is up to the caller.
bool derUnsignedInteger(const DerItem& item, quint64* value) {
    if (!value || !item.content || item.length <= 0)
        return false;
    const auto* p = reinterpret_cast<const quint8*>(item.content);
    qint32 n = item.length;
    if (p[0] & 0x80)
        return false;  // negative
    // A leading zero is allowed only to keep the next octet's high bit from reading as a sign: 00
    // 80 is 128, but 00 7F is refused.
    if (n > 1 && p[0] == 0 && p[1] < 0x80)
        return false;  // not minimal
    while (n > 1 && *p == 0) {
        ++p;
        --n;
    }
    // Counted after the sign octet is gone, so nine octets that start with 00 still fit.
    if (n > 8)
        return false;
    quint64 v = 0;
    for (qint32 i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    *value = v;
    return true;
}

// More lenient than derUnsignedInteger: the length is not limited and neither padding nor a
// negative value is refused, so 00 00 05 gives 05 and a lone 00 stays 00.
QByteArray derIntegerMagnitude(const DerItem& item) {
    const char* p = item.content;
    qint32 n = item.length;
    if (!p || n <= 0)
        return {};
    while (n > 1 && *p == 0) {
        ++p;
        --n;
    }
    return QByteArray(p, n);
}

QString oidToDotted(const char* content, qint32 length) {
    // Real identifiers are a few dozen octets; an unbounded one would turn a hostile 16 MB value
    // into a string of twice that size.
    constexpr qint32 kMaxOidOctets = 256;
    if (!content || length <= 0 || length > kMaxOidOctets)
        return {};
    constexpr quint64 kArcLimit = quint64(1) << 48;
    QStringList parts;
    quint64 value = 0;
    bool first = true;
    bool open = false;
    for (qint32 i = 0; i < length; ++i) {
        const auto octet = static_cast<quint8>(content[i]);
        value = (value << 7) | (octet & 0x7F);
        open = true;
        // Tested after every octet, so value is at most 2^48 before the next shift by seven and
        // cannot overflow.
        if (value > kArcLimit)
            return {};
        // A set high bit means the arc goes on in the next octet: 86 48 is 6 * 128 + 72 = 840.
        if (octet & 0x80)
            continue;
        if (first) {
            // The first value packs two arcs as 40 * top + second. 2A is 42 and gives 1.2; 88 37
            // is 1079 and gives 2.999, as only top arc 2 may have a second arc above 39.
            const quint64 top = value < 40 ? 0 : (value < 80 ? 1 : 2);
            parts << QString::number(top) << QString::number(value - 40 * top);
            first = false;
        } else {
            parts << QString::number(value);
        }
        value = 0;
        open = false;
    }
    // An arc still open here means that the last octet announced another one.
    if (first || open)
        return {};
    return parts.join(QLatin1Char('.'));
}

QString oidToDotted(const QByteArray& content) {
    return oidToDotted(content.constData(), qint32(content.size()));
}

DerChildren::DerChildren(const QByteArray& array, const DerItem& parent) : array_(array) {
    end_ = -1;  // a parent outside the array has no children and never ends exactly
    // An empty parent leaves pos_ equal to end_, so there are no children and atEnd() is true at
    // once.
    if (derItemInside(array, parent)) {
        pos_ = derContentOffset(array, parent);
        end_ = pos_ + parent.length;
    }
}

bool DerChildren::next(DerItem* child) {
    if (pos_ >= end_)
        return false;
    qsizetype next = 0;
    // The child is parsed against the whole array, so one that runs past its parent is noticed
    // only by its end offset. By then child has been filled in, so it counts only when true is
    // returned.
    if (!readDerItem(array_, pos_, child, &next) || next > end_) {
        end_ = -1;  // stops the walk and marks it as not ending exactly
        return false;
    }
    pos_ = next;
    return true;
}

}  // namespace cert
