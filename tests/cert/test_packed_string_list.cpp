#include "cert/packed_string_list.h"

#include <QTest>

using cert::PackedStringList;

class TestPackedStringList : public QObject {
    Q_OBJECT

private slots:
    void readsBackWhatWasAppended_data();
    void readsBackWhatWasAppended();
    void searchesAndJoinsLikeAStringList();
};

void TestPackedStringList::readsBackWhatWasAppended_data() {
    QTest::addColumn<QStringList>("strings");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("empty strings around one") << QStringList{"", "serverAuth", ""};
    QTest::newRow("Latin-1 beyond ASCII") << QStringList{QString::fromUtf8("ÿ"), "1.2.3"};
    // The first string that is not Latin-1 switches the buffer; earlier ones read back unchanged.
    QTest::newRow("then wide") << QStringList{
        "http://a.example/", QString::fromUtf8("http://例え.jp/"), "http://b.example/"};
    QTest::newRow("a lone surrogate") << QStringList{"a", QString(QChar(0xDC00)), "b"};
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many << QStringLiteral("1.3.6.1.4.1.%1").arg(i);
    QTest::newRow("5000") << many;
}

void TestPackedStringList::readsBackWhatWasAppended() {
    QFETCH(QStringList, strings);
    PackedStringList list;
    for (const QString& string : strings)
        list << string;
    list.squeeze();
    QCOMPARE(list.size(), strings.size());
    QCOMPARE(list.isEmpty(), strings.isEmpty());
    QCOMPARE(list.toStringList(), strings);
    QStringList iterated;
    for (const QString& string : list)
        iterated << string;
    QCOMPARE(iterated, strings);
    QVERIFY(list == strings);
    QCOMPARE(PackedStringList(strings), list);
    QCOMPARE(list.at(strings.size()), QString());
}

void TestPackedStringList::searchesAndJoinsLikeAStringList() {
    const QStringList plain{"serverAuth", "clientAuth", "1.2.3.4"};
    const PackedStringList packed = plain;
    QVERIFY(packed.contains("clientAuth"));
    QVERIFY(!packed.contains("client"));
    QVERIFY(!packed.contains("Auth"));
    QCOMPARE(packed.join(QStringLiteral(", ")), plain.join(QStringLiteral(", ")));
    QCOMPARE(packed.join(QLatin1Char('\n')), plain.join(QLatin1Char('\n')));
    QCOMPARE(packed.first(), QStringLiteral("serverAuth"));
    QCOMPARE(packed.last(), QStringLiteral("1.2.3.4"));
    // The same characters split at another place are another list.
    QVERIFY(PackedStringList({"ab", "c"}) != PackedStringList({"a", "bc"}));
    PackedStringList copy = packed;
    copy << QStringLiteral("more");
    QCOMPARE(packed.size(), 3);
    QCOMPARE(copy.size(), 4);
}

QTEST_GUILESS_MAIN(TestPackedStringList)
#include "test_packed_string_list.moc"
