#include "cert/alt_name_list.h"

#include <QTest>

using cert::AltNameList;
using Pairs = QList<std::pair<QString, QString>>;

class TestAltNameList : public QObject {
    Q_OBJECT

private slots:
    void readsBackWhatWasAppended_data();
    void readsBackWhatWasAppended();
    void copiesAreIndependent();
    void equalityLooksAtEveryPair();
};

void TestAltNameList::readsBackWhatWasAppended_data() {
    QTest::addColumn<Pairs>("names");
    QTest::newRow("none") << Pairs{};
    QTest::newRow("one") << Pairs{{"DNS", "a.example"}};
    // Empty values sit between others without shifting them.
    QTest::newRow("empty values") << Pairs{
        {"DNS", ""}, {"Email", "x@y"}, {"URI", ""}, {"DNS", "b"}};
    QTest::newRow("kinds interleaved") << Pairs{{"IP", "10.0.0.1"},
                                                {"DNS", "c.example"},
                                                {"IP", "::1"},
                                                {"Other", "(unsupported)"},
                                                {"DNS", "d.example"}};
    // Latin-1 values first, then one that is not: those before it read back unchanged.
    QTest::newRow("non-Latin text") << Pairs{{"DNS", QString::fromUtf8("bücher.example")},
                                             {"Email", QString::fromUtf8("名前@例え.jp")},
                                             {"DNS", QStringLiteral("after.example")}};
    QTest::newRow("a lone surrogate") << Pairs{{"DNS", "x"}, {"URI", QString(QChar(0xD800))}};
    Pairs many;
    for (int i = 0; i < 5000; ++i)
        many.append({i % 3 ? QStringLiteral("DNS") : QStringLiteral("URI"),
                     QStringLiteral("n%1.example").arg(i)});
    QTest::newRow("5000") << many;
}

void TestAltNameList::readsBackWhatWasAppended() {
    QFETCH(Pairs, names);
    AltNameList list;
    for (const auto& name : names)
        list << name;
    list.squeeze();
    QCOMPARE(list.size(), names.size());
    QCOMPARE(list.isEmpty(), names.isEmpty());
    QCOMPARE(list.toList(), names);
    Pairs iterated;
    for (const auto& [kind, value] : list)
        iterated.append({kind, value});
    QCOMPARE(iterated, names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        QCOMPARE(list.kindAt(i), names.at(i).first);
        QCOMPARE(list.valueAt(i), names.at(i).second);
    }
    QCOMPARE(AltNameList(names), list);
    // Out of range reads give empty strings, not a crash.
    QCOMPARE(list.valueAt(names.size()), QString());
    QCOMPARE(list.kindAt(-1), QString());
}

void TestAltNameList::copiesAreIndependent() {
    AltNameList original{{"DNS", "a"}, {"DNS", "b"}};
    AltNameList copy = original;
    copy << std::pair<QString, QString>{"Email", "c@d"};
    QCOMPARE(original.toList(), (Pairs{{"DNS", "a"}, {"DNS", "b"}}));
    QCOMPARE(copy.size(), 3);
    QCOMPARE(copy.last(), (std::pair<QString, QString>{"Email", "c@d"}));
}

void TestAltNameList::equalityLooksAtEveryPair() {
    const AltNameList list{{"DNS", "ab"}, {"DNS", "c"}};
    QVERIFY(list == (Pairs{{"DNS", "ab"}, {"DNS", "c"}}));
    // The same text split at another place is another list.
    QVERIFY(list != AltNameList({{"DNS", "a"}, {"DNS", "bc"}}));
    QVERIFY(list != AltNameList({{"URI", "ab"}, {"DNS", "c"}}));
    QVERIFY(list != AltNameList({{"DNS", "ab"}}));
    QVERIFY(!(list == Pairs{{"DNS", "ab"}, {"DNS", "d"}}));
}

QTEST_GUILESS_MAIN(TestAltNameList)
#include "test_alt_name_list.moc"
