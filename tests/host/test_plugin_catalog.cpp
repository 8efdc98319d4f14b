/*
 * Checks how `zorvane::PluginCatalog` finds, validates and picks preview plugins. Table-driven
 * cases damage one part of an otherwise valid metadata object and expect a reason that names the
 * broken part. The remaining cases run real discovery over the build folder or over temporary
 * folders filled with copies of the built module, then look at the accepted modules and the
 * collected problems. A catalog is constructed first and `discover()` is called before its
 * modules, problems or file matches are read. Cases that use `binDir()` need libTessaly.so to be
 * built there.
 */
#include "host/plugin_catalog.h"

#include "sdk/viewer_plugin_interface.h"
#include "tests/host/preview_run.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using testsupport::binDir;

namespace {

// Metadata as QPluginLoader reports it for a well-formed module named libViewer.so.
QJsonObject validMetaData() {
    // The baseline must pass the check unchanged. If the contract gains a required key, it has to
    // be added here, or the "valid" row fails and the other rows may report the wrong reason.
    QJsonObject meta;
    meta.insert(QStringLiteral("schema_version"), 1);
    meta.insert(QStringLiteral("capabilities"), QJsonArray({QStringLiteral("preview")}));
    meta.insert(QStringLiteral("extensions"), QJsonArray({QStringLiteral("pem")}));
    meta.insert(
        QStringLiteral("invocations"),
        QJsonObject({{QStringLiteral("preview"),
                      QJsonObject({{QStringLiteral("entry"), QStringLiteral("libViewer.so")}})}}));
    QJsonObject metaData;
    metaData.insert(QStringLiteral("IID"), QStringLiteral("zorvane.plugin.interface.preview/3"));
    metaData.insert(QStringLiteral("className"), QStringLiteral("Viewer"));
    // QJsonObject has value semantics, so this stores the state of `meta` at this moment. Keys
    // added to `meta` after this line would not show up in the result.
    metaData.insert(QStringLiteral("MetaData"), meta);
    return metaData;
}

using Edit = std::function<void(QJsonObject& metaData, QJsonObject& meta)>;

}  // namespace

// QTest keeps table cells as QVariant, so `Edit` must be known to the meta-type system before
// `addColumn<Edit>` and `QFETCH(Edit, ...)` compile. The macro specialises a Qt template and
// therefore has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Edit)

class TestPluginCatalog : public QObject {
    Q_OBJECT

private slots:
    // Each row after the first breaks one rule and leaves the rest valid, so the expected reason
    // can only come from that rule. An edit gets the outer object and the nested "MetaData" object
    // separately.
    void checkMetaData_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("problem");  // a part of the expected reason; empty: usable
        QTest::newRow("valid") << Edit([](QJsonObject&, QJsonObject&) {}) << QString();
        // The one row that edits the outer object, since the interface id lies beside "MetaData"
        // and not inside it. Version 2 of the interface is refused although only the number after
        // the slash differs.
        QTest::newRow("older interface") << Edit([](QJsonObject& m, QJsonObject&) {
            m.insert(QStringLiteral("IID"), QStringLiteral("zorvane.plugin.interface.preview/2"));
        }) << "interface id";
        QTest::newRow("schema 2") << Edit([](QJsonObject&, QJsonObject& meta) {
            meta.insert(QStringLiteral("schema_version"), 2);
        }) << "schema_version";
        // The text "1" must not be converted to the number 1; the JSON type counts as well as the
        // value.
        QTest::newRow("schema as text") << Edit([](QJsonObject&, QJsonObject& meta) {
            meta.insert(QStringLiteral("schema_version"), QStringLiteral("1"));
        }) << "schema_version";
        QTest::newRow("no schema") << Edit([](QJsonObject&, QJsonObject& meta) {
            meta.remove(QStringLiteral("schema_version"));
        }) << "schema_version";
        QTest::newRow("no preview capability") << Edit([](QJsonObject&, QJsonObject& meta) {
            meta.insert(QStringLiteral("capabilities"), QJsonArray({QStringLiteral("thumbnail")}));
        }) << "capability";
        QTest::newRow("capability not an array") << Edit([](QJsonObject&, QJsonObject& meta) {
            meta.insert(QStringLiteral("capabilities"), QStringLiteral("preview"));
        }) << "capability";
        QTest::newRow("no extensions") << Edit([](QJsonObject&, QJsonObject& meta) {
            meta.insert(QStringLiteral("extensions"), QJsonArray());
        }) << "extensions";
        // One bad item spoils the whole list: "pem" alone would pass, but the 3 beside it must
        // lead to a refusal and not be dropped silently.
        QTest::newRow("extension not a string") << Edit([](QJsonObject&, QJsonObject& meta) {
            meta.insert(QStringLiteral("extensions"), QJsonArray({QStringLiteral("pem"), 3}));
        }) << "extensions";
        QTest::newRow("no entry") << Edit([](QJsonObject&, QJsonObject& meta) {
            meta.remove(QStringLiteral("invocations"));
        }) << "entry";
        // The entry is well formed here, but it differs from the file name libViewer.so that the
        // test passes as second argument.
        QTest::newRow("entry names another file") << Edit([](QJsonObject&, QJsonObject& meta) {
            meta.insert(
                QStringLiteral("invocations"),
                QJsonObject(
                    {{QStringLiteral("preview"),
                      QJsonObject({{QStringLiteral("entry"), QStringLiteral("Viewer.dll")}})}}));
        }) << "not this module";
    }
    void checkMetaData() {
        QFETCH(Edit, edit);
        QFETCH(QString, problem);
        QJsonObject metaData = validMetaData();
        // `toObject()` returns a copy, so the edit works on `meta` alone and the copy is put back
        // below. Without that step the nested edits would be lost and every row that makes one
        // would look valid. It also means an edit must not replace "MetaData" through the outer
        // object, as the insert overwrites it.
        QJsonObject meta = metaData.value(QStringLiteral("MetaData")).toObject();
        edit(metaData, meta);
        metaData.insert(QStringLiteral("MetaData"), meta);
        const QString reason =
            zorvane::PluginCatalog::checkMetaData(metaData, QStringLiteral("libViewer.so"));
        if (problem.isEmpty()) {
            // Usable metadata is signalled by an empty reason, so the valid row needs an exact
            // match; `contains("")` would be true for any text.
            QCOMPARE(reason, QString());
        } else {
            QVERIFY2(reason.contains(problem), qPrintable(reason));
        }
    }

    void discoversBuiltModule() {
        zorvane::PluginCatalog catalog(binDir());
        catalog.discover();
        // Exactly one module is expected, so a second valid plugin built into this folder makes
        // the test fail.
        QCOMPARE(catalog.modules().size(), 1);
        const zorvane::PluginModule& module = catalog.modules().first();
        QCOMPARE(module.name, QStringLiteral("Tessaly"));
        QCOMPARE(QFileInfo(module.filePath).fileName(), QStringLiteral("libTessaly.so"));
        QCOMPARE(module.extensions, QStringList({"cer", "crt", "pem", "pfx", "p12", "der", "p7b"}));

        QString error;
        // Discovery alone does not show that the module can be used. Asking for the factory does,
        // and `error` carries the explanation into the test output if none comes back.
        ViewerPluginInterface* factory = catalog.factory(module, &error);
        QVERIFY2(factory != nullptr, qPrintable(error));
    }

    // Three files lead to one module and one problem. The renamed copy is reported, while the junk
    // file with a library name appears in neither list.
    void refusesRenamedModuleAndIgnoresOtherLibraries() {
        QTemporaryDir dir;
        const QString original = binDir() + QStringLiteral("/libTessaly.so");
        QVERIFY(QFile::copy(original, dir.filePath(QStringLiteral("libTessaly.so"))));
        // Its entry still names libTessaly.so, so this copy is not what it claims to be.
        QVERIFY(QFile::copy(original, dir.filePath(QStringLiteral("libRenamed.so"))));
        QFile junk(dir.filePath(QStringLiteral("libJunk.so")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an ELF file");
        // Closing flushes the buffered text, so discovery sees the content and not an empty file.
        junk.close();

        zorvane::PluginCatalog catalog(dir.path());
        catalog.discover();
        QCOMPARE(catalog.modules().size(), 1);
        QCOMPARE(QFileInfo(catalog.modules().first().filePath).fileName(),
                 QStringLiteral("libTessaly.so"));
        QCOMPARE(catalog.problems().size(), 1);
        QVERIFY(catalog.problems().first().startsWith(QStringLiteral("libRenamed.so: ")));
    }

    // With the folder as the only constructor argument, a missing folder counts as a problem; it
    // is not treated like an empty one.
    void missingFolder() {
        QTemporaryDir dir;
        zorvane::PluginCatalog catalog(dir.filePath(QStringLiteral("absent")));
        catalog.discover();
        QVERIFY(catalog.modules().isEmpty());
        QCOMPARE(catalog.problems().size(), 1);
    }

    // The installed folder, reached from the installed binaries' folder, is the one the
    // install rules fill.
    void installedFolderIsFoundFromTheBinary() {
        const QStringList path =
            zorvane::PluginCatalog::searchPath(QStringLiteral("/opt/z/bin"), {});
        // The expected path holds no "..", so the step from the binary's folder to its sibling has
        // to be cleaned before it is returned. The install macro is joined to the prefix as a
        // string literal at compile time.
        QCOMPARE(path, QStringList({QStringLiteral("/opt/z/bin"),
                                    QStringLiteral("/opt/z/" TESSALY_INSTALL_PLUGINDIR)}));
    }

    void searchPath_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("extra");  // after the two folders of the binary
        QTest::newRow("unset") << QString() << QStringList();
        QTest::newRow("two folders") << "/a:/b/c" << QStringList({"/a", "/b/c"});
        // Split at the colons this gives "", "", "/a/", "", "/b//" and "". The four empty parts
        // vanish and the two folders lose their trailing slashes.
        QTest::newRow("empty entries and trailing slashes")
            << "::/a/::/b//:" << QStringList({"/a", "/b"});
        // The binary's own folder is already first in the path, and "/a/." cleans to "/a", so only
        // the first "/a" is new. Comparison has to happen after cleaning.
        QTest::newRow("repeats dropped") << "/a:/opt/z/bin:/a/." << QStringList({"/a"});
    }
    void searchPath() {
        QFETCH(QString, variable);
        QFETCH(QStringList, extra);
        const QStringList path =
            zorvane::PluginCatalog::searchPath(QStringLiteral("/opt/z/bin"), variable);
        // The first two entries belong to the binary and are skipped here. On a shorter list
        // `mid(2)` is simply empty and `value(0)` gives an empty string, so a wrong result fails
        // the comparison instead of going out of bounds.
        QCOMPARE(path.mid(2), extra);
        QCOMPARE(path.value(0), QStringLiteral("/opt/z/bin"));
    }

    // A module found in an earlier folder hides one of the same name later; folders of the
    // default search path that do not exist are passed over quietly.
    void foldersAreSearchedInOrder() {
        QTemporaryDir first;
        QTemporaryDir second;
        const QString original = binDir() + QStringLiteral("/libTessaly.so");
        QVERIFY(QFile::copy(original, first.filePath(QStringLiteral("libTessaly.so"))));
        QVERIFY(QFile::copy(original, second.filePath(QStringLiteral("libTessaly.so"))));
        const QString absent = first.filePath(QStringLiteral("absent"));

        // `second` is listed before `first` on purpose: the expected winner then follows from the
        // order of the arguments, not from the order in which the folders were made.
        zorvane::PluginCatalog quiet({absent, second.path(), first.path()},
                                     zorvane::PluginCatalog::MissingFolders::Skip);
        quiet.discover();
        QCOMPARE(quiet.problems(), QStringList());
        QCOMPARE(quiet.modules().size(), 1);
        QCOMPARE(QFileInfo(quiet.modules().first().filePath).absolutePath(),
                 QFileInfo(second.path()).absoluteFilePath());
        // No file a.pem is created; the match needs nothing but the name.
        QVERIFY(quiet.moduleForFile(QStringLiteral("a.pem")) != nullptr);

        // Without the `Skip` argument the absent folder is reported, with its path at the start of
        // the problem, yet the module from the other folder is still found.
        zorvane::PluginCatalog reported({first.path(), absent});
        reported.discover();
        QCOMPARE(reported.modules().size(), 1);
        QCOMPARE(reported.problems().size(), 1);
        QVERIFY(reported.problems().first().startsWith(absent));
    }

    void pickByExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("handled");
        QTest::newRow("pem") << "/data/chain.pem" << true;
        QTest::newRow("upper case") << "/data/BUNDLE.P7B" << true;
        QTest::newRow("mixed case") << "c.Cer" << true;
        // The suffix is what follows the last dot, here "gz", so the "pem" in the middle must not
        // attract the module.
        QTest::newRow("last suffix counts") << "backup.pem.gz" << false;
        QTest::newRow("other") << "notes.txt" << false;
        QTest::newRow("no suffix") << "/data/certificate" << false;
    }
    void pickByExtension() {
        QFETCH(QString, path);
        QFETCH(bool, handled);
        zorvane::PluginCatalog catalog(binDir());
        catalog.discover();
        const zorvane::PluginModule* module = catalog.moduleForFile(path);
        QCOMPARE(module != nullptr, handled);
        // Rows with `handled` false pass the comparison above with a null pointer, so the name may
        // be read only behind this test.
        if (module != nullptr) {
            QCOMPARE(module->name, QStringLiteral("Tessaly"));
        }
    }
};

// QTEST_MAIN sets up the application object before the tests run. The .moc file is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestPluginCatalog)
#include "test_plugin_catalog.moc"
