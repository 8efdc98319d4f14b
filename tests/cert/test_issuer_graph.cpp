/*
 * Tests how the certificates of a bundle are linked to their issuers and what is concluded from
 * the links. The usual path is to issue certificates in memory or enter bare names, add them to a
 * CertBundle and call linkIssuers, which fills the issuer and child indices, the flags and
 * statuses of the entries and the top, leaf and self-signed lists of the bundle. A certificate is
 * known by its position in the bundle, so the order of adding fixes the numbers a test expects.
 * Keys are fetched by number, which lets certificates share a key or differ on purpose.
 */
#include "cert/assembly.h"
#include "cert/issuer_graph.h"
#include "tests/support/fixtures.h"

#include <QTest>

#include <algorithm>

using namespace cert;
using namespace testsupport;

// Lets Qt Test carry ChainStatus in table columns. The macro has to stand at global scope, outside
// the namespaces.
Q_DECLARE_METATYPE(cert::ChainStatus)

namespace {

// Adds in list order, so a certificate's index is its list position plus the number of entries
// already present. It stops at the first failure and leaves the earlier ones in the bundle.
bool addAll(CertBundle& bundle, const QList<TestCert>& certificates) {
    for (const TestCert& certificate : certificates) {
        if (!addCertificateFromDer(bundle, certificate.der(), nullptr))
            return false;
    }
    return true;
}

QList<ChainStatus> statusesOf(const CertBundle& bundle) {
    QList<ChainStatus> statuses;
    for (const CertEntry& entry : bundle.certificates)
        statuses.append(entry.chainStatus);
    return statuses;
}

// An entry that exists only by its names: no DER, no parsed certificate.
CertEntry namedEntry(CertBundle& bundle, const QString& subject, const QString& issuer) {
    CertEntry entry;
    // The index is the place the entry will take, so the caller must append it before making
    // another; this function does not append.
    entry.index = int(bundle.certificates.size());
    entry.subject = subject;
    entry.issuer = issuer;
    return entry;
}

// authorityKeyIdentifier ::= SEQUENCE { keyIdentifier [0] OCTET STRING }
RawExtension authorityKeyIdExtension(const QByteArray& id) {
    // Both lengths are written as one byte in short form, so the id may have at most 125 bytes.
    // For 20 bytes the inner part is 80 14 plus the id, 22 bytes in all, and the outer header is
    // 30 16.
    QByteArray keyId = QByteArray(1, '\x80') + char(id.size()) + id;
    return {QStringLiteral("2.5.29.35"), false, QByteArray(1, '\x30') + char(keyId.size()) + keyId};
}

// An opaque extension of size filler bytes, to make a certificate as large as wanted.
RawExtension paddingExtension(int size) {
    // 83 announces three length bytes, so size must stay below 2^24. For 65536 they are 01 00 00,
    // and that is also the smallest size for which DER allows the three-byte form.
    const QByteArray value = QByteArray(1, '\x04') + '\x83' + char(size >> 16) +
                             char((size >> 8) & 0xFF) + char(size & 0xFF) + QByteArray(size, 'p');
    return {QStringLiteral("1.3.6.1.4.1.55555.3"), false, value};
}

QList<NameEntry> nameOf(const QString& c, const QString& o, const QString& cn) {
    return {{QStringLiteral("C"), c}, {QStringLiteral("O"), o}, {QStringLiteral("CN"), cn}};
}

// A copy of what linking writes into a bundle, taken so that two runs can be compared after the
// bundle itself has been overwritten.
struct Graph {
    QList<QList<int>> issuers;
    QList<QList<int>> children;
    QList<bool> flags;  // selfSigned, selfIssued, onCycle, searchTruncated per certificate
    QList<ChainStatus> statuses;
    QList<int> tops, leaves, selfSignedList;
};

Graph snapshot(const CertBundle& bundle) {
    Graph g;
    for (const CertEntry& e : bundle.certificates) {
        g.issuers.append(e.issuerIndices);
        g.children.append(e.childIndices);
        // Four values go in per certificate, so those of certificate i start at 4 * i; certificate
        // 2 has 8 to 11.
        g.flags << e.selfSigned << e.selfIssued << e.onCycle << e.searchTruncated;
        g.statuses.append(e.chainStatus);
    }
    g.tops = bundle.topIndices;
    g.leaves = bundle.leafIndices;
    g.selfSignedList = bundle.selfSignedIndices;
    return g;
}

}  // namespace

class TestIssuerGraph : public QObject {
    Q_OBJECT

private slots:
    void normalizedName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("case folded") << "CN=Test CA, O=Acme"
                                     << "cn=test ca, o=acme";
        // Blanks at the ends disappear, and an inner run of spaces, tabs and line ends becomes one
        // space.
        QTest::newRow("runs of white space") << "  CN=A \t\n B  "
                                             << "cn=a b";
        QTest::newRow("only blanks") << " \t "
                                     << "";
        QTest::newRow("non-Latin letters")
            << QStringLiteral("CN=ÄRGER ΣΟΦΙΑ") << QStringLiteral("cn=ärger σοφια");
    }
    void normalizedName() {
        QFETCH(QString, name);
        QFETCH(QString, normalized);
        // The slot has the same name as the function under test and hides it; the cert:: qualifier
        // is needed to reach the function.
        QCOMPARE(cert::normalizedName(name), normalized);
    }

    // With or without the parsed certificate kept, only the real issuer verifies.
    void verifySignedBy_data() {
        QTest::addColumn<bool>("keepContexts");
        QTest::newRow("parsed certificates kept") << true;
        QTest::newRow("parsed from DER") << false;
    }
    void verifySignedBy() {
        QFETCH(bool, keepContexts);
        const Chain chain = makeChain(QStringLiteral("Verify"));
        CertBundle bundle;
        QVERIFY(addAll(bundle, {chain.leaf, chain.intermediate, chain.root}));
        CertEntry garbage;
        // The explicit length keeps the final zero byte, at which a plain C string would end.
        garbage.der = QByteArray("\x30\x03\x02\x01\x00", 5);
        bundle.certificates.append(garbage);
        // Dropping the kept contexts forces each check to start again from the DER bytes.
        if (!keepContexts) {
            for (CertEntry& entry : bundle.certificates)
                entry.context.reset();
        }
        // Index 0 is the leaf, 1 the intermediate, 2 the root and 3 the garbage entry.
        const QList<CertEntry>& c = bundle.certificates;
        QVERIFY(cert::verifySignedBy(c[0], c[1]));
        QVERIFY(cert::verifySignedBy(c[1], c[2]));
        QVERIFY(cert::verifySignedBy(c[2], c[2]));
        // The root is above the leaf in the chain but did not sign it; only the direct issuer
        // counts.
        QVERIFY(!cert::verifySignedBy(c[0], c[2]));
        // An intermediate does not verify with its own key, because the root signed it.
        QVERIFY(!cert::verifySignedBy(c[1], c[1]));
        // Bytes that are no certificate fail in both roles, as the signed one here and as the
        // issuer in the next check.
        QVERIFY(!cert::verifySignedBy(c[3], c[2]));
        QVERIFY(!cert::verifySignedBy(c[0], c[3]));
        // An entry with neither DER nor context verifies nothing. Accepting links to such entries
        // unchecked is up to linkIssuers, not to this function.
        QVERIFY(!cert::verifySignedBy(c[0], CertEntry()));
    }

    // Leaf first, root last: the links do not depend on file order.
    void threeCertificateChain_data() {
        QTest::addColumn<bool>("keyIds");
        QTest::newRow("key identifiers") << true;
        QTest::newRow("names only") << false;
    }
    void threeCertificateChain() {
        QFETCH(bool, keyIds);
        const TestKey rootKey = TestKey::cached(KeyKind::EcP256, 1);
        const TestKey intKey = TestKey::cached(KeyKind::EcP256, 2);
        const TestKey leafKey = TestKey::cached(KeyKind::EcP256, 3);
        CertSpec rootSpec = caSpec(QStringLiteral("Graph Root"));
        CertSpec intSpec = caSpec(QStringLiteral("Graph Intermediate"));
        // The underscore keeps the variable from hiding the leafSpec function that its own
        // initializer calls.
        CertSpec leafSpec_ = leafSpec(QStringLiteral("Graph Leaf"));
        // Both identifiers are switched together, so in the second row nothing but names can lead
        // to an issuer.
        for (CertSpec* spec : {&rootSpec, &intSpec, &leafSpec_})
            spec->subjectKeyId = spec->authorityKeyId = keyIds;
        const TestCert root = selfSigned(rootSpec, rootKey);
        const TestCert intermediate = issueCertificate(intSpec, intKey, root, rootKey);
        const TestCert leaf = issueCertificate(leafSpec_, leafKey, intermediate, intKey);

        CertBundle bundle;
        QVERIFY(addAll(bundle, {leaf, intermediate, root}));
        // Makes sure the switch reached the certificates; otherwise both rows could test the same
        // lookup.
        QCOMPARE(bundle.certificates[0].authorityKeyId.isEmpty(), !keyIds);
        linkIssuers(bundle);

        QCOMPARE(statusesOf(bundle),
                 (QList<ChainStatus>{ChainStatus::Complete, ChainStatus::Complete,
                                     ChainStatus::SelfSigned}));
        QCOMPARE(bundle.certificates[0].issuerIndices, QList<int>{1});
        QCOMPARE(bundle.certificates[1].issuerIndices, QList<int>{2});
        // The root lists only the intermediate: a self-signed certificate is not its own child.
        QCOMPARE(bundle.certificates[2].childIndices, QList<int>{1});
        QVERIFY(bundle.certificates[2].selfSigned);
        QVERIFY(!bundle.certificates[0].selfSigned && !bundle.certificates[0].selfIssued);
        // Tops are where chains end upwards and leaves where they end downwards, here the root and
        // the end entity.
        QCOMPARE(bundle.topIndices, QList<int>{2});
        QCOMPARE(bundle.leafIndices, QList<int>{0});
        QCOMPARE(bundle.selfSignedIndices, QList<int>{2});
        QCOMPARE(pickSummaryCertificate(bundle), 0);
    }

    void withoutRoot() {
        const Chain chain = makeChain(QStringLiteral("Rootless"));
        CertBundle bundle;
        QVERIFY(addAll(bundle, {chain.leaf, chain.intermediate}));
        linkIssuers(bundle);
        // The leaf has an issuer but nothing anchors it; the intermediate is a CA without one.
        QCOMPARE(statusesOf(bundle),
                 (QList<ChainStatus>{ChainStatus::MissingIntermediate, ChainStatus::Orphan}));
        QCOMPARE(bundle.certificates[0].issuerIndices, QList<int>{1});
        // Without the root, the intermediate is the highest certificate present and takes its
        // place as top.
        QCOMPARE(bundle.topIndices, QList<int>{1});
        QCOMPARE(bundle.leafIndices, QList<int>{0});
        QVERIFY(bundle.selfSignedIndices.isEmpty());
    }

    void loneCertificate_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<ChainStatus>("status");
        QTest::newRow("end entity, issuer absent") << 0 << ChainStatus::MissingIntermediate;
        QTest::newRow("CA, issuer absent") << 1 << ChainStatus::Orphan;
        QTest::newRow("self-signed root") << 2 << ChainStatus::SelfSigned;
    }
    void loneCertificate() {
        QFETCH(int, which);
        QFETCH(ChainStatus, status);
        const Chain chain = makeChain(QStringLiteral("Lone"));
        // The number picks leaf, intermediate or root, which is then alone in the bundle at index
        // 0.
        const TestCert picked = QList<TestCert>{chain.leaf, chain.intermediate, chain.root}[which];
        CertBundle bundle;
        QVERIFY(addAll(bundle, {picked}));
        linkIssuers(bundle);
        QCOMPARE(bundle.certificates[0].chainStatus, status);
        // Of the three certificates only the root may carry the flag, so the expected status also
        // gives its value.
        QCOMPARE(bundle.certificates[0].selfSigned, status == ChainStatus::SelfSigned);
        // With no links at all, a certificate is top and leaf at once.
        QCOMPARE(bundle.topIndices, QList<int>{0});
        QCOMPARE(bundle.leafIndices, QList<int>{0});
        QCOMPARE(pickSummaryCertificate(bundle), 0);
    }

    void selfIssuedWithForeignSignature() {
        const TestKey ownKey = TestKey::cached(KeyKind::EcP256, 10);
        const TestKey otherKey = TestKey::cached(KeyKind::EcP256, 11);
        CertSpec spec = caSpec(QStringLiteral("Self Issued"));
        // Overrides the issuer name that would come from the signer, so subject and issuer match
        // although key 11 signs and the certificate holds key 10.
        spec.issuerName = spec.subject;
        const TestCert signer = selfSigned(caSpec(QStringLiteral("Elsewhere")), otherKey);
        const TestCert certificate = issueCertificate(spec, ownKey, signer, otherKey);
        CertBundle bundle;
        QVERIFY(addAll(bundle, {certificate}));
        // Checks the premise: without equal names the test would not reach the self-issued case.
        QCOMPARE(bundle.certificates[0].subject, bundle.certificates[0].issuer);
        linkIssuers(bundle);
        const CertEntry& entry = bundle.certificates[0];
        // Equal names are not enough for selfSigned; the signature must verify with the
        // certificate's own key. When it does not, only selfIssued is set.
        QVERIFY(!entry.selfSigned);
        QVERIFY(entry.selfIssued);
        QVERIFY(entry.issuerIndices.isEmpty());
        QCOMPARE(entry.chainStatus, ChainStatus::Orphan);
        QVERIFY(bundle.selfSignedIndices.isEmpty());
    }

    // Two intermediates share the name: an impostor with another key, then the real issuer
    // twice (re-issued with the same key). Only verified candidates become issuers, in order.
    void onlyVerifiedCandidatesLink() {
        const TestKey rootKey = TestKey::cached(KeyKind::EcP256, 20);
        const TestKey realKey = TestKey::cached(KeyKind::EcP256, 21);
        const TestKey impostorKey = TestKey::cached(KeyKind::EcP256, 22);
        const TestKey leafKey = TestKey::cached(KeyKind::EcP256, 23);
        const TestCert root = selfSigned(caSpec(QStringLiteral("Shared Root")), rootKey);
        const CertSpec intSpec = caSpec(QStringLiteral("Shared Intermediate"));
        const TestCert impostor = issueCertificate(intSpec, impostorKey, root, rootKey);
        const TestCert real = issueCertificate(intSpec, realKey, root, rootKey);
        const TestCert reissued = issueCertificate(intSpec, realKey, root, rootKey);
        CertSpec leafSpec_ = leafSpec(QStringLiteral("Shared Leaf"));
        leafSpec_.authorityKeyId = false;  // lookup by name offers all three
        const TestCert leaf = issueCertificate(leafSpec_, leafKey, real, realKey);

        CertBundle bundle;
        // Indices: 0 impostor, 1 leaf, 2 real, 3 root, 4 reissued. The impostor comes first so
        // that taking the first name match would give the wrong issuer.
        QVERIFY(addAll(bundle, {impostor, leaf, real, root, reissued}));
        linkIssuers(bundle);
        // Both certificates that hold realKey verify the leaf, so both become issuers, in bundle
        // order.
        QCOMPARE(bundle.certificates[1].issuerIndices, (QList<int>{2, 4}));
        QVERIFY(bundle.certificates[0].childIndices.isEmpty());
        QCOMPARE(bundle.certificates[2].childIndices, QList<int>{1});
        QCOMPARE(bundle.certificates[4].childIndices, QList<int>{1});
        // The impostor is a proper child of the root; only its claim to have issued the leaf
        // fails.
        QCOMPARE(bundle.certificates[3].childIndices, (QList<int>{0, 2, 4}));
        QCOMPARE(bundle.certificates[1].chainStatus, ChainStatus::Complete);
        QCOMPARE(bundle.leafIndices, (QList<int>{0, 1}));
        // The impostor has no children and so is listed as a leaf as well, at a lower index, but
        // the summary goes to the end entity.
        QCOMPARE(pickSummaryCertificate(bundle), 1);
    }

    // The leaf's authority key id matches nothing, so only the normalized-name fallback can
    // find its issuer; it links only when the signature verifies.
    void normalizedNameFallback_data() {
        QTest::addColumn<QList<NameEntry>>("issuerName");
        QTest::addColumn<bool>("rightSigner");
        QTest::addColumn<bool>("linked");
        const QList<NameEntry> exact = nameOf("DE", "Tessaly Test", "Fallback CA");
        // Differs from the exact name only in case and in runs of spaces, which normalizedName
        // evens out.
        const QList<NameEntry> loose = nameOf("de", "TESSALY   test", "fallback  ca");
        QTest::newRow("exact name, foreign key id") << exact << true << true;
        QTest::newRow("case and spacing differ") << loose << true << true;
        QTest::newRow("case differs, wrong signer") << loose << false << false;
    }
    void normalizedNameFallback() {
        QFETCH(QList<NameEntry>, issuerName);
        QFETCH(bool, rightSigner);
        QFETCH(bool, linked);
        const TestKey caKey = TestKey::cached(KeyKind::EcP256, 30);
        const TestKey otherKey = TestKey::cached(KeyKind::EcP256, 31);
        const TestKey leafKey = TestKey::cached(KeyKind::EcP256, 32);
        const TestCert ca = selfSigned(caSpec(QStringLiteral("Fallback CA")), caKey);
        CertSpec spec = leafSpec(QStringLiteral("Fallback Leaf"));
        spec.issuerName = issuerName;
        // The generated identifier is switched off so that the hand-made one, 20 bytes of 5A, is
        // the only one in the certificate.
        spec.authorityKeyId = false;
        spec.extraExtensions = {authorityKeyIdExtension(QByteArray(20, '\x5A'))};
        // The issuer name stays the same in every case; with otherKey the fallback still finds the
        // CA by name, but the signature check rejects it.
        const TestCert leaf = issueCertificate(spec, leafKey, ca, rightSigner ? caKey : otherKey);

        CertBundle bundle;
        QVERIFY(addAll(bundle, {ca, leaf}));
        // Identifiers are kept as upper-case hex text, so 20 bytes give 40 characters.
        QCOMPARE(bundle.certificates[1].authorityKeyId, QStringLiteral("5A").repeated(20));
        // The CA must have an identifier of its own, or there would be nothing for the leaf's to
        // disagree with.
        QVERIFY(!bundle.certificates[0].subjectKeyId.isEmpty());
        linkIssuers(bundle);
        QCOMPARE(bundle.certificates[1].issuerIndices, linked ? QList<int>{0} : QList<int>{});
        QCOMPARE(bundle.certificates[1].chainStatus,
                 linked ? ChainStatus::Complete : ChainStatus::MissingIntermediate);
        // A search that ran to its end and found nothing is not truncated, which is why the status
        // is MissingIntermediate and not Indeterminate.
        QVERIFY(!bundle.certificates[1].searchTruncated);
    }

    // A and B issued each other and nothing else. The walk from A makes B -> A the back edge.
    void crossSignedPair_data() {
        QTest::addColumn<QByteArray>("idA");
        QTest::addColumn<QByteArray>("idB");
        QTest::addColumn<int>("representative");
        // The keys and links are the same in both rows. Only the identifiers trade places, so they
        // alone move the representative.
        QTest::newRow("B has the smaller key id")
            << QByteArray(20, '\x02') << QByteArray(20, '\x01') << 1;
        QTest::newRow("A has the smaller key id")
            << QByteArray(20, '\x01') << QByteArray(20, '\x02') << 0;
    }
    void crossSignedPair() {
        QFETCH(QByteArray, idA);
        QFETCH(QByteArray, idB);
        QFETCH(int, representative);
        const TestKey keyA = TestKey::cached(KeyKind::EcP256, 40);
        const TestKey keyB = TestKey::cached(KeyKind::EcP256, 41);
        CertSpec specA = caSpec(QStringLiteral("Cross A"));
        CertSpec specB = caSpec(QStringLiteral("Cross B"));
        specA.subjectKeyIdValue = idA;
        specB.subjectKeyIdValue = idB;
        // The self-signed versions serve only to sign the other side. They stay out of the bundle,
        // where they would anchor the pair.
        const TestCert selfA = selfSigned(specA, keyA);
        const TestCert selfB = selfSigned(specB, keyB);
        const TestCert a = issueCertificate(specA, keyA, selfB, keyB);
        const TestCert b = issueCertificate(specB, keyB, selfA, keyA);

        CertBundle bundle;
        QVERIFY(addAll(bundle, {a, b}));
        linkIssuers(bundle);
        const CertEntry& ea = bundle.certificates[0];
        const CertEntry& eb = bundle.certificates[1];
        QCOMPARE(ea.issuerIndices, QList<int>{1});
        QCOMPARE(eb.issuerIndices, QList<int>{0});
        QVERIFY(ea.onCycle && eb.onCycle);
        // In a ring every member has a child, so none would be a leaf by that test. B becomes one
        // because its only child link, to A, is the back edge.
        QCOMPARE(bundle.leafIndices, QList<int>{1});
        // The statuses fit the links that remain without the back edge: A is a CA with no issuer
        // left, while B still has A above it but no anchor.
        QCOMPARE(ea.chainStatus, ChainStatus::Orphan);
        QCOMPARE(eb.chainStatus, ChainStatus::MissingIntermediate);
        QCOMPARE(bundle.topIndices, QList<int>{representative});
        // The summary follows the leaf and not the representative, so it is B in both rows.
        QCOMPARE(pickSummaryCertificate(bundle), 1);
    }

    // The ring 0 -> 1 -> 2 -> 0 completes as [2, 1, 0]; members are weighed in that order.
    void cycleRepresentative_data() {
        QTest::addColumn<QList<bool>>("isCa");
        QTest::addColumn<QStringList>("keyIds");
        QTest::addColumn<int>("representative");
        const QList<bool> allCa{true, true, true};
        QTest::newRow("end entity wins")
            << QList<bool>{true, false, true} << QStringList{"AA", "AA", "AA"} << 1;
        // Not being a CA is weighed before the identifiers, so certificate 2 wins although it has
        // none.
        QTest::newRow("end entity beats a key id")
            << QList<bool>{true, true, false} << QStringList{"AA", "AA", ""} << 2;
        // A present identifier beats an empty one, although an empty string would sort first.
        QTest::newRow("a key id wins") << allCa << QStringList{"BB", "", ""} << 0;
        // Certificate 2 is weighed first, but a tie goes to the lowest index and not to the first
        // one seen.
        QTest::newRow("equal ids, lower index") << allCa << QStringList{"", "", ""} << 0;
        // Upper case sorts before lower case, so "B2" is the smallest; ignoring case, "a0" would
        // win and give 2.
        QTest::newRow("smaller id, case-sensitive") << allCa << QStringList{"b1", "B2", "a0"} << 1;
    }
    void cycleRepresentative() {
        QFETCH(QList<bool>, isCa);
        QFETCH(QStringList, keyIds);
        QFETCH(int, representative);
        CertBundle bundle;
        for (int i = 0; i < 3; ++i) {
            CertEntry entry = namedEntry(bundle, QStringLiteral("CN=%1").arg(i), QString());
            entry.isCa = isCa[i];
            entry.subjectKeyId = keyIds[i];
            // Certificate 0 gets issuer 2 and child 1, certificate 1 gets 0 and 2, certificate 2
            // gets 1 and 0. The two lists must mirror each other, since linkIssuers is not called
            // here to build them.
            entry.issuerIndices = {(i + 2) % 3};
            entry.childIndices = {(i + 1) % 3};
            bundle.certificates.append(entry);
        }
        // Called directly on links set by hand, so names and signatures play no part in this test.
        classifyStructure(bundle);
        QCOMPARE(bundle.topIndices, QList<int>{representative});
        // Going down from 0 through 1 to 2, the link back to 0 closes the ring, which leaves 2 at
        // the bottom.
        QCOMPARE(bundle.leafIndices, QList<int>{2});
        for (const CertEntry& entry : std::as_const(bundle.certificates))
            QVERIFY(entry.onCycle);
    }

    // X0 -> X1 -> X2 -> X0, and the root R shares X2's name and key, so it issued X0 too.
    void ringUnderRoot() {
        const TestKey keyN = TestKey::cached(KeyKind::EcP256, 50);
        const TestKey key0 = TestKey::cached(KeyKind::EcP256, 51);
        const TestKey key1 = TestKey::cached(KeyKind::EcP256, 52);
        const TestCert root = selfSigned(caSpec(QStringLiteral("Ring Anchor")), keyN);
        const TestCert x0 = issueCertificate(caSpec(QStringLiteral("Ring 0")), key0, root, keyN);
        const TestCert x1 = issueCertificate(caSpec(QStringLiteral("Ring 1")), key1, x0, key0);
        const TestCert x2 = issueCertificate(caSpec(QStringLiteral("Ring Anchor")), keyN, x1, key1);

        CertBundle bundle;
        QVERIFY(addAll(bundle, {x0, x1, x2, root}));
        linkIssuers(bundle);
        // X2 at index 2 and the root at index 3 both verify X0, as they share name and key; both
        // are kept.
        QCOMPARE(bundle.certificates[0].issuerIndices, (QList<int>{2, 3}));
        for (int i = 0; i < 3; ++i)
            QVERIFY(bundle.certificates[i].onCycle);
        // X2 also fits the name and key that signed the root. Were it linked as the root's issuer,
        // the root would be on a cycle too; a self-signed certificate does not get that link.
        QVERIFY(!bundle.certificates[3].onCycle);
        // The root seeds the walk and enters the ring at X0, so X2 -> X0 is the back edge.
        QCOMPARE(bundle.leafIndices, QList<int>{2});
        QCOMPARE(bundle.topIndices, QList<int>{3});
        // A ring does not prevent Complete: the root anchors X0, and X1 and X2 are reached through
        // it.
        QCOMPARE(statusesOf(bundle),
                 (QList<ChainStatus>{ChainStatus::Complete, ChainStatus::Complete,
                                     ChainStatus::Complete, ChainStatus::SelfSigned}));
        QCOMPARE(pickSummaryCertificate(bundle), 2);

        const Graph first = snapshot(bundle);
        // A second run on the same bundle must replace the earlier results. If indices were
        // appended to the old lists, the comparisons below would differ.
        linkIssuers(bundle);
        const Graph second = snapshot(bundle);
        QCOMPARE(second.issuers, first.issuers);
        QCOMPARE(second.children, first.children);
        QCOMPARE(second.flags, first.flags);
        QCOMPARE(second.statuses, first.statuses);
        QCOMPARE(second.tops, first.tops);
        QCOMPARE(second.leaves, first.leaves);
        QCOMPARE(second.selfSignedList, first.selfSignedList);
    }

    // 65 CAs named "Many" precede the leaf; the 65th candidate is refused.
    void sixtyFiveCandidates_data() {
        QTest::addColumn<int>("signer");
        QTest::addColumn<bool>("firstIsRoot");
        QTest::addColumn<ChainStatus>("status");
        QTest::newRow("signer refused") << 64 << false << ChainStatus::Indeterminate;
        // The signer is found, but its own issuer is not in the bundle. As the leaf's search was
        // cut short, the result stays open instead of being MissingIntermediate.
        QTest::newRow("signer admitted, not anchored") << 10 << false << ChainStatus::Indeterminate;
        // Once a path to a self-signed certificate is found, the refused candidate no longer
        // matters.
        QTest::newRow("signer admitted, self-signed") << 0 << true << ChainStatus::Complete;
    }
    void sixtyFiveCandidates() {
        QFETCH(int, signer);
        QFETCH(bool, firstIsRoot);
        QFETCH(ChainStatus, status);
        const TestKey outsideKey = TestKey::cached(KeyKind::EcP256, 60);
        const TestCert outside = selfSigned(caSpec(QStringLiteral("Outside")), outsideKey);
        CertSpec manySpec = caSpec(QStringLiteral("Many"));
        // Together with the missing authority identifier on the leaf, this leaves the shared name
        // as the only way to find candidates.
        manySpec.subjectKeyId = false;
        QList<TestCert> many;
        for (int i = 0; i < kMaxIssuerCandidates + 1; ++i) {
            // Each CA has its own key, numbered 100 + i, so only one of them verifies the leaf;
            // the signing key below is fetched by the same rule.
            const TestKey key = TestKey::cached(KeyKind::EcP256, 100 + i);
            many.append(i == 0 && firstIsRoot
                            ? selfSigned(manySpec, key)
                            : issueCertificate(manySpec, key, outside, outsideKey));
        }
        CertSpec spec = leafSpec(QStringLiteral("Many Leaf"));
        spec.authorityKeyId = false;
        const TestCert leaf =
            issueCertificate(spec, TestKey::cached(KeyKind::EcP256, 61), many[signer],
                             TestKey::cached(KeyKind::EcP256, 100 + signer));

        CertBundle bundle;
        QVERIFY(addAll(bundle, many));
        QVERIFY(addAll(bundle, {leaf}));
        linkIssuers(bundle);
        // The CAs take indices 0 to 64 in order, which makes signer usable as a bundle index, and
        // the leaf is last.
        const CertEntry& entry = bundle.certificates.last();
        // Set in all rows, even when the signer was found, because the 65th candidate was never
        // tried.
        QVERIFY(entry.searchTruncated);
        QCOMPARE(entry.issuerIndices,
                 signer < kMaxIssuerCandidates ? QList<int>{signer} : QList<int>{});
        QCOMPARE(entry.chainStatus, status);
        // The flag belongs to a single search. Certificate 1 looks for "Outside", which is not in
        // the bundle, and so refuses no candidate.
        QVERIFY(!bundle.certificates[1].searchTruncated);
    }

    // Groups of 64 certificates share one name and issue each other without checks (no DER),
    // so each certificate spends 63 units and the budget runs out part-way through.
    void workBudgetExhausted() {
        constexpr int kGroup = 64;
        constexpr int kCount = 6 * kGroup;
        CertBundle bundle;
        for (int i = 0; i < kCount; ++i) {
            const QString name = QStringLiteral("CN=Group %1").arg(i / kGroup);
            // Subject and issuer are the same name, so each member has the 63 others of its group
            // as candidates.
            bundle.certificates.append(namedEntry(bundle, name, name));
        }
        linkIssuers(bundle);
        // Rounded down, this counts the certificates whose search fits completely, and so is also
        // the index of the first one that does not. It must lie below kCount - 1 for the checks
        // that follow.
        const int exhaustedAt = kIssuerSearchWorkLimit / (kGroup - 1);
        for (int i = 0; i < kCount; ++i) {
            QCOMPARE(bundle.certificates[i].searchTruncated, i >= exhaustedAt);
        }
        QCOMPARE(bundle.certificates[0].issuerIndices.size(), kGroup - 1);
        QCOMPARE(bundle.certificates[exhaustedAt - 1].issuerIndices.size(), kGroup - 1);
        // The certificate that hits the limit admits candidates but has no budget left to
        // link them.
        QVERIFY(bundle.certificates[exhaustedAt].issuerIndices.isEmpty());
        QVERIFY(bundle.certificates[exhaustedAt + 1].issuerIndices.isEmpty());
        // The last certificate was not searched at all, so nothing may be concluded about its
        // issuer.
        QCOMPARE(bundle.certificates.last().chainStatus, ChainStatus::Indeterminate);
    }

    // The budget is all but spent when X's exact-name candidate fails and the fallback finds
    // its real issuer, spending two more units; Y then has room for three of its five checks.
    void budgetSpentByFallback_data() {
        QTest::addColumn<int>("signer");
        QTest::addColumn<bool>("linked");
        // Candidates are checked in bundle order, so signer 2 is the third and last check made,
        // and signer 3 would need a fourth.
        QTest::newRow("issuer among the checks made") << 2 << true;
        QTest::newRow("issuer beyond the budget") << 3 << false;
    }
    void budgetSpentByFallback() {
        QFETCH(int, signer);
        QFETCH(bool, linked);
        CertBundle bundle;
        // Unchecked groups: each member admits the others, s * (s - 1) units per group.
        int filler = 0;
        int group = 0;
        // The groups cost 4 * 4032 + 3782 + 72 + 6 = 19988 units. They are added first because the
        // budget is spent in bundle order.
        for (int size : {64, 64, 64, 64, 62, 9, 3}) {
            const QString name = QStringLiteral("CN=Filler %1").arg(group++);
            for (int i = 0; i < size; ++i)
                bundle.certificates.append(namedEntry(bundle, name, name));
            filler += size * (size - 1);
        }
        // Ties the group sizes to the limit. If the limit changes, this fails first and the sizes
        // must be chosen again to leave 12 units.
        QCOMPARE(filler, kIssuerSearchWorkLimit - 12);

        const QList<NameEntry> looseName = nameOf("de", "tessaly test", "budget  fallback");
        CertSpec impostorSpec = caSpec(QStringLiteral("ignored"));
        // The impostor's subject is spelled just as X spells its issuer, while the real CA differs
        // in case and spacing. The exact lookup therefore offers only the impostor, whose key does
        // not verify X.
        impostorSpec.subject = looseName;
        const TestKey realKey = TestKey::cached(KeyKind::EcP256, 70);
        const TestCert real = selfSigned(caSpec(QStringLiteral("Budget Fallback")), realKey);
        const TestCert impostor = selfSigned(impostorSpec, TestKey::cached(KeyKind::EcP256, 71));
        CertSpec xSpec = leafSpec(QStringLiteral("Budget X"));
        xSpec.issuerName = looseName;
        xSpec.authorityKeyId = false;
        const TestCert x =
            issueCertificate(xSpec, TestKey::cached(KeyKind::EcP256, 72), real, realKey);

        QList<TestCert> yCandidates;
        for (int i = 0; i < 5; ++i)
            yCandidates.append(selfSigned(caSpec(QStringLiteral("Budget Y CA")),
                                          TestKey::cached(KeyKind::EcP256, 80 + i)));
        CertSpec ySpec = leafSpec(QStringLiteral("Budget Y"));
        ySpec.authorityKeyId = false;
        const TestCert y =
            issueCertificate(ySpec, TestKey::cached(KeyKind::EcP256, 73), yCandidates[signer],
                             TestKey::cached(KeyKind::EcP256, 80 + signer));

        const int first = int(bundle.certificates.size());
        QVERIFY(
            addAll(bundle, QList<TestCert>{real, impostor} + yCandidates + QList<TestCert>{x, y}));
        // Behind the fillers come real, impostor and the five Y candidates, seven entries, so X is
        // at first + 7 and the first Y candidate at first + 2.
        const int xIndex = first + 7;
        const int yIndex = first + 8;
        linkIssuers(bundle);

        const CertEntry& ex = bundle.certificates[xIndex];
        QCOMPARE(ex.issuerIndices, QList<int>{first});
        // X is finished before the budget ends; only Y, which comes after it, feels the shortage.
        QVERIFY(!ex.searchTruncated);
        QCOMPARE(ex.chainStatus, ChainStatus::Complete);
        const CertEntry& ey = bundle.certificates[yIndex];
        // Truncated in both rows: even when the issuer was found, two of the five candidates were
        // left unchecked.
        QVERIFY(ey.searchTruncated);
        QCOMPARE(ey.issuerIndices, linked ? QList<int>{first + 2 + signer} : QList<int>{});
        QCOMPARE(ey.chainStatus, linked ? ChainStatus::Complete : ChainStatus::Indeterminate);
    }

    // Twelve CAs of one name without key identifiers, each issued by the one before: every one
    // is a candidate of every other and only signatures tell them apart. Large certificates
    // make the checks worth several threads; the graph must be the one the small ones give.
    void sameNameChain_data() {
        QTest::addColumn<int>("padding");
        QTest::newRow("small certificates") << 0;
        QTest::newRow("large certificates") << 65536;
    }
    void sameNameChain() {
        QFETCH(int, padding);
        constexpr int kCount = 12;
        CertSpec spec = caSpec(QStringLiteral("One Name"));
        spec.subjectKeyId = false;
        spec.authorityKeyId = false;
        if (padding > 0)
            spec.extraExtensions = {paddingExtension(padding)};
        QList<TestCert> certificates;
        for (int i = 0; i < kCount; ++i) {
            const TestKey key = TestKey::cached(KeyKind::EcP256, 30 + i);
            // The last certificate made signs the next one, so name and key of the issuer come
            // from the same entry.
            certificates.append(i == 0 ? selfSigned(spec, key)
                                       : issueCertificate(spec, key, certificates.last(),
                                                          certificates.last().key()));
        }
        // Out of file order, so the links do not follow the index order by chance.
        std::reverse(certificates.begin(), certificates.end());
        CertBundle bundle;
        QVERIFY(addAll(bundle, certificates));
        linkIssuers(bundle);

        // Index k holds the certificate issued k-th from the end: its issuer is at k + 1.
        for (int k = 0; k < kCount; ++k) {
            // After the reversal the root is at 11 and the certificate made last at 0.
            const CertEntry& e = bundle.certificates[k];
            const bool root = k == kCount - 1;
            QCOMPARE(e.selfSigned, root);
            // Every certificate names itself as issuer because all share one name, but only the
            // root is signed with its own key.
            QCOMPARE(e.selfIssued, !root);
            QCOMPARE(e.issuerIndices, root ? QList<int>{} : QList<int>{k + 1});
            QCOMPARE(e.childIndices, k == 0 ? QList<int>{} : QList<int>{k - 1});
            QCOMPARE(e.chainStatus, root ? ChainStatus::SelfSigned : ChainStatus::Complete);
            // Twelve certificates with 11 candidates each stay far below both the candidate limit
            // and the work budget.
            QVERIFY(!e.searchTruncated);
        }
        QCOMPARE(bundle.leafIndices, QList<int>{0});
        QCOMPARE(bundle.topIndices, QList<int>{kCount - 1});
    }

    // A certificate the platform cannot parse fails every check it takes part in; a link to
    // a certificate without DER is taken unchecked.
    void unparseableAndMissingDer() {
        const Chain chain = makeChain(QStringLiteral("Broken"));
        // Parsed only to learn how the bundle spells the names, so that the hand-made entry
        // matches the leaf's issuer exactly.
        CertBundle probe;
        QVERIFY(addAll(probe, {chain.intermediate, chain.leaf}));
        const QString intermediateName = probe.certificates[0].subject;
        const QString leafIssuer = probe.certificates[1].issuer;
        QCOMPARE(leafIssuer, intermediateName);

        CertBundle bundle;
        CertEntry garbage = namedEntry(bundle, intermediateName, intermediateName);
        garbage.der = QByteArray("\x30\x03\x02\x01\x00", 5);
        garbage.isCa = true;
        bundle.certificates.append(garbage);
        QVERIFY(addAll(bundle, {chain.leaf}));
        // The garbage entry has no subject key identifier, so clearing this one leaves the name as
        // the way to find it.
        bundle.certificates[1].authorityKeyId.clear();
        linkIssuers(bundle);
        QVERIFY(!bundle.certificates[0].selfSigned);
        QVERIFY(bundle.certificates[0].selfIssued);
        QCOMPARE(bundle.certificates[0].chainStatus, ChainStatus::Orphan);
        // The garbage entry matches by name, but it has DER to check and that check fails, so no
        // link is made.
        QVERIFY(bundle.certificates[1].issuerIndices.isEmpty());

        // Same bundle with the bytes removed: there is nothing left to check against, and the name
        // match alone now makes the link.
        bundle.certificates[0].der.clear();
        linkIssuers(bundle);
        // The names are still equal, but without DER the entry is not marked self-issued. The flag
        // from the first run must also have been cleared.
        QVERIFY(!bundle.certificates[0].selfIssued);
        QCOMPARE(bundle.certificates[1].issuerIndices, QList<int>{0});
    }
};

QTEST_GUILESS_MAIN(TestIssuerGraph)
#include "test_issuer_graph.moc"
