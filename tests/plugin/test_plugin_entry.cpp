#include "sdk/viewer_base.h"
#include "sdk/viewer_plugin_interface.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString modulePath() {
    const QString buildDir = qEnvironmentVariable("TESSALY_BUILD_DIR");
    const QString bin = buildDir.isEmpty() ? QStringLiteral(TESSALY_DEFAULT_PLUGIN_DIR)
                                           : buildDir + QStringLiteral("/bin");
    return bin + QStringLiteral("/libTessaly.so");
}

QStringList strings(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        out.append(item.toString());
    }
    return out;
}

}  // namespace

// The built module as a host meets it: its metadata, its plugin object and a viewer from it.
class TestPluginEntry : public QObject {
    Q_OBJECT

private:
    QPluginLoader loader{modulePath()};

    ViewerPluginInterface* factory() {
        return qobject_cast<ViewerPluginInterface*>(loader.instance());
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(modulePath()), qPrintable(modulePath()));
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    }

    void metadataTable() {
        const QJsonObject metaData = QPluginLoader(modulePath()).metaData();
        QCOMPARE(metaData.value(QLatin1String("IID")).toString(),
                 QStringLiteral("zorvane.plugin.interface.preview/3"));
        QCOMPARE(metaData.value(QLatin1String("className")).toString(),
                 QStringLiteral("CertPlugin"));

        const QJsonObject meta = metaData.value(QLatin1String("MetaData")).toObject();
        QStringList keys = meta.keys();
        keys.removeAll(QStringLiteral("author"));
        keys.removeAll(QStringLiteral("homepage"));
        QCOMPARE(keys, QStringList({"appMinVersion", "backend", "capabilities", "description",
                                    "extensions", "id", "invocations", "name", "release_date",
                                    "schema_version", "version"}));
        QCOMPARE(meta.value(QLatin1String("appMinVersion")).toString(), QStringLiteral("4.5.10"));
        QCOMPARE(meta.value(QLatin1String("backend")).toString(), QStringLiteral("dll"));
        QCOMPARE(strings(meta.value(QLatin1String("capabilities"))), QStringList({"preview"}));
        QCOMPARE(
            meta.value(QLatin1String("description")).toString(),
            QStringLiteral("Inspect X.509 certificates, chains, SANs and PKCS#12 containers."));
        QCOMPARE(strings(meta.value(QLatin1String("extensions"))),
                 QStringList({"cer", "crt", "pem", "pfx", "p12", "der", "p7b"}));
        static const QRegularExpression reverseDomain(
            QStringLiteral("^[a-z0-9-]+(\\.[a-z0-9-]+)+$"));
        QVERIFY(reverseDomain.match(meta.value(QLatin1String("id")).toString()).hasMatch());
        const QJsonObject invocations = meta.value(QLatin1String("invocations")).toObject();
        QCOMPARE(invocations.keys(), QStringList({"preview"}));
        const QJsonObject preview = invocations.value(QLatin1String("preview")).toObject();
        QCOMPARE(preview.keys(), QStringList({"entry"}));
        QCOMPARE(preview.value(QLatin1String("entry")).toString(),
                 QFileInfo(modulePath()).fileName());
        QCOMPARE(meta.value(QLatin1String("name")).toString(), QStringLiteral("Tessaly"));
        QCOMPARE(meta.value(QLatin1String("release_date")).toString(),
                 QStringLiteral("2026-11-29"));
        // An integer, not the string "1" nor a fraction.
        const QVariant schema = meta.value(QLatin1String("schema_version")).toVariant();
        QCOMPARE(schema.typeId(), int(QMetaType::LongLong));
        QCOMPARE(schema.toLongLong(), 1);
        QCOMPARE(meta.value(QLatin1String("version")).toString(), QStringLiteral("1.0.0"));
    }

    void metaCastAnswers_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("answer");
        QTest::newRow("class name") << QByteArray("CertPlugin") << "object";
        QTest::newRow("interface name") << QByteArray("ViewerPluginInterface") << "interface";
        QTest::newRow("interface id")
            << QByteArray("zorvane.plugin.interface.preview/3") << "interface";
        QTest::newRow("QObject") << QByteArray("QObject") << "object";
        QTest::newRow("older interface id")
            << QByteArray("zorvane.plugin.interface.preview/2") << "none";
        QTest::newRow("qualified name") << QByteArray("zorvane::ViewerPluginInterface") << "none";
        QTest::newRow("viewer class") << QByteArray("Tessaly") << "none";
    }
    void metaCastAnswers() {
        QFETCH(QByteArray, name);
        QFETCH(QString, answer);
        QObject* instance = loader.instance();
        QVERIFY(instance != nullptr);
        void* cast = instance->qt_metacast(name.constData());
        if (answer == QLatin1String("object")) {
            QCOMPARE(cast, static_cast<void*>(instance));
        } else if (answer == QLatin1String("interface")) {
            // The interface is a sub-object of its own, not the QObject at the start.
            QVERIFY(cast != nullptr);
            QVERIFY(cast != static_cast<void*>(instance));
            QCOMPARE(cast, static_cast<void*>(factory()));
        } else {
            QCOMPARE(cast, nullptr);
        }
    }

    void oneInstanceRecreatedAfterDelete() {
        QPluginLoader other(modulePath());
        QObject* first = loader.instance();
        QVERIFY(first != nullptr);
        QCOMPARE(other.instance(), first);
        QCOMPARE(first->metaObject()->className(), "CertPlugin");

        QPointer<QObject> guard(first);
        delete first;
        QVERIFY(guard.isNull());

        QObject* second = loader.instance();
        QVERIFY(second != nullptr);
        QCOMPARE(other.instance(), second);
        auto* secondFactory = qobject_cast<ViewerPluginInterface*>(second);
        QVERIFY(secondFactory != nullptr);
        QWidget parent;
        std::unique_ptr<zorvane::ViewerBase> viewer(secondFactory->createViewer(&parent));
        QVERIFY(viewer != nullptr);
    }

    void createViewerParentsToCaller() {
        QWidget parent;
        zorvane::ViewerBase* viewer = factory()->createViewer(&parent);
        QVERIFY(viewer != nullptr);
        QCOMPARE(viewer->parentWidget(), &parent);
        QCOMPARE(viewer->metaObject()->className(), "Tessaly");
        QVERIFY(viewer->inherits("zorvane::ViewerBase"));
        QCOMPARE(viewer->viewerName(), QStringLiteral("Tessaly"));
        QPointer<QWidget> guard(viewer);
        delete viewer;
        QVERIFY(guard.isNull());
        QVERIFY(parent.children().isEmpty());
    }

    void preferredSize_data() {
        QTest::addColumn<bool>("withOptions");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QVariantHash>("properties");
        QTest::addColumn<QSize>("expected");
        const auto props = [](std::initializer_list<std::pair<const char*, QSize>> entries) {
            QVariantHash hash;
            for (const auto& [key, size] : entries) {
                hash.insert(QString::fromLatin1(key), size);
            }
            return hash;
        };
        QTest::newRow("no options") << false << 1.0 << QVariantHash() << QSize(760, 560);
        QTest::newRow("factor 1") << true << 1.0 << QVariantHash() << QSize(760, 560);
        QTest::newRow("factor 1.5") << true << 1.5 << QVariantHash() << QSize(1140, 840);
        // 760 x 0.0625 = 47.5: halves round away from zero.
        QTest::newRow("half rounds up") << true << 0.0625 << QVariantHash() << QSize(48, 35);
        QTest::newRow("target wins")
            << true << 1.5 << props({{"size_target_viewer", {900, 700}}}) << QSize(900, 700);
        QTest::newRow("target beats bounds")
            << true << 1.0
            << props({{"size_target_viewer", {300, 200}}, {"size_min_viewer", {900, 900}}})
            << QSize(300, 200);
        QTest::newRow("target without width")
            << true << 1.0 << props({{"size_target_viewer", {0, 600}}}) << QSize(760, 560);
        QTest::newRow("min expands")
            << true << 1.0 << props({{"size_min_viewer", {900, 400}}}) << QSize(900, 560);
        QTest::newRow("min then max")
            << true << 1.0
            << props({{"size_min_viewer", {900, 400}}, {"size_max_viewer", {800, 500}}})
            << QSize(800, 500);
        QTest::newRow("max bounds one side")
            << true << 1.0 << props({{"size_max_viewer", {500, 900}}}) << QSize(500, 560);
        QTest::newRow("unusable max")
            << true << 1.0 << props({{"size_max_viewer", {0, 0}}}) << QSize(760, 560);
        QTest::newRow("unusable min")
            << true << 1.0 << props({{"size_min_viewer", {1200, -1}}}) << QSize(760, 560);
        QVariantHash notASize;
        notASize.insert(QStringLiteral("size_target_viewer"), QStringLiteral("900x700"));
        QTest::newRow("target not a size") << true << 1.0 << notASize << QSize(760, 560);
    }
    void preferredSize() {
        QFETCH(bool, withOptions);
        QFETCH(double, factor);
        QFETCH(QVariantHash, properties);
        QFETCH(QSize, expected);
        QWidget parent;
        std::unique_ptr<zorvane::ViewerBase> viewer(factory()->createViewer(&parent));
        zorvane::ViewerOptions options;
        options.displayFactor = factor;
        options.properties = properties;
        zorvane::ViewerOptionsHandle handle = &options;
        if (withOptions) {
            viewer->basePrivate()->optionsHandle = &handle;
        }
        QCOMPARE(viewer->preferredSize(), expected);
    }
};

QTEST_MAIN(TestPluginEntry)
#include "test_plugin_entry.moc"
