/*
 * Runs the two cycle walks over small hand-written issuer graphs and checks the links and
 * components they report. Each row of cycles_data gives an edge list, which graphOf turns into a
 * bundle holding nothing but indices and child links. findCycleEdges gets that bundle with the
 * row's seeds, and findCycleComponents gets it without them. Back edges are compared as a set, so
 * their order is free, while components are compared as nested lists, so both their numbering and
 * their member order count.
 */
#include "cert/cycles.h"

#include <QTest>

using namespace cert;

using Edge = std::pair<int, int>;  // issuer -> child
using EdgeList = QList<Edge>;
using Components = QList<QList<int>>;

// Only childIndices matter to the walks, so the graphs are written as edge lists.
static CertBundle graphOf(int count, const EdgeList& edges) {
    // The issuer of an edge must lie in 0 to count - 1, since it indexes the list directly. The
    // child is stored unchecked, which lets a row put -1 or 7 into a graph of two.
    CertBundle bundle;
    for (int i = 0; i < count; ++i) {
        CertEntry entry;
        entry.index = i;
        bundle.certificates.append(entry);
    }
    for (const auto& [issuer, child] : edges)
        bundle.certificates[issuer].childIndices.append(child);
    return bundle;
}

// Uses the same key function as the walks, so a wrong packing would not show in the set
// comparisons; linkKeyPacksIssuerHigh pins the layout by itself.
static QSet<quint64> keysOf(const EdgeList& edges) {
    QSet<quint64> keys;
    for (const auto& [issuer, child] : edges)
        keys.insert(issuerLinkKey(issuer, child));
    return keys;
}

class TestCycles : public QObject {
    Q_OBJECT

private slots:
    void linkKeyPacksIssuerHigh() {
        // Issuer 1 and child 2 give 0x100000002. The two halves keep 1 -> 2 apart from 2 -> 1,
        // which a cross-signed pair depends on.
        QCOMPARE(issuerLinkKey(1, 2), (quint64(1) << 32) | 2u);
        QCOMPARE(issuerLinkKey(999, 0), quint64(999) << 32);
        QVERIFY(issuerLinkKey(1, 2) != issuerLinkKey(2, 1));
    }

    void cycles_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<EdgeList>("edges");
        QTest::addColumn<QList<int>>("seeds");
        QTest::addColumn<EdgeList>("backEdges");
        QTest::addColumn<Components>("components");

        QTest::newRow("chain without cycles")
            << 3 << EdgeList{{2, 1}, {1, 0}} << QList<int>{2} << EdgeList{} << Components{};
        // Vertex 0 is reached twice, through 1 and through 2, but it is already finished the
        // second time and not on the current path, so no link counts as a back edge.
        QTest::newRow("alternate paths are no cycle")
            << 4 << EdgeList{{3, 1}, {3, 2}, {1, 0}, {2, 0}} << QList<int>{3} << EdgeList{}
            << Components{};
        // Nothing seeds the pair, so the walk starts at 0 and 1 -> 0 closes the cycle.
        QTest::newRow("cross-signed pair unseeded") << 2 << EdgeList{{0, 1}, {1, 0}} << QList<int>{}
                                                    << EdgeList{{1, 0}} << Components{{1, 0}};
        // The seed moves the back edge to 0 -> 1, but the component stays {1, 0} because that walk
        // takes no seeds.
        QTest::newRow("cross-signed pair seeded at 1")
            << 2 << EdgeList{{0, 1}, {1, 0}} << QList<int>{1} << EdgeList{{0, 1}}
            << Components{{1, 0}};
        // Root 3 issued ring member 1; the seed enters the ring there, so the link back to 1
        // is the back edge, not the one back to 0.
        QTest::newRow("ring entered from a root")
            << 4 << EdgeList{{0, 1}, {1, 2}, {2, 0}, {3, 1}} << QList<int>{3} << EdgeList{{0, 1}}
            << Components{{2, 1, 0}};
        // The position in the list is the component's number: 4 and 0 map to 0, while 3, 2 and 1
        // map to 1.
        QTest::newRow("two rings numbered by completion")
            << 5 << EdgeList{{0, 4}, {4, 0}, {1, 2}, {2, 3}, {3, 1}} << QList<int>{}
            << EdgeList{{4, 0}, {3, 1}} << Components{{4, 0}, {3, 2, 1}};
        // The ring reached from 0 completes before 0's own single-vertex component.
        QTest::newRow("ring completes before its issuer")
            << 3 << EdgeList{{0, 1}, {1, 2}, {2, 1}} << QList<int>{0} << EdgeList{{2, 1}}
            << Components{{2, 1}};
        // Vertex 0 is also a component of one, but has no link to itself and so is not listed.
        QTest::newRow("self loop is a cycle of one")
            << 2 << EdgeList{{0, 1}, {1, 1}} << QList<int>{0} << EdgeList{{1, 1}}
            << Components{{1}};
        // Neither the children -1 and 7 nor the seeds -3 and 9 name a vertex here; what remains is
        // the plain pair walked from 0.
        QTest::newRow("invalid children and seeds skipped")
            << 2 << EdgeList{{0, -1}, {0, 7}, {0, 1}, {1, 0}} << QList<int>{-3, 9, 0}
            << EdgeList{{1, 0}} << Components{{1, 0}};
    }

    void cycles() {
        QFETCH(int, count);
        QFETCH(EdgeList, edges);
        QFETCH(QList<int>, seeds);
        QFETCH(EdgeList, backEdges);
        QFETCH(Components, components);
        const CertBundle bundle = graphOf(count, edges);

        QSet<quint64> foundEdges;
        findCycleEdges(bundle, seeds, &foundEdges);
        QCOMPARE(foundEdges, keysOf(backEdges));

        Components foundComponents;
        QHash<int, int> componentOf;
        findCycleComponents(bundle, &foundComponents, &componentOf);
        QCOMPARE(foundComponents, components);
        // The expected map is derived from the component list, so a vertex outside all cycles must
        // have no entry at all.
        QHash<int, int> expectedOf;
        for (qsizetype n = 0; n < components.size(); ++n) {
            for (int member : components[n])
                expectedOf.insert(member, int(n));
        }
        QCOMPARE(componentOf, expectedOf);
    }

    // A thousand-deep chain closed into one ring: the walks must not exhaust the stack.
    void longRing() {
        const int count = 1000;
        EdgeList edges;
        for (int i = 0; i < count; ++i)
            edges.append({i, (i + 1) % count});
        const CertBundle bundle = graphOf(count, edges);
        QSet<quint64> back;
        findCycleEdges(bundle, {}, &back);
        // The walk starts at 0 and goes down to 999, whose link back to 0 is the one that closes
        // the ring.
        QCOMPARE(back, keysOf({{count - 1, 0}}));
        Components components;
        QHash<int, int> componentOf;
        findCycleComponents(bundle, &components, &componentOf);
        QCOMPARE(components.size(), 1);
        QCOMPARE(components.first().size(), count);
        // Members come deepest first, so the vertex where the walk began is last.
        QCOMPARE(components.first().last(), 0);
        QCOMPARE(components.first().first(), count - 1);
    }
};

QTEST_GUILESS_MAIN(TestCycles)
#include "test_cycles.moc"
