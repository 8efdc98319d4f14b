#include "cert/platform/der_input.h"

#include <cstring>

namespace cert::platform::der {

namespace {

constexpr quint8 kHighTagNumber = 0x1F;
constexpr int kMaxLengthOctets = 4;

}  // namespace

bool operator==(const Input& a, const Input& b) {
    return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, size_t(a.size)) == 0);
}

// identifier octet, then a length: below 0x80 the length itself, else 0x81..0x84 followed by
// that many big-endian octets.
bool Parser::readAny(Element* out) {
    if (rest_.size < 2)
        return false;
    const quint8 tag = rest_[0];
    if ((tag & kHighTagNumber) == kHighTagNumber)
        return false;
    const quint8 first = rest_[1];
    qsizetype header = 2;
    quint64 length = first;
    if (first & 0x80) {
        const int count = first & 0x7F;
        if (count < 1 || count > kMaxLengthOctets || rest_.size < 2 + count)
            return false;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | rest_[2 + i];
        header += count;
    }
    if (length > quint64(rest_.size - header))
        return false;
    const qsizetype total = header + qsizetype(length);
    if (out) {
        out->tag = tag;
        out->content = Input(rest_.data + header, qsizetype(length));
        out->whole = Input(rest_.data, total);
    }
    rest_ = Input(rest_.data + total, rest_.size - total);
    return true;
}

bool Parser::read(quint8 tag, Element* out) {
    if (!peek(tag))
        return false;
    return readAny(out);
}

bool Parser::peek(quint8 tag) const {
    return rest_.size > 0 && rest_[0] == tag;
}

bool isWellFormed(const Element& element, int maxDepth) {
    if (!(element.tag & kConstructed))
        return true;
    if (maxDepth <= 0)
        return false;
    Parser children(element.content);
    while (!children.atEnd()) {
        Element child;
        if (!children.readAny(&child) || !isWellFormed(child, maxDepth - 1))
            return false;
    }
    return true;
}

}  // namespace cert::platform::der
