/*
 * Checks that a list of string pairs survives the trip through a QVariant and can be read back
 * without its C++ type. Registration in the setup slot has to come first, since lookup by name
 * depends on it. The later slots read the list through Qt's generic views and through the preview
 * window's static helpers, so no window is created.
 */
#include "host/preview_window.h"
#include "sdk/file_info.h"

#include <QSequentialIterable>
#include <QtTest>

// The list type of the FileInfo command, as a host that knows only its name reads it.
class TestFileInfo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { zorvane::registerFileInfoType(); }

    void registeredUnderItsName() {
        const QMetaType byName = QMetaType::fromName("QList<std::pair<QString,QString>>");
        QVERIFY(byName.isValid());
        QCOMPARE(byName, QMetaType::fromType<zorvane::FileInfoList>());
        // Compared byte for byte, so a spelling with a space after the comma would fail here.
        QCOMPARE(QByteArray(QMetaType::fromType<zorvane::FileInfoList>().name()),
                 QByteArray("QList<std::pair<QString,QString>>"));
    }

    void pairsReadThroughVariantViews() {
        const zorvane::FileInfoList list{{QStringLiteral("Subject CN"), QStringLiteral("leaf")},
                                         {QStringLiteral("Serial"), QStringLiteral("0A1B")}};
        const QVariant data = QVariant::fromValue(list);

        QVERIFY(data.canConvert<QSequentialIterable>());
        const QSequentialIterable items = data.value<QSequentialIterable>();
        QCOMPARE(items.size(), 2);
        QStringList seen;
        for (const QVariant& item : items) {
            // Each element must convert too: a list that can be walked is of no use if its pairs
            // stay opaque. The second one, for example, ends up as "Serial=0A1B".
            QVERIFY(item.canConvert<QVariantPair>());
            const QVariantPair pair = item.value<QVariantPair>();
            seen.append(pair.first.toString() + QLatin1Char('=') + pair.second.toString());
        }
        QCOMPARE(seen,
                 QStringList({QStringLiteral("Subject CN=leaf"), QStringLiteral("Serial=0A1B")}));
        // The variant read above is const, so the mutable view is asked for separately.
        QVERIFY(QMetaType::hasRegisteredMutableViewFunction(
            QMetaType::fromType<zorvane::FileInfoList>(),
            QMetaType::fromType<QIterable<QMetaSequence>>()));

        // The host's reader gives the same pairs, in order.
        const QList<std::pair<QString, QString>> pairs =
            zorvane::PreviewWindow::fileInfoPairs(data);
        QCOMPARE(pairs, list);
    }

    void describedOneLinePerPair() {
        const zorvane::FileInfoList list{
            {QStringLiteral("Issuer CN"), QStringLiteral("root")},
            {QStringLiteral("Not after"), QStringLiteral("2030-01-02 03:04")}};
        QCOMPARE(
            zorvane::PreviewWindow::describeCommand(zorvane::FileInfo, QVariant::fromValue(list)),
            QStringList({QStringLiteral("FileInfo Issuer CN: root"),
                         QStringLiteral("FileInfo Not after: 2030-01-02 03:04")}));
        // A variant that holds a plain string instead of a pair list gives an empty result.
        QCOMPARE(zorvane::PreviewWindow::fileInfoPairs(QVariant(QStringLiteral("x"))),
                 (QList<std::pair<QString, QString>>()));
    }
};

QTEST_MAIN(TestFileInfo)
#include "test_file_info.moc"
