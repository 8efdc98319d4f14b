#include "tests/plugin/viewer_harness.h"

#include <QTest>

#include <limits>

class PreferredSizeTest : public QObject {
    Q_OBJECT

private slots:
    void fromOptions_data() {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QVariantHash>("properties");
        QTest::addColumn<QSize>("expected");

        QTest::newRow("defaults at 1.0") << 1.0 << QVariantHash{} << QSize(760, 560);
        QTest::newRow("defaults at 1.5") << 1.5 << QVariantHash{} << QSize(1140, 840);
        QTest::newRow("defaults at 1.25") << 1.25 << QVariantHash{} << QSize(950, 700);
        // 760 × 0.0625 = 47.5: halves round away from zero.
        QTest::newRow("half rounds up") << 0.0625 << QVariantHash{} << QSize(48, 35);
        // Factors no screen has: not finite or not above 0 count as 1, the rest is held
        // within 1/16 and 8.
        QTest::newRow("factor 0") << 0.0 << QVariantHash{} << QSize(760, 560);
        QTest::newRow("factor -1") << -1.0 << QVariantHash{} << QSize(760, 560);
        QTest::newRow("factor NaN")
            << std::numeric_limits<double>::quiet_NaN() << QVariantHash{} << QSize(760, 560);
        QTest::newRow("factor infinite")
            << std::numeric_limits<double>::infinity() << QVariantHash{} << QSize(760, 560);
        QTest::newRow("factor 100") << 100.0 << QVariantHash{} << QSize(6080, 4480);
        QTest::newRow("factor 1e-9") << 1e-9 << QVariantHash{} << QSize(48, 35);
        QTest::newRow("factor 100 within a maximum")
            << 100.0 << QVariantHash{{"size_max_viewer", QSize(1000, 800)}} << QSize(1000, 800);
        QTest::newRow("target wins unchanged")
            << 1.5 << QVariantHash{{"size_target_viewer", QSize(300, 200)}} << QSize(300, 200);
        QTest::newRow("target of zero width is not a size")
            << 1.0 << QVariantHash{{"size_target_viewer", QSize(0, 600)}} << QSize(760, 560);
        QTest::newRow("target that is no size at all")
            << 1.0 << QVariantHash{{"size_target_viewer", QString("big")}} << QSize(760, 560);
        QTest::newRow("minimum expands")
            << 1.0 << QVariantHash{{"size_min_viewer", QSize(900, 400)}} << QSize(900, 560);
        QTest::newRow("minimum then maximum bounds")
            << 1.0
            << QVariantHash{{"size_min_viewer", QSize(900, 400)},
                            {"size_max_viewer", QSize(800, 500)}}
            << QSize(800, 500);
        QTest::newRow("maximum of zero height is ignored")
            << 1.0 << QVariantHash{{"size_max_viewer", QSize(800, 0)}} << QSize(760, 560);
        QTest::newRow("target ignores min and max")
            << 1.0
            << QVariantHash{{"size_target_viewer", QSize(100, 100)},
                            {"size_min_viewer", QSize(900, 900)}}
            << QSize(100, 100);
    }

    void fromOptions() {
        QFETCH(double, factor);
        QFETCH(QVariantHash, properties);
        QFETCH(QSize, expected);

        ViewerHarness harness;
        harness.options.displayFactor = factor;
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            harness.options.properties.insert(it.key(), it.value());
        QCOMPARE(harness.viewer->preferredSize(), expected);
    }

    // Without options neither the factor nor any property applies, before and after
    // initViewer, and a factor set on the viewer does not change what is asked for.
    void withoutOptions() {
        ViewerHarness harness(/*withOptions=*/false);
        harness.viewer->setDisplayFactor(2.0);
        QCOMPARE(harness.viewer->preferredSize(), QSize(760, 560));
        harness.viewer->initViewer(harness.viewer->basePrivate()->rootLayout, nullptr);
        QCOMPARE(harness.viewer->preferredSize(), QSize(760, 560));
    }
};

QTEST_MAIN(PreferredSizeTest)
#include "test_preferred_size.moc"
