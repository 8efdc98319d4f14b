#pragma once

#include <QByteArray>

#include <cstddef>

// The platform layer's one reader of tags and lengths: views into a buffer someone else owns,
// and a parser that takes the elements of one level in order. Every other reader of encoded
// structures in the program is built on it, so each rule below holds everywhere:
// - identifier: one octet, or the high-tag form (0x1F and up to four base-128 octets, for tag
//   numbers of 31 and more, minimally encoded); universal tag 0 is the end-of-contents marker
//   and no element;
// - length: below 0x80 the length itself, else 0x81..0x84 and that many big-endian octets (a
//   longer form than needed is accepted, as encoders in the wild write it);
// - content lies inside its parent;
// - DER rules, the default: definite lengths only, and the string types are primitive;
// - BER rules add the indefinite form (0x80, constructed only, content up to a matching
//   end-of-contents, nested at most kMaxDepth deep) and constructed strings.
// Nothing is copied and nothing throws.
namespace cert::platform::der {

// A run of bytes inside a buffer that outlives the view.
struct Input {
    const quint8* data = nullptr;
    qsizetype size = 0;

    Input() = default;
    Input(const quint8* d, qsizetype s) : data(d), size(s) {}
    explicit Input(const QByteArray& bytes)
        : data(reinterpret_cast<const quint8*>(bytes.constData())), size(bytes.size()) {}

    bool empty() const { return size == 0; }
    quint8 operator[](qsizetype i) const { return data[i]; }
    // A deep copy, for values that outlive the buffer.
    QByteArray toByteArray() const { return QByteArray(reinterpret_cast<const char*>(data), size); }
    const char* chars() const { return reinterpret_cast<const char*>(data); }
};

bool operator==(const Input& a, const Input& b);

inline constexpr quint8 kBoolean = 0x01;
inline constexpr quint8 kInteger = 0x02;
inline constexpr quint8 kBitString = 0x03;
inline constexpr quint8 kOctetString = 0x04;
inline constexpr quint8 kNull = 0x05;
inline constexpr quint8 kOid = 0x06;
inline constexpr quint8 kUtf8String = 0x0C;
inline constexpr quint8 kNumericString = 0x12;
inline constexpr quint8 kPrintableString = 0x13;
inline constexpr quint8 kT61String = 0x14;
inline constexpr quint8 kVideotexString = 0x15;
inline constexpr quint8 kIa5String = 0x16;
inline constexpr quint8 kUtcTime = 0x17;
inline constexpr quint8 kGeneralizedTime = 0x18;
inline constexpr quint8 kGraphicString = 0x19;
inline constexpr quint8 kVisibleString = 0x1A;
inline constexpr quint8 kGeneralString = 0x1B;
inline constexpr quint8 kUniversalString = 0x1C;
inline constexpr quint8 kBmpString = 0x1E;
inline constexpr quint8 kSequence = 0x30;
inline constexpr quint8 kSet = 0x31;
inline constexpr quint8 kConstructed = 0x20;
inline constexpr quint8 kContextSpecific = 0x80;
inline constexpr quint8 kClassMask = 0xC0;
// The low bits of an identifier octet that announce the high-tag form.
inline constexpr quint8 kHighTagForm = 0x1F;

// Nesting deeper than this is refused where a reader has to descend (indefinite lengths,
// constructed strings). The crypto library's own limit for nested structures is 30.
inline constexpr int kMaxDepth = 64;

enum class Rules { Der, Ber };

// One element as read: its first identifier octet (for the high-tag form, class and
// constructed bits with 0x1F, so it equals no single-octet tag), its tag number, its content
// (for the indefinite form without the end-of-contents) and its whole encoding.
struct Element {
    quint8 tag = 0;
    quint32 number = 0;
    bool indefinite = false;
    Input content;
    Input whole;

    bool constructed() const { return tag & kConstructed; }
};

// Reads the elements of one level one after another.
class Parser {
public:
    Parser() = default;
    explicit Parser(Input input, Rules rules = Rules::Der) : rest_(input), rules_(rules) {}

    // The next element. False at the end and for anything the rules above refuse; a failed
    // read leaves the parser where it was.
    [[nodiscard]] bool readAny(Element* out);
    // The next element only when its first identifier octet is this tag.
    [[nodiscard]] bool read(quint8 tag, Element* out);
    // True when the next element's first identifier octet is this tag (false at the end).
    bool peek(quint8 tag) const;
    bool atEnd() const { return rest_.size == 0; }
    // What is left to read.
    Input rest() const { return rest_; }
    Rules rules() const { return rules_; }

private:
    Input rest_;
    Rules rules_ = Rules::Der;
};

// True when every constructed element below, down to maxDepth levels, is a run of elements
// under the rules that fills its parent exactly. Primitive content, and what lies deeper than
// maxDepth, is not looked into: the crypto library takes such values (ANY) whole as well.
[[nodiscard]] bool isWellFormed(const Element& element, int maxDepth, Rules rules = Rules::Der);

// The identifier and length octets at the start of input, under the rules above; the content
// is not looked at (a definite length may run past input).
struct Header {
    quint8 tag = 0;
    quint32 number = 0;
    qsizetype identifierSize = 0;
    qsizetype size = 0;  // identifier and length octets
    bool indefinite = false;
    quint64 length = 0;  // the definite form's
};
[[nodiscard]] bool readHeader(Input input, Header* out);

// The definite form of one BER element that spans input exactly: constructed elements get
// definite lengths in their shortest form, constructed strings are joined into one primitive
// string, primitive elements are copied as read, and a definite element whose inside is no run
// of elements (or lies deeper than kMaxDepth) is copied as it is, as the crypto library keeps a
// value it does not look into. False when input is not one element under the BER rules, for
// indefinite elements nested deeper than kMaxDepth, and for output longer than 4 * size + 64.
// A result that is not written is wiped, so the input may be secret.
[[nodiscard]] bool toDer(Input input, QByteArray* out);

}  // namespace cert::platform::der
