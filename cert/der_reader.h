#pragma once

#include "cert/platform/der_input.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// The program's DER reader over byte arrays, built on the platform's one reader of tags and
// lengths (cert/platform/der_input.h) under its DER rules: definite lengths of at most four
// octets, primitive strings, high tag numbers (`tag` is then the first identifier octet),
// content that must lie inside the array. Every function fails softly and never reads outside
// its input.
namespace cert {

// One tag-length-value element of a byte array. `content` points into that array.
struct DerItem {
    quint8 tag = 0;
    const char* content = nullptr;
    qint32 length = 0;
    qint32 headerLength = 0;
};

// Reads the length field at pos: the length and the number of octets the field used.
[[nodiscard]] bool readDerLength(const QByteArray& array, qsizetype pos, qint32* length,
                                 qint32* octetsUsed);

// Reads the element at pos; next receives the offset just past it.
[[nodiscard]] bool readDerItem(const QByteArray& array, qsizetype pos, DerItem* item,
                               qsizetype* next);

// Offset of the item's content within the array, and of its end.
qsizetype derContentOffset(const QByteArray& array, const DerItem& item);
qsizetype derEndOffset(const QByteArray& array, const DerItem& item);

// Header plus content length of the first element when it is a SEQUENCE, else -1.
qint64 derTotalLength(const QByteArray& array);

// True when the item's header and content lie inside array.
bool derItemInside(const QByteArray& array, const DerItem& item);

// Copies of the whole encoded item, or of its content; empty when the item is not inside array.
QByteArray derItemBytes(const QByteArray& array, const DerItem& item);
QByteArray derContentBytes(const QByteArray& array, const DerItem& item);

// The value of a non-negative, minimally encoded INTEGER of at most eight significant octets.
[[nodiscard]] bool derUnsignedInteger(const DerItem& item, quint64* value);

// A copy of an INTEGER's content without its leading zero octets (at least one octet kept);
// empty for an empty item.
QByteArray derIntegerMagnitude(const DerItem& item);

// Dotted text of OBJECT IDENTIFIER content octets; empty for malformed input.
QString oidToDotted(const char* content, qint32 length);
QString oidToDotted(const QByteArray& content);

// Reads the children of a constructed item one after another: each child must parse and end
// inside the parent. Use as: DerChildren children(array, parent); while (children.next(&c)) ...
class DerChildren {
public:
    DerChildren(const QByteArray& array, const DerItem& parent);
    // The next child, or false at the end or at the first child that does not fit.
    [[nodiscard]] bool next(DerItem* child);
    // True when the walk consumed the parent's content exactly.
    bool atEnd() const { return pos_ == end_; }

private:
    const QByteArray& array_;
    qsizetype pos_ = 0;
    qsizetype end_ = 0;
};

// The tag values, from the platform parser's one table.
namespace der {
using platform::der::kBitString;
using platform::der::kBoolean;
using platform::der::kInteger;
using platform::der::kNull;
using platform::der::kOctetString;
using platform::der::kOid;
using platform::der::kSequence;
using platform::der::kSet;
}  // namespace der

}  // namespace cert
