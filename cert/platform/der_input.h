#pragma once

#include <QByteArray>

#include <cstddef>

// The platform layer's own DER reading: views into a buffer someone else owns, and a parser
// that takes the elements of one level in order. Single-octet tags, definite lengths of one to
// four octets (a longer form than needed is accepted, as encoders in the wild write it), and
// content that must lie inside its parent. Nothing is copied and nothing throws.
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

// One element as read: its identifier octet, its content and its whole encoding.
struct Element {
    quint8 tag = 0;
    Input content;
    Input whole;
};

// Reads the elements of one level one after another.
class Parser {
public:
    Parser() = default;
    explicit Parser(Input input) : rest_(input) {}

    // The next element. False at the end, and for a high tag number, the indefinite form, a
    // length of more than four octets or content that runs past the input; a failed read
    // leaves the parser where it was.
    [[nodiscard]] bool readAny(Element* out);
    // The next element only when it carries this tag.
    [[nodiscard]] bool read(quint8 tag, Element* out);
    // True when the next element carries this tag (false at the end).
    bool peek(quint8 tag) const;
    bool atEnd() const { return rest_.size == 0; }

private:
    Input rest_;
};

// True when every constructed element below, down to maxDepth levels, is a well-formed run of
// elements that fills its parent exactly. Primitive content is not looked into.
[[nodiscard]] bool isWellFormed(const Element& element, int maxDepth);

}  // namespace cert::platform::der
