#include "cert/platform/der_input.h"

#include <cstring>
#include <vector>

namespace cert::platform::der {

namespace {

constexpr int kMaxLengthOctets = 4;
constexpr int kMaxTagNumberOctets = 4;
constexpr quint8 kIndefiniteLength = 0x80;

struct Header {
    quint8 tag = 0;
    quint32 number = 0;
    qsizetype identifierSize = 0;
    qsizetype size = 0;  // identifier and length octets
    bool indefinite = false;
    quint64 length = 0;  // definite form only
};

// Identifier and length octets at the start of input; the content is not looked at.
bool readHeader(Input input, Header* out) {
    if (input.size < 2)
        return false;
    Header h;
    h.tag = input[0];
    qsizetype at = 1;
    if ((h.tag & kHighTagForm) == kHighTagForm) {
        // The first number octet may not be 0x80: that would be a zero group in front.
        if (input[at] == 0x80)
            return false;
        quint32 number = 0;
        for (int count = 0;; ++count) {
            if (count == kMaxTagNumberOctets || at >= input.size)
                return false;
            const quint8 octet = input[at++];
            number = (number << 7) | (octet & 0x7F);
            if (!(octet & 0x80))
                break;
        }
        if (number < kHighTagForm)
            return false;  // numbers below 31 have the one-octet form
        h.number = number;
    } else {
        h.number = h.tag & kHighTagForm;
    }
    h.identifierSize = at;
    if (at >= input.size)
        return false;
    const quint8 first = input[at++];
    if (first == kIndefiniteLength) {
        h.indefinite = true;
    } else if (first & 0x80) {
        const int count = first & 0x7F;
        if (count > kMaxLengthOctets || input.size - at < count)
            return false;
        for (int i = 0; i < count; ++i)
            h.length = (h.length << 8) | input[at++];
    } else {
        h.length = first;
    }
    h.size = at;
    *out = h;
    return true;
}

bool isUniversal(quint8 tag) {
    return (tag & kClassMask) == 0;
}

// The universal types BER lets a sender cut into segments (X.690 8.21 and the string types).
bool isStringType(quint32 number) {
    return number == 3 || number == 4 || number == 7 || number == 12 ||
           (number >= 18 && number <= 30);
}

bool isEndOfContents(Input input, qsizetype at) {
    return input.size - at >= 2 && input[at] == 0 && input[at + 1] == 0;
}

// Where the content of an indefinite element that starts at `at` ends: the offset of its
// end-of-contents. Walked flat, counting open indefinite elements, so the depth costs no stack.
bool findEndOfContents(Input input, qsizetype at, qsizetype* contentEnd) {
    int open = 1;
    while (true) {
        if (isEndOfContents(input, at)) {
            if (--open == 0) {
                *contentEnd = at;
                return true;
            }
            at += 2;
            continue;
        }
        Header h;
        if (!readHeader(Input(input.data + at, input.size - at), &h) || h.tag == 0)
            return false;
        if (h.indefinite) {
            if (!(h.tag & kConstructed) || ++open > kMaxDepth)
                return false;
            at += h.size;
            continue;
        }
        if (h.length > quint64(input.size - at - h.size))
            return false;
        at += h.size + qsizetype(h.length);
    }
}

}  // namespace

bool operator==(const Input& a, const Input& b) {
    return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, size_t(a.size)) == 0);
}

bool Parser::readAny(Element* out) {
    Header h;
    // Universal tag 0 marks the end of an indefinite element and is never an element itself.
    if (!readHeader(rest_, &h) || h.tag == 0)
        return false;
    const bool constructed = h.tag & kConstructed;
    if (rules_ == Rules::Der &&
        (h.indefinite || (constructed && isUniversal(h.tag) && isStringType(h.number))))
        return false;
    qsizetype contentSize = 0;
    qsizetype total = 0;
    if (h.indefinite) {
        if (!constructed)
            return false;
        qsizetype contentEnd = 0;
        if (!findEndOfContents(rest_, h.size, &contentEnd))
            return false;
        contentSize = contentEnd - h.size;
        total = contentEnd + 2;
    } else {
        if (h.length > quint64(rest_.size - h.size))
            return false;
        contentSize = qsizetype(h.length);
        total = h.size + contentSize;
    }
    if (out) {
        out->tag = h.tag;
        out->number = h.number;
        out->indefinite = h.indefinite;
        out->content = Input(rest_.data + h.size, contentSize);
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

bool isWellFormed(const Element& element, int maxDepth, Rules rules) {
    if (!element.constructed() || maxDepth <= 0)
        return true;
    Parser children(element.content, rules);
    while (!children.atEnd()) {
        Element child;
        if (!children.readAny(&child) || !isWellFormed(child, maxDepth - 1, rules))
            return false;
    }
    return true;
}

namespace {

// Writes the DER form of BER elements in two passes: the first measures every constructed
// element's DER content (in the order the second meets them), the second writes. Each byte is
// visited once a pass, whatever the nesting.
class DerWriter {
public:
    bool measure(const Element& e, int depth, qsizetype* size) {
        if (depth > kMaxDepth)
            return false;
        if (!e.constructed()) {
            *size = e.content.size;
            return true;
        }
        if (isUniversal(e.tag) && isStringType(e.number)) {
            quint8 unused = 0;
            bool last = false;
            qsizetype joined = 0;
            if (!joinString(e, e.number, depth, nullptr, &joined, &unused, &last))
                return false;
            *size = joined + (e.number == 3 ? 1 : 0);
            return true;
        }
        const size_t slot = lengths_.size();
        lengths_.push_back(0);
        Parser children(e.content, Rules::Ber);
        qsizetype total = 0;
        while (!children.atEnd()) {
            Element child;
            qsizetype childSize = 0;
            if (!children.readAny(&child) || !measure(child, depth + 1, &childSize))
                return false;
            total += headerSize(child, childSize) + childSize;
        }
        lengths_[slot] = total;
        *size = total;
        return true;
    }

    void write(const Element& e, QByteArray* out) {
        if (!e.constructed()) {
            appendHeader(e, e.content.size, out);
            out->append(e.content.chars(), e.content.size);
            return;
        }
        if (isUniversal(e.tag) && isStringType(e.number)) {
            QByteArray joined;
            quint8 unused = 0;
            bool last = false;
            qsizetype size = 0;
            joinString(e, e.number, 0, &joined, &size, &unused, &last);
            if (e.number == 3)
                joined.prepend(char(unused));
            out->append(char(e.tag & ~kConstructed));
            appendLength(joined.size(), out);
            out->append(joined);
            return;
        }
        const qsizetype size = lengths_[next_++];
        appendHeader(e, size, out);
        Parser children(e.content, Rules::Ber);
        Element child;
        while (children.readAny(&child))
            write(child, out);
    }

    static qsizetype headerSize(const Element& e, qsizetype contentSize) {
        Header h;
        readHeader(e.whole, &h);
        const bool joined = e.constructed() && isUniversal(e.tag) && isStringType(e.number);
        return (joined ? 1 : h.identifierSize) + lengthOctets(contentSize);
    }

private:
    static int lengthOctets(qsizetype length) {
        int n = 1;
        if (length >= 0x80)
            for (qsizetype v = length; v; v >>= 8)
                ++n;
        return n;
    }

    static void appendLength(qsizetype length, QByteArray* out) {
        if (length < 0x80) {
            out->append(char(length));
            return;
        }
        const int n = lengthOctets(length) - 1;
        out->append(char(0x80 | n));
        for (int i = n - 1; i >= 0; --i)
            out->append(char(quint8(length >> (8 * i))));
    }

    static void appendHeader(const Element& e, qsizetype contentSize, QByteArray* out) {
        Header h;
        readHeader(e.whole, &h);
        out->append(e.whole.chars(), h.identifierSize);
        appendLength(contentSize, out);
    }

    // The segments of a constructed string, in order; each must be of the string's own type.
    // A BIT STRING's segments each carry an unused-bits octet, and only the last may be
    // non-zero.
    static bool joinString(const Element& e, quint32 number, int depth, QByteArray* into,
                           qsizetype* size, quint8* unused, bool* closed) {
        if (depth > kMaxDepth)
            return false;
        Parser segments(e.content, Rules::Ber);
        while (!segments.atEnd()) {
            Element segment;
            if (!segments.readAny(&segment) || !isUniversal(segment.tag) ||
                segment.number != number)
                return false;
            if (segment.constructed()) {
                if (!joinString(segment, number, depth + 1, into, size, unused, closed))
                    return false;
                continue;
            }
            Input bytes = segment.content;
            if (number == 3) {
                if (*closed || bytes.empty() || bytes[0] > 7 || (bytes.size == 1 && bytes[0]))
                    return false;
                *unused = bytes[0];
                *closed = bytes[0] != 0;
                bytes = Input(bytes.data + 1, bytes.size - 1);
            }
            if (into)
                into->append(bytes.chars(), bytes.size);
            *size += bytes.size;
        }
        return true;
    }

    std::vector<qsizetype> lengths_;
    size_t next_ = 0;
};

}  // namespace

bool toDer(Input input, QByteArray* out) {
    Parser parser(input, Rules::Ber);
    Element element;
    if (!parser.readAny(&element) || !parser.atEnd())
        return false;
    DerWriter writer;
    qsizetype size = 0;
    if (!writer.measure(element, 0, &size))
        return false;
    QByteArray result;
    result.reserve(DerWriter::headerSize(element, size) + size);
    writer.write(element, &result);
    *out = std::move(result);
    return true;
}

}  // namespace cert::platform::der
