/*
 * Checks idnToUnicode, which turns the ACE labels of a host name or e-mail domain into Unicode and
 * leaves the rest as it is. Each row gives a name and either the expected text or a refusal, and a
 * single test slot compares them with the result.
 */
#include "cert/platform/idn.h"

#include <QTest>

#include <optional>

using namespace cert::platform;

class TestPlatformIdn : public QObject {
    Q_OBJECT

private slots:
    void labelByLabel_data();
    void labelByLabel();
};

void TestPlatformIdn::labelByLabel_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<QString>("unicode");

    QTest::newRow("one ACE label") << "xn--bcher-kva.example" << true << "bücher.example";
    // The prefix matches in any case, and the decoded letters come out in lower case: BCHER-KVA
    // gives bücher.
    QTest::newRow("upper-case ACE prefix") << "XN--BCHER-KVA.example" << true << "bücher.example";
    QTest::newRow("mixed-case ACE prefix") << "Xn--Bcher-Kva.example" << true << "bücher.example";
    QTest::newRow("every label") << "www.xn--55qx5d.xn--g6w251d" << true << "www.公司.測試";
    QTest::newRow("wildcard") << "*.xn--bcher-kva.example" << true << "*.bücher.example";
    QTest::newRow("e-mail domain")
        << "info@xn--mnchen-3ya.example" << true << "info@münchen.example";
    // Only the part after the @ is a domain, so an xn-- before it is not decoded and cannot cause
    // a refusal.
    QTest::newRow("e-mail local part is left alone")
        << "xn--x@xn--mnchen-3ya.example" << true << "xn--x@münchen.example";
    QTest::newRow("trailing dot") << "xn--bcher-kva.example." << true << "bücher.example.";
    QTest::newRow("no ACE label") << "plain.example" << true << "plain.example";

    QTest::newRow("invalid punycode") << "xn--a.example" << false << "";
    QTest::newRow("empty ACE label") << "xn--.example" << false << "";
    // One bad label refuses the whole name, even though www alone needs no conversion.
    QTest::newRow("dangling delimiter") << "www.xn--abc-" << false << "";
    QTest::newRow("non-ASCII after the prefix") << "xn--bücher.example" << false << "";
    QTest::newRow("invalid label in an e-mail domain") << "a@xn--a.example" << false << "";
}

void TestPlatformIdn::labelByLabel() {
    QFETCH(QString, name);
    QFETCH(bool, converts);
    QFETCH(QString, unicode);
    const std::optional<QString> result = idnToUnicode(name);
    QCOMPARE(result.has_value(), converts);
    if (converts)
        QCOMPARE(*result, unicode);
}

QTEST_GUILESS_MAIN(TestPlatformIdn)
#include "test_platform_idn.moc"
