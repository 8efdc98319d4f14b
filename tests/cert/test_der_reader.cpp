/*
 * Table-driven checks of reading DER: lengths, items, integers, object identifiers and child
 * walks, then the platform parser under DER and BER rules and its conversion to DER. A _data
 * function fills rows, and the slot it is named after runs once per row and fetches the columns by
 * name, so column names and types must agree on both sides. Items point into the array they were
 * read from, so that array has to outlive them and must not be swapped for an equal copy. Most
 * rows sit on a limit or one step past it.
 */
#include "cert/der_reader.h"
#include "cert/platform/der_input.h"

#include <QTest>

using namespace cert;

namespace {

// Takes octets as spaced hex digits. fromHex skips characters that are not hex digits instead of
// failing, so a typing mistake in a row gives different bytes, not an error.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Base-128 octets of one OID arc, most significant group first.
QByteArray arc(quint64 value) {
    // The last octet keeps its top bit clear, which marks the end of the arc. For 1079 this is
    // 1079 & 0x7F = 0x37, and the loop then puts 0x80 | 8 = 0x88 in front, giving 88 37.
    QByteArray out(1, char(value & 0x7F));
    // The shift happens in the condition, so a value up to 127 stays one octet and zero still
    // yields a single 00.
    while (value >>= 7)
        out.prepend(char(0x80 | (value & 0x7F)));
    return out;
}

}  // namespace

// Q_OBJECT in a class defined in a .cpp file needs the moc include at the bottom. A slot added
// here without its _data partner runs just once, with no row to fetch from.
class TestDerReader : public QObject {
    Q_OBJECT

private slots:
    void readLength_data();
    void readLength();
    void readItem_data();
    void readItem();
    void totalLength_data();
    void totalLength();
    void itemCopiesStayInsideTheirArray();
    void unsignedInteger_data();
    void unsignedInteger();
    void dottedOid_data();
    void dottedOid();
    void childrenStopAtTheParentsEnd_data();
    void childrenStopAtTheParentsEnd();
    void berRules_data();
    void berRules();
    void toDer_data();
    void toDer();
};

// Here pos is the offset of the first length octet, not of a tag, and used counts the octets the
// length field itself takes. Rows with ok false carry zeros that are not compared.
void TestDerReader::readLength_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Values streamed into a row must have exactly the column's type, hence the qsizetype casts on
    // offsets. Plain literals match the qint32 columns.
    QTest::addColumn<qsizetype>("pos");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint32>("length");
    QTest::addColumn<qint32>("used");

    QTest::newRow("short form") << hex("05") << qsizetype(0) << true << 5 << 1;
    QTest::newRow("largest short form") << hex("7F") << qsizetype(0) << true << 127 << 1;
    // 0x81 announces one length octet, and that octet is 0x80 = 128. Two octets are used in all.
    QTest::newRow("one length octet") << hex("81 80") << qsizetype(0) << true << 128 << 2;
    QTest::newRow("two length octets") << hex("82 01 00") << qsizetype(0) << true << 256 << 3;
    // used is counted from pos, not from the start of the array: 82 12 34 is three octets although
    // reading ends at offset 5.
    QTest::newRow("at an offset") << hex("00 00 82 12 34") << qsizetype(2) << true << 0x1234 << 3;
    // The largest length that fits the signed 32-bit result. The next row is one higher and has to
    // be refused rather than turn negative.
    QTest::newRow("2^31 - 1") << hex("84 7F FF FF FF") << qsizetype(0) << true << 0x7FFFFFFF << 5;
    QTest::newRow("2^31") << hex("84 80 00 00 00") << qsizetype(0) << false << 0 << 0;
    QTest::newRow("indefinite 0x80") << hex("80") << qsizetype(0) << false << 0 << 0;
    // The value is only 1 and would fit, but the count of five length octets is refused before the
    // leading zeros matter.
    QTest::newRow("five length octets 0x85")
        << hex("85 00 00 00 00 01") << qsizetype(0) << false << 0 << 0;
    QTest::newRow("0xFF") << hex("FF 00") << qsizetype(0) << false << 0 << 0;
    QTest::newRow("length octets past the end") << hex("82 01") << qsizetype(0) << false << 0 << 0;
    QTest::newRow("negative offset") << hex("05") << qsizetype(-1) << false << 0 << 0;
    QTest::newRow("offset at the end") << hex("05") << qsizetype(1) << false << 0 << 0;
    QTest::newRow("empty") << QByteArray() << qsizetype(0) << false << 0 << 0;
}

void TestDerReader::readLength() {
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, pos);
    QFETCH(bool, ok);
    QFETCH(qint32, length);
    QFETCH(qint32, used);
    // No row expects -7, so a reader that returns true without writing its results fails the
    // comparisons below.
    qint32 gotLength = -7;
    qint32 gotUsed = -7;
    QCOMPARE(readDerLength(bytes, pos, &gotLength, &gotUsed), ok);
    if (ok) {
        QCOMPARE(gotLength, length);
        QCOMPARE(gotUsed, used);
    }
}

// headerLength covers the tag and length octets, length covers the content alone, and next is the
// offset just after the item, measured from the start of the array.
void TestDerReader::readItem_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("pos");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("tag");
    QTest::addColumn<qint32>("length");
    QTest::addColumn<qint32>("headerLength");
    QTest::addColumn<qsizetype>("next");

    QTest::newRow("empty content")
        << hex("05 00") << qsizetype(0) << true << 0x05 << 0 << 2 << qsizetype(2);
    // 2 header octets and 3 content octets end at 5, exactly the array size. An end equal to the
    // size is accepted.
    QTest::newRow("fills the array")
        << hex("04 03 AA BB CC") << qsizetype(0) << true << 0x04 << 3 << 2 << qsizetype(5);
    // Read from offset 2: 2 + 2 header + 2 content gives next = 6, and the FF behind it is left
    // alone.
    QTest::newRow("second item") << hex("05 00 A0 02 01 02 FF") << qsizetype(2) << true << 0xA0 << 2
                                 << 2 << qsizetype(6);
    // 81 01 spells a length of 1 that would fit the short form, and the reader accepts it. The
    // header grows to 3 octets, so next is 3 + 1 = 4.
    QTest::newRow("long form") << hex("30 81 01 00") << qsizetype(0) << true << 0x30 << 1 << 3
                               << qsizetype(4);
    // A high tag number: the first identifier octet is the tag, the number octets are header.
    QTest::newRow("high tag number")
        << hex("1F 22 01 41") << qsizetype(0) << true << 0x1F << 1 << 3 << qsizetype(4);
    // The number octets 81 00 mean 1 * 128 + 0 = 128. The header is BF, 81, 00 and the length
    // octet 00, four octets with no content.
    QTest::newRow("high tag number in two octets")
        << hex("BF 81 00 00") << qsizetype(0) << true << 0xBF << 0 << 4 << qsizetype(4);
    // Numbers up to 30 fit the low five bits of a single identifier octet, so 1F 01 is a second
    // spelling of number 1 and is refused.
    QTest::newRow("high-tag form of a number below 31")
        << hex("1F 01 00") << qsizetype(0) << false << 0 << 0 << 0 << qsizetype(0);
    // 80 is a continuation octet whose seven value bits are zero. It adds nothing to the number
    // 0x22, so the encoding is not the shortest.
    QTest::newRow("high tag number with a zero group in front")
        << hex("1F 80 22 00") << qsizetype(0) << false << 0 << 0 << 0 << qsizetype(0);
    QTest::newRow("high tag number unterminated")
        << hex("1F 81") << qsizetype(0) << false << 0 << 0 << 0 << qsizetype(0);
    QTest::newRow("end-of-contents is no element")
        << hex("00 00") << qsizetype(0) << false << 0 << 0 << 0 << qsizetype(0);
    // 0x24 is the OCTET STRING tag 0x04 with the constructed bit 0x20 set. DER allows strings in
    // primitive form only.
    QTest::newRow("constructed OCTET STRING is BER")
        << hex("24 03 04 01 41") << qsizetype(0) << false << 0 << 0 << 0 << qsizetype(0);
    QTest::newRow("content one octet short")
        << hex("04 04 AA BB CC") << qsizetype(0) << false << 0 << 0 << 0 << qsizetype(0);
    // The length itself is valid for qint32, but 6 header octets plus 2^31 - 1 is not. The end
    // check must hold without a 32-bit sum that wraps.
    QTest::newRow("claims 2^31 - 1 octets")
        << hex("04 84 7F FF FF FF 00") << qsizetype(0) << false << 0 << 0 << 0 << qsizetype(0);
    QTest::newRow("indefinite length")
        << hex("30 80 05 00 00 00") << qsizetype(0) << false << 0 << 0 << 0 << qsizetype(0);
    QTest::newRow("five length octets")
        << hex("04 85 00 00 00 00 01 AA") << qsizetype(0) << false << 0 << 0 << 0 << qsizetype(0);
    // The array is not empty at offset 2, but a tag without a length octet is no item.
    QTest::newRow("one octet left")
        << hex("05 00 05") << qsizetype(2) << false << 0 << 0 << 0 << qsizetype(0);
    QTest::newRow("negative offset")
        << hex("05 00") << qsizetype(-1) << false << 0 << 0 << 0 << qsizetype(0);
    QTest::newRow("offset past the end")
        << hex("05 00") << qsizetype(5) << false << 0 << 0 << 0 << qsizetype(0);
}

void TestDerReader::readItem() {
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, pos);
    QFETCH(bool, ok);
    QFETCH(int, tag);
    QFETCH(qint32, length);
    QFETCH(qint32, headerLength);
    QFETCH(qsizetype, next);
    DerItem item;
    qsizetype gotNext = -1;
    QCOMPARE(readDerItem(bytes, pos, &item, &gotNext), ok);
    // Nothing is promised about item or next after a failed read, so they are not looked at.
    if (!ok)
        return;
    QCOMPARE(int(item.tag), tag);
    QCOMPARE(item.length, length);
    QCOMPARE(item.headerLength, headerLength);
    QCOMPARE(gotNext, next);
    // The offset helpers work back from the item and the array. For the "second item" row they
    // must give 2 + 2 = 4 for the content and 6 for the end, matching what the reader reported.
    QCOMPARE(derContentOffset(bytes, item), pos + headerLength);
    QCOMPARE(derEndOffset(bytes, item), next);
}

// The total counts the header as well as the content. -1 stands for anything that is not a
// complete SEQUENCE at the start of the array.
void TestDerReader::totalLength_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("total");

    QTest::newRow("sequence") << hex("30 03 02 01 05") << qint64(5);
    QTest::newRow("trailing bytes ignored") << hex("30 03 02 01 05 FF FF") << qint64(5);
    // 82 01 00 is a length of 256, and the header takes 4 octets, so the total is 260.
    QTest::newRow("long form") << (hex("30 82 01 00") + QByteArray(256, 0)) << qint64(260);
    QTest::newRow("not a sequence") << hex("31 03 02 01 05") << qint64(-1);
    QTest::newRow("truncated") << hex("30 05 02 01") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
}

void TestDerReader::totalLength() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, total);
    QCOMPARE(derTotalLength(bytes), total);
}

// The copying helpers must return empty bytes whenever an item does not lie wholly inside the
// array passed with it, whatever its fields claim.
void TestDerReader::itemCopiesStayInsideTheirArray() {
    const QByteArray bytes = hex("30 05 04 03 AA BB CC");
    DerItem outer;
    qsizetype next = 0;
    QVERIFY(readDerItem(bytes, 0, &outer, &next));
    DerItem inner;
    // The outer header takes two octets, so its first child starts at offset 2.
    QVERIFY(readDerItem(bytes, 2, &inner, &next));
    QCOMPARE(derItemBytes(bytes, inner), hex("04 03 AA BB CC"));
    QCOMPARE(derContentBytes(bytes, inner), hex("AA BB CC"));
    QCOMPARE(derItemBytes(bytes, outer), bytes);

    // The same item against an array it does not point into.
    const QByteArray other = bytes;  // shares storage until detached
    // This constructor copies the octets into new storage. The contents are equal but the
    // addresses differ, so an item read from bytes does not belong here, while other still shares
    // the original storage and keeps working.
    QByteArray detached(bytes.constData(), bytes.size());
    QCOMPARE(derItemBytes(other, inner), hex("04 03 AA BB CC"));
    QVERIFY(derItemBytes(detached, inner).isEmpty());
    QVERIFY(derContentBytes(detached, inner).isEmpty());

    // A length reaching past the array, and a header that would start before it.
    DerItem tooLong = inner;
    // The inner content starts at offset 4 and the array holds 7 octets. A length of 3 ends
    // exactly at the end, and 4 would read one octet past it.
    tooLong.length = 4;
    QVERIFY(derContentBytes(bytes, tooLong).isEmpty());
    DerItem headerBeforeStart = outer;
    // The outer content starts at offset 2, so a header of 3 octets would begin at offset -1.
    headerBeforeStart.headerLength = 3;
    QVERIFY(derItemBytes(bytes, headerBeforeStart).isEmpty());
    QVERIFY(derItemBytes(bytes, DerItem{}).isEmpty());
}

// INTEGER content is two's complement, big-endian and minimal. A leading 00 is required when the
// next octet has its top bit set and forbidden otherwise.
void TestDerReader::unsignedInteger_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint64>("value");

    QTest::newRow("zero") << hex("00") << true << quint64(0);
    QTest::newRow("small") << hex("05") << true << quint64(5);
    // Without the 00 the octet 80 would mean -128, so here the zero is needed and the value is
    // 128.
    QTest::newRow("00 80") << hex("00 80") << true << quint64(128);
    QTest::newRow("eight octets") << hex("7F FF FF FF FF FF FF FF") << true
                                  << quint64(0x7FFFFFFFFFFFFFFF);
    // Nine octets are fine when the first is the sign octet 00, since the value still fits 64
    // bits. The nine-octet row further down starts with 01 and does not fit.
    QTest::newRow("eight octets after a zero")
        << hex("00 FF FF FF FF FF FF FF FF") << true << quint64(0xFFFFFFFFFFFFFFFF);
    QTest::newRow("00 7F not minimal") << hex("00 7F") << false << quint64(0);
    QTest::newRow("00 00 not minimal") << hex("00 00") << false << quint64(0);
    QTest::newRow("80 negative") << hex("80") << false << quint64(0);
    QTest::newRow("FF negative") << hex("FF") << false << quint64(0);
    QTest::newRow("nine octets") << hex("01 02 03 04 05 06 07 08 09") << false << quint64(0);
    QTest::newRow("empty") << QByteArray() << false << quint64(0);
}

void TestDerReader::unsignedInteger() {
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(quint64, value);
    // Builds a short-form item, which works for content up to 127 octets. The array needs a name
    // because item points into it until the end of the test.
    const QByteArray encoded = QByteArray(1, char(der::kInteger)) + char(content.size()) + content;
    DerItem item;
    qsizetype next = 0;
    // Must succeed for the rejected rows too: reading an item does not judge its content, so a
    // refusal can only come from derUnsignedInteger.
    QVERIFY(readDerItem(encoded, 0, &item, &next));
    quint64 result = 0xDEADBEEF;
    QCOMPARE(derUnsignedInteger(item, &result), ok);
    if (ok)
        QCOMPARE(result, value);
}

// The first encoded number joins two arcs as 40 * first + second. The first is 0 or 1 below 80 and
// 2 from 80 on, where the second has no upper limit of 39. An empty expected string means the
// identifier is refused.
void TestDerReader::dottedOid_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("dotted");

    constexpr quint64 kLimit = quint64(1) << 48;
    // 2A = 42 = 40 + 2 gives 1.2. Then 86 48 = 6 * 128 + 72 = 840, and 86 F7 0D = 6 * 16384 + 119
    // * 128 + 13 = 113549.
    QTest::newRow("sha256WithRSAEncryption")
        << hex("2A 86 48 86 F7 0D 01 01 0B") << QStringLiteral("1.2.840.113549.1.1.11");
    QTest::newRow("0x55") << hex("55") << QStringLiteral("2.5");
    QTest::newRow("0.0") << hex("00") << QStringLiteral("0.0");
    QTest::newRow("first arc 39") << hex("27") << QStringLiteral("0.39");
    QTest::newRow("first arc 40") << hex("28") << QStringLiteral("1.0");
    QTest::newRow("first arc 79") << hex("4F") << QStringLiteral("1.39");
    QTest::newRow("first arc 80") << hex("50") << QStringLiteral("2.0");
    // 88 37 = 8 * 128 + 55 = 1079, and 1079 - 80 = 999.
    QTest::newRow("2.999") << hex("88 37") << QStringLiteral("2.999");
    QTest::newRow("arc of 2^48") << (hex("2A") + arc(kLimit))
                                 << QStringLiteral("1.2.281474976710656");
    QTest::newRow("arc above 2^48") << (hex("2A") + arc(kLimit + 1)) << QString();
    // The limit applies to the encoded number, before 80 is taken off: 2^48 - 80 =
    // 281474976710576.
    QTest::newRow("first arc of 2^48") << arc(kLimit) << QStringLiteral("2.281474976710576");
    // All 64 bits set needs ten base-128 octets. The limit has to stop the accumulation before the
    // shifts overflow and leave a small, plausible arc.
    QTest::newRow("huge arc") << (hex("2A") + arc(~quint64(0))) << QString();
    // The top bit promises another octet that never comes, as it does for the final 86 in the next
    // row.
    QTest::newRow("0x81 alone") << hex("81") << QString();
    QTest::newRow("last arc open") << hex("2A 86 48 86") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    // Bounded so a hostile value cannot become a string of many megabytes.
    QTest::newRow("256 octets") << (hex("2A") + QByteArray(255, '\x01'))
                                << QStringLiteral("1.2") + QStringLiteral(".1").repeated(255);
    QTest::newRow("257 octets") << (hex("2A") + QByteArray(256, '\x01')) << QString();
}

void TestDerReader::dottedOid() {
    QFETCH(QByteArray, content);
    QFETCH(QString, dotted);
    QCOMPARE(oidToDotted(content), dotted);
    // The pointer and length overload has to agree with the array one on refusals as well as on
    // results.
    QCOMPARE(oidToDotted(content.constData(), qint32(content.size())), dotted);
}

// atEnd separates the two ways a walk can stop: true when the children fill the parent exactly,
// false when a child is broken or overruns.
void TestDerReader::childrenStopAtTheParentsEnd_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("children");
    QTest::addColumn<bool>("atEnd");

    QTest::newRow("two children") << hex("30 06 02 01 05 04 01 AA") << 2 << true;
    QTest::newRow("no children") << hex("30 00") << 0 << true;
    // The second child is whole inside the array but runs past the parent's end.
    QTest::newRow("child past the parent") << hex("30 04 02 01 05 04 01 AA") << 1 << false;
    // The parent ends at offset 6 and the first child at 5. The one octet between them is a tag
    // with no length.
    QTest::newRow("child cut short") << hex("30 04 02 01 05 04") << 1 << false;
    // The parent claims to end at 2 + 9 = 11 in an array of 5. The walk yields nothing, not even
    // the first child, which is complete.
    QTest::newRow("parent past the array") << hex("30 09 02 01 05") << 0 << false;
}

void TestDerReader::childrenStopAtTheParentsEnd() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, children);
    QFETCH(bool, atEnd);
    DerItem parent;
    // Fails just for the "parent past the array" row, since the reader refuses such a parent
    // itself. Passing nullptr skips the next offset.
    if (!readDerItem(bytes, 0, &parent, nullptr)) {
        // Stand-in for a parent taken from elsewhere: its claimed length overruns this array.
        parent.tag = der::kSequence;
        // Offset 2 and the length from octet 1 are right because the rows use a one-octet tag and
        // a short-form length.
        parent.content = bytes.constData() + 2;
        parent.length = static_cast<quint8>(bytes.at(1));
        parent.headerLength = 2;
    }
    DerChildren walk(bytes, parent);
    DerItem child;
    int count = 0;
    // next returns false both at the end and on a bad child, so the count alone cannot tell them
    // apart and atEnd is checked afterwards.
    while (walk.next(&child)) {
        QVERIFY(derEndOffset(bytes, child) <= derEndOffset(bytes, parent));
        ++count;
    }
    QCOMPARE(count, children);
    QCOMPARE(walk.atEnd(), atEnd);
}

// n nested SEQUENCEs around inner, every one in the indefinite form.
QByteArray indefinitelyNested(int levels, QByteArray inner) {
    // Wraps from the inside out, adding four octets per level: 30 80 in front and the end marker
    // 00 00 behind.
    for (int i = 0; i < levels; ++i)
        inner = hex("30 80") + inner + hex("00 00");
    return inner;
}

// content leaves out the end marker of the element itself, while whole includes header and marker.
// Rows with ber false leave both unused.
void TestDerReader::berRules_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("der");  // read under the DER rules
    QTest::addColumn<bool>("ber");  // read under the BER rules
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qsizetype>("whole");

    QTest::newRow("definite") << hex("30 03 02 01 05 FF") << true << true << hex("02 01 05")
                              << qsizetype(5);
    // 2 header octets, 3 content octets and 2 marker octets make whole 7, and the FF stays unread.
    QTest::newRow("indefinite") << hex("30 80 02 01 05 00 00 FF") << false << true
                                << hex("02 01 05") << qsizetype(7);
    // The inner element keeps its own 00 00 as part of the outer content. Searching for the first
    // two zeros would stop inside the NULL, so the end must be found by parsing the children.
    QTest::newRow("indefinite inside indefinite")
        << hex("30 80 30 80 05 00 00 00 00 00") << false << true << hex("30 80 05 00 00 00")
        << qsizetype(10);
    // The first 00 00 is the string's content and is stepped over by its length. Just the second
    // pair ends the outer element.
    QTest::newRow("definite inside indefinite holding two zero octets")
        << hex("30 80 04 02 00 00 00 00") << false << true << hex("04 02 00 00") << qsizetype(8);
    QTest::newRow("indefinite primitive")
        << hex("04 80 41 00 00") << false << false << QByteArray() << qsizetype(0);
    QTest::newRow("unterminated") << hex("30 80 02 01 05") << false << false << QByteArray()
                                  << qsizetype(0);
    QTest::newRow("definite child running past the end")
        << hex("30 80 04 05 41 00 00") << false << false << QByteArray() << qsizetype(0);
    QTest::newRow("constructed string")
        << hex("24 80 04 01 41 00 00") << false << true << hex("04 01 41") << qsizetype(7);
    QTest::newRow("constructed string, definite")
        << hex("2C 03 0C 01 41") << false << true << hex("0C 01 41") << qsizetype(5);
    // Taken from the parser's own constant, so these rows follow the limit if it changes:
    // kMaxDepth levels pass and one more fails.
    constexpr int kDepth = cert::platform::der::kMaxDepth;
    const QByteArray deepest = indefinitelyNested(kDepth, hex("05 00"));
    // Dropping the two header octets and the two marker octets of the outermost level leaves the
    // expected content, hence size - 4.
    QTest::newRow("indefinite nesting at the bound")
        << deepest << false << true << deepest.mid(2, deepest.size() - 4)
        << qsizetype(deepest.size());
    QTest::newRow("indefinite nesting past the bound")
        << indefinitelyNested(kDepth + 1, hex("05 00")) << false << false << QByteArray()
        << qsizetype(0);
}

// Reads the same bytes twice, first with the parser's default rules, which are the strict ones,
// then with BER. Element is reused, so the checks at the end see the BER result.
void TestDerReader::berRules() {
    namespace pd = cert::platform::der;
    QFETCH(QByteArray, bytes);
    QFETCH(bool, der);
    QFETCH(bool, ber);
    QFETCH(QByteArray, content);
    QFETCH(qsizetype, whole);
    pd::Element element;
    // The braces matter: with round ones this line would declare a function named strict instead
    // of building a parser.
    pd::Parser strict{pd::Input(bytes)};
    QCOMPARE(strict.readAny(&element), der);
    pd::Parser lenient(pd::Input(bytes), pd::Rules::Ber);
    QCOMPARE(lenient.readAny(&element), ber);
    if (!ber)
        return;
    QCOMPARE(element.content.toByteArray().toHex(), content.toHex());
    QCOMPARE(element.whole.size, whole);
    QCOMPARE(lenient.rest().size, bytes.size() - whole);
}

// The expected bytes show which parts are rewritten and which are copied. Changing an inner length
// also changes the lengths around it.
void TestDerReader::toDer_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("DER stays as it is")
        << hex("30 06 02 01 01 04 01 00") << true << hex("30 06 02 01 01 04 01 00");
    // The inner SEQUENCE shrinks to 30 03 plus 3 octets, so the outer length is 3 + 5 = 8. The
    // first zero after 04 01 is content, and the other four are two end markers.
    QTest::newRow("indefinite becomes definite") << hex("30 80 02 01 01 30 80 04 01 00 00 00 00 00")
                                                 << true << hex("30 08 02 01 01 30 03 04 01 00");
    // Segments 41 and 42 43 merge into one primitive string of 3 octets, and the enclosing length
    // becomes 5.
    QTest::newRow("constructed OCTET STRING joined")
        << hex("30 80 24 80 04 01 41 04 02 42 43 00 00 00 00") << true
        << hex("30 05 04 03 41 42 43");
    QTest::newRow("constructed string inside a constructed string")
        << hex("2C 07 0C 01 61 2C 02 0C 00") << true << hex("0C 01 61");
    // The first content octet of a BIT STRING counts unused bits. Those octets, 00 and 04, are
    // taken off the segments, and the last one goes in front of the joined AA B0.
    QTest::newRow("constructed BIT STRING keeps the last unused bits")
        << hex("23 80 03 02 00 AA 03 02 04 B0 00 00") << true << hex("03 03 04 AA B0");
    // With no segments there is still a count of unused bits to write, so the content is 00 and
    // not empty.
    QTest::newRow("empty constructed BIT STRING") << hex("23 00") << true << hex("03 01 00");
    // Four unused bits in the middle would leave a gap in the joined string. The indefinite form
    // cannot be kept in DER either, so the conversion fails.
    QTest::newRow("unused bits before the last segment, indefinite")
        << hex("23 80 03 02 04 B0 03 02 00 AA 00 00") << false << QByteArray();
    QTest::newRow("segment of another type, indefinite")
        << hex("24 80 0C 01 41 00 00") << false << QByteArray();
    // As the crypto library keeps a definite value it does not look into.
    QTest::newRow("segment of another type, definite, kept")
        << hex("24 03 0C 01 41") << true << hex("24 03 0C 01 41");
    // The INTEGER claims 5 octets and has 1. A definite element can be copied unread, so this is
    // kept as it stands and is no error.
    QTest::newRow("definite element with a broken child kept")
        << hex("30 03 02 05 00") << true << hex("30 03 02 05 00");
    QTest::newRow("high tag number kept")
        << hex("BF 22 80 02 01 05 00 00") << true << hex("BF 22 03 02 01 05");
    // 30 00 is a complete element. The input must be exactly one element, so the octet left over
    // fails it.
    QTest::newRow("trailing byte") << hex("30 00 00") << false << QByteArray();
    QTest::newRow("indefinite primitive") << hex("04 80 00 00") << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
}

void TestDerReader::toDer() {
    namespace pd = cert::platform::der;
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);
    QByteArray output;
    QCOMPARE(pd::toDer(pd::Input(input), &output), ok);
    if (ok)
        QCOMPARE(output.toHex(), expected.toHex());
}

QTEST_GUILESS_MAIN(TestDerReader)
#include "test_der_reader.moc"
