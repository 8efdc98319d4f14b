// A host that never registers the file-information list type reads the pairs through the
// QVariant alone: what the module registered stays usable after the module's unload, through a
// reload, and in the variants the host keeps.

#include "sdk/file_info.h"
#include "sdk/viewer_base.h"
#include "sdk/viewer_plugin_interface.h"
#include "tests/plugin/module_file.h"
#include "tests/support/event_wait.h"
#include "tests/support/fixtures.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QPluginLoader>
#include <QSequentialIterable>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using testsupport::closeAnotherLibrary;
using testsupport::mapped;
using testsupport::modulePath;

namespace {

// The pairs as a host reads them, knowing only the list type's name.
QList<std::pair<QString, QString>> readPairs(const QVariant& data) {
    QList<std::pair<QString, QString>> pairs;
    if (data.metaType() != QMetaType::fromName(zorvane::kFileInfoTypeName) ||
        !data.canConvert<QSequentialIterable>())
        return pairs;
    for (const QVariant& item : data.value<QSequentialIterable>()) {
        const QVariantPair pair = item.value<QVariantPair>();
        pairs.append({pair.first.toString(), pair.second.toString()});
    }
    return pairs;
}

}  // namespace

class FileInfoUnregisteredHostTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString chainFile_;

    // Loads the module, previews the chain until its FileInfo arrives, deletes the viewer and
    // unloads; returns the FileInfo data as the host received it.
    QVariant previewOnce() {
        QVariant info;
        QPluginLoader loader(modulePath());
        loader.setLoadHints(QLibrary::LoadHints());
        auto* factory = qobject_cast<ViewerPluginInterface*>(loader.instance());
        if (!factory) {
            qWarning("%s", qPrintable(loader.errorString()));
            return info;
        }
        {
            QWidget host;
            zorvane::ViewerOptions options;
            options.filePath = chainFile_;
            zorvane::ViewerOptions* handle = &options;
            QPointer<zorvane::ViewerBase> viewer = factory->createViewer(&host);
            viewer->basePrivate()->optionsHandle = &handle;
            QObject context;
            connect(viewer, &zorvane::ViewerBase::sigCommand, &context,
                    [&info](int type, const QVariant& data) {
                        if (type == zorvane::FileInfo)
                            info = data;
                    });
            viewer->initViewer(viewer->basePrivate()->rootLayout, nullptr);
            [&] { QTRY_VERIFY_WITH_TIMEOUT(info.isValid(), testsupport::kEventTimeoutMs); }();
            delete viewer;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (!loader.unload())
            qWarning("%s", qPrintable(loader.errorString()));
        return info;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY2(QFileInfo::exists(modulePath()), qPrintable(modulePath()));
        QVERIFY2(!QMetaType::fromName(zorvane::kFileInfoTypeName).isValid(),
                 "this host must not know the list type before the module does");
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Unregistered"));
        chainFile_ = testsupport::writeFile(
            dir_.path(), QStringLiteral("chain.pem"),
            testsupport::pemOf({chain.leaf, chain.intermediate, chain.root}));
    }

    void pairsReadableThroughUnloadAndReload() {
        const QVariant first = previewOnce();
        const QList<std::pair<QString, QString>> pairs = readPairs(first);
        QVERIFY(!pairs.isEmpty());
        QCOMPARE(pairs.first().first, QStringLiteral("Subject CN"));
        QVERIFY2(pairs.first().second.endsWith(QStringLiteral("Unregistered Leaf")),
                 qPrintable(pairs.first().second));

        // After the unload, and after a dlclose that unmaps whatever is due: the module whose
        // registration Qt keeps is still there, so the type's record, its converters and the
        // kept variant all still work.
        QVERIFY(closeAnotherLibrary());
        QVERIFY2(mapped(modulePath()), "the module that registered the list type was unmapped");
        const QMetaType byName = QMetaType::fromName(zorvane::kFileInfoTypeName);
        QVERIFY(byName.isValid());
        QCOMPARE(QByteArray(byName.name()), QByteArray(zorvane::kFileInfoTypeName));
        QCOMPARE(readPairs(first), pairs);

        // A reload reads the same way, and so do copies of both variants.
        const QVariant second = previewOnce();
        QCOMPARE(readPairs(second), pairs);
        QVERIFY(closeAnotherLibrary());
        QVariant copy = first;
        QCOMPARE(readPairs(copy), pairs);
        copy = QVariant();
        QCOMPARE(readPairs(second), pairs);
        // The kept variants are destroyed last, with the module's loader long gone.
    }
};

QTEST_MAIN(FileInfoUnregisteredHostTest)
#include "test_file_info_unregistered_host.moc"
