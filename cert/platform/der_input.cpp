#include "cert/platform/der_input.h"

#include "cert/platform/secure_memory.h"

#include <cstring>
#include <vector>

namespace cert::platform::der {

namespace {

constexpr int kMaxLengthOctets = 4;
constexpr int kMaxTagNumberOctets = 4;
constexpr quint8 kIndefiniteLength = 0x80;

bool readIdentifierAndLength(Input input, Header* out) {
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
        if (!readIdentifierAndLength(Input(input.data + at, input.size - at), &h) || h.tag == 0)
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
    if (!readIdentifierAndLength(rest_, &h) || h.tag == 0)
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

qint64 lengthFieldSize(qint64 length) {
    qint64 n = 1;
    if (length >= 0x80)
        for (qint64 v = length; v; v >>= 8)
            ++n;
    return n;
}

// Re-encodes in two passes so the work stays linear whatever the nesting: the first measures
// every constructed element and records its new content length in pre-order (or that it is
// copied as it is), the second writes into a buffer of exactly that size, so no partial copy of
// the input (container bytes, say) is ever left in a freed buffer.
class DerWriter {
public:
    explicit DerWriter(Input in) : in_(in), bound_(4 * qint64(in.size) + 64) {}

    bool run(QByteArray* out) {
        qint64 end = 0;
        qint64 length = 0;
        if (!measure(0, in_.size, 0, &end, &length) || end != in_.size)
            return false;
        QByteArray result(length, Qt::Uninitialized);
        cursor_ = result.data();
        next_ = 0;
        write(0);
        if (cursor_ != result.constData() + result.size()) {
            wipeMemory(result.data(), size_t(result.size()));
            return false;
        }
        *out = std::move(result);
        return true;
    }

private:
    struct Plan {
        qint64 length = -1;   // new content length; -1: the element is copied as it is
        bool joined = false;  // a constructed string written as one primitive string
    };

    Input at(qint64 pos, qint64 limit) const { return Input(in_.data + pos, limit - pos); }

    // The element at pos as the parser reads it under the BER rules, ending by limit.
    bool element(qint64 pos, qint64 limit, Element* e) const {
        Parser parser(at(pos, limit), Rules::Ber);
        return parser.readAny(e);
    }

    bool measure(qint64 pos, qint64 limit, int depth, qint64* end, qint64* outLength) {
        if (depth > kMaxDepth)
            return false;
        Header h;
        if (!readHeader(at(pos, limit), &h) || h.tag == 0)
            return false;
        if (!(h.tag & kConstructed)) {
            if (h.indefinite || h.length > quint64(limit - pos - h.size))
                return false;
            *end = pos + h.size + qint64(h.length);
            *outLength = *end - pos;
            return true;
        }
        const size_t slot = plan_.size();
        plan_.push_back({});
        if (isUniversal(h.tag) && isStringType(h.number)) {
            Element e;
            qint64 joined = 0;
            quint8 unused = 0;
            bool closed = false;
            if (!element(pos, limit, &e))
                return false;
            *end = pos + e.whole.size;
            if (!joinString(e, h.number, depth, nullptr, &joined, &unused, &closed)) {
                if (h.indefinite)
                    return false;
                *outLength = e.whole.size;  // kept as it was read
                return true;
            }
            const qint64 content = joined + (h.number == kBitString ? 1 : 0);
            plan_[slot] = {content, true};
            *outLength = 1 + lengthFieldSize(content) + content;
            return *outLength <= bound_;
        }
        qint64 sum = 0;
        qint64 p = pos + h.size;
        if (h.indefinite) {
            for (;;) {
                if (isEndOfContents(in_, p) && p + 2 <= limit) {
                    *end = p + 2;
                    break;
                }
                qint64 childEnd = 0;
                qint64 childLength = 0;
                if (!measure(p, limit, depth + 1, &childEnd, &childLength))
                    return false;
                sum += childLength;
                if (sum > bound_)
                    return false;
                p = childEnd;
            }
        } else {
            if (h.length > quint64(limit - pos - h.size))
                return false;
            const qint64 contentEnd = pos + h.size + qint64(h.length);
            *end = contentEnd;
            bool childrenOk = true;
            while (p < contentEnd) {
                qint64 childEnd = 0;
                qint64 childLength = 0;
                if (!measure(p, contentEnd, depth + 1, &childEnd, &childLength) ||
                    (sum += childLength) > bound_) {
                    childrenOk = false;
                    break;
                }
                p = childEnd;
            }
            if (!childrenOk) {
                // A definite element whose inside cannot be re-encoded is kept as it was, as the
                // crypto library keeps a value it does not look into.
                plan_.resize(slot + 1);
                plan_[slot] = {};
                *outLength = contentEnd - pos;
                return true;
            }
        }
        const qint64 total = h.identifierSize + lengthFieldSize(sum) + sum;
        if (total > bound_)
            return false;
        plan_[slot] = {sum, false};
        *outLength = total;
        return true;
    }

    void copy(Input bytes) {
        std::memcpy(cursor_, bytes.data, size_t(bytes.size));
        cursor_ += bytes.size;
    }

    void putLength(qint64 length) {
        if (length < 0x80) {
            *cursor_++ = char(length);
            return;
        }
        const qint64 octets = lengthFieldSize(length) - 1;
        *cursor_++ = char(0x80 | octets);
        for (qint64 i = octets - 1; i >= 0; --i)
            *cursor_++ = char((length >> (8 * i)) & 0xFF);
    }

    // Writes the element at pos as measured; returns the offset just past it in the input.
    qint64 write(qint64 pos) {
        Header h;
        (void)readHeader(at(pos, in_.size), &h);  // measured before, cannot fail
        if (!(h.tag & kConstructed)) {
            const qint64 end = pos + h.size + qint64(h.length);
            copy(at(pos, end));
            return end;
        }
        const Plan plan = plan_[next_++];
        if (plan.length < 0 || plan.joined) {
            Element e;
            (void)element(pos, in_.size, &e);
            if (plan.length < 0) {
                copy(e.whole);
            } else {
                *cursor_++ = char(h.tag & ~kConstructed);
                putLength(plan.length);
                char* unusedBits = cursor_;
                if (h.number == kBitString)
                    *cursor_++ = 0;
                qint64 joined = 0;
                quint8 unused = 0;
                bool closed = false;
                (void)joinString(e, h.number, 0, this, &joined, &unused, &closed);
                if (h.number == kBitString)
                    *unusedBits = char(unused);
            }
            return pos + e.whole.size;
        }
        copy(at(pos, pos + h.identifierSize));
        putLength(plan.length);
        qint64 p = pos + h.size;
        if (h.indefinite) {
            while (!isEndOfContents(in_, p))
                p = write(p);
            return p + 2;
        }
        const qint64 end = pos + h.size + qint64(h.length);
        while (p < end)
            p = write(p);
        return end;
    }

    // The segments of a constructed string, in order; each must be of the string's own type.
    // A BIT STRING's segments each carry an unused-bits octet, and only the last may be
    // non-zero. writer (when not null) receives the joined octets.
    static bool joinString(const Element& e, quint32 number, int depth, DerWriter* writer,
                           qint64* size, quint8* unused, bool* closed) {
        if (depth > kMaxDepth)
            return false;
        Parser segments(e.content, Rules::Ber);
        while (!segments.atEnd()) {
            Element segment;
            if (!segments.readAny(&segment) || !isUniversal(segment.tag) ||
                segment.number != number)
                return false;
            if (segment.constructed()) {
                if (!joinString(segment, number, depth + 1, writer, size, unused, closed))
                    return false;
                continue;
            }
            Input bytes = segment.content;
            if (number == kBitString) {
                if (*closed || bytes.empty() || bytes[0] > 7 || (bytes.size == 1 && bytes[0]))
                    return false;
                *unused = bytes[0];
                *closed = bytes[0] != 0;
                bytes = Input(bytes.data + 1, bytes.size - 1);
            }
            if (writer)
                writer->copy(bytes);
            *size += bytes.size;
        }
        return true;
    }

    const Input in_;
    const qint64 bound_;
    std::vector<Plan> plan_;
    size_t next_ = 0;
    char* cursor_ = nullptr;
};

}  // namespace

bool toDer(Input input, QByteArray* out) {
    if (input.empty())
        return false;
    DerWriter writer(input);
    return writer.run(out);
}

bool readHeader(Input input, Header* out) {
    return readIdentifierAndLength(input, out);
}

}  // namespace cert::platform::der
