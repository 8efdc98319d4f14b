/*
 * Builds DER bytes by nesting calls: each function encodes its content and hands it to tlv, which
 * adds the tag and length. Results are plain byte arrays, so the output of one call can be content
 * for another. No state is kept between calls.
 */
#include "tests/support/der_writer.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

// A structure that cannot be written is a broken test, not a test result.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "DER writer: %s\n", what);
    std::abort();
}

}  // namespace

namespace derw {

QByteArray tlv(quint8 tag, const QByteArray& content) {
    QByteArray out(1, char(tag));
    const qsizetype length = content.size();
    // Lengths below 128 take one byte; longer ones get a count byte first, so 300 becomes 82 01
    // 2C.
    if (length < 0x80) {
        out.append(char(length));
    } else {
        QByteArray octets;
        for (qsizetype v = length; v > 0; v >>= 8)
            octets.prepend(char(v & 0xFF));
        out.append(char(0x80 | octets.size()));
        out.append(octets);
    }
    return out + content;
}

QByteArray sequence(const QList<QByteArray>& children) {
    QByteArray content;
    for (const QByteArray& child : children)
        content += child;
    return tlv(0x30, content);
}

QByteArray integer(quint64 value) {
    QByteArray content;
    // The loop body runs before the test so that zero still yields one content byte.
    do {
        content.prepend(char(value & 0xFF));
        value >>= 8;
    } while (value);
    // INTEGER is signed: without the extra zero byte, 128 would read as -128.
    if (quint8(content[0]) & 0x80)
        content.prepend('\0');
    return tlv(0x02, content);
}

QByteArray oid(const QString& dotted) {
    const QStringList parts = dotted.split(QLatin1Char('.'));
    if (parts.size() < 2)
        fail("oid");
    QList<quint64> arcs;
    // The first two arcs share one number: 1.2 gives 42.
    arcs.append(parts[0].toULongLong() * 40 + parts[1].toULongLong());
    for (qsizetype i = 2; i < parts.size(); ++i)
        arcs.append(parts[i].toULongLong());
    QByteArray content;
    for (quint64 arc : arcs) {
        // Base 128, high bit set on all but the last byte: 840 becomes 86 48.
        QByteArray encoded(1, char(arc & 0x7F));
        for (arc >>= 7; arc; arc >>= 7)
            encoded.prepend(char(0x80 | (arc & 0x7F)));
        content += encoded;
    }
    return tlv(0x06, content);
}

QByteArray null() {
    return tlv(0x05, {});
}

QByteArray octets(const QByteArray& content) {
    return tlv(0x04, content);
}

QByteArray explicitZero(const QByteArray& inner) {
    return tlv(0xA0, inner);
}

}  // namespace derw

}  // namespace testsupport
