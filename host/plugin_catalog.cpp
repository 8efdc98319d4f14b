/*
 * Turns a list of folders into a catalog of preview modules and loads one when its factory is
 * asked for. A scan goes folder by folder, reads the metadata embedded in each shared library, and
 * keeps the entries that pass the metadata check; failures become text in the problem list.
 * Lookups then walk the kept modules in scan order, so folder order and file name order decide
 * ties. They return pointers into that list, which a new scan clears, so look modules up again
 * after each scan. Loaders sit in a separate member that a scan leaves alone.
 */
#include "host/plugin_catalog.h"

#include "sdk/viewer_plugin_interface.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLibrary>
#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>

namespace zorvane {

namespace {

// All or nothing: one empty or non-string item discards the whole list and clears *ok. A value
// that is not an array gives an empty list with *ok false, while an empty array gives an empty
// list with *ok true, so callers that need entries must test for that too.
QStringList stringArray(const QJsonValue& value, bool* ok) {
    QStringList out;
    *ok = value.isArray();
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString() || item.toString().isEmpty()) {
            *ok = false;
            return {};
        }
        out.append(item.toString());
    }
    return out;
}

}  // namespace

PluginCatalog::PluginCatalog(QString pluginDir) : pluginDirs_{std::move(pluginDir)} {}

PluginCatalog::PluginCatalog(QStringList pluginDirs, MissingFolders missing)
    : pluginDirs_(std::move(pluginDirs)), missing_(missing) {}

QString PluginCatalog::pluginDirText() const {
    return pluginDirs_.join(QLatin1Char(':'));
}

// Order is priority, since earlier folders win in the scan. With an empty binaryDir, "/a:/a/::/b"
// gives "/a", "/b": the empty part is skipped and "/a/" cleans to the "/a" already present.
QStringList PluginCatalog::searchPath(const QString& binaryDir, const QString& pathVariableValue) {
    QStringList candidates;
    // An empty path would make QDir mean the current directory, which would then be searched.
    if (!binaryDir.isEmpty()) {
        candidates << binaryDir
                   << QDir(binaryDir).filePath(QLatin1String(kInstalledPluginDirFromBinary));
    }
    candidates << pathVariableValue.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList out;
    for (const QString& candidate : candidates) {
        // Relative entries resolve against the current directory. Symbolic links are not resolved,
        // so two names for one folder both stay.
        const QString folder = QDir::cleanPath(QDir(candidate).absolutePath());
        if (!out.contains(folder)) {
            out.append(folder);
        }
    }
    return out;
}

PluginCatalog::~PluginCatalog() = default;

// Returns the reason for the first check that fails, so later defects show only once earlier ones
// are mended.
QString PluginCatalog::checkMetaData(const QJsonObject& metaData, const QString& moduleFileName) {
    if (metaData.value(QLatin1String("IID")).toString() != QLatin1String(kInterfaceId)) {
        return QStringLiteral("interface id is \"%1\", expected \"%2\"")
            .arg(metaData.value(QLatin1String("IID")).toString(), QLatin1String(kInterfaceId));
    }
    const QJsonObject meta = metaData.value(QLatin1String("MetaData")).toObject();
    const QJsonValue schema = meta.value(QLatin1String("schema_version"));
    // JSON numbers are doubles; only an integral 1 is the schema this host reads.
    if (!schema.isDouble() || schema.toDouble() != kSchemaVersion) {
        return QStringLiteral("unsupported schema_version");
    }
    bool ok = false;
    const QStringList capabilities = stringArray(meta.value(QLatin1String("capabilities")), &ok);
    if (!ok || !capabilities.contains(QLatin1String("preview"))) {
        return QStringLiteral("no \"preview\" capability");
    }
    const QStringList extensions = stringArray(meta.value(QLatin1String("extensions")), &ok);
    if (!ok || extensions.isEmpty()) {
        return QStringLiteral("no extensions announced");
    }
    // A missing or mistyped level becomes an empty object, so any break in the chain ends as a
    // non-string entry and is caught below.
    const QJsonValue entry = meta.value(QLatin1String("invocations"))
                                 .toObject()
                                 .value(QLatin1String("preview"))
                                 .toObject()
                                 .value(QLatin1String("entry"));
    if (!entry.isString()) {
        return QStringLiteral("no invocations.preview.entry");
    }
    // The comparison takes the full file name, suffix included, so a renamed copy of a module is
    // rejected.
    if (entry.toString() != moduleFileName) {
        return QStringLiteral("invocations.preview.entry names \"%1\", not this module \"%2\"")
            .arg(entry.toString(), moduleFileName);
    }
    return QString();
}

void PluginCatalog::discover() {
    modules_.clear();
    problems_.clear();
    for (const QString& folder : pluginDirs_) {
        discoverIn(folder);
    }
}

void PluginCatalog::discoverIn(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) {
        if (missing_ == MissingFolders::Report) {
            problems_.append(QStringLiteral("%1: no such folder").arg(folder));
        }
        return;
    }
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        if (!QLibrary::isLibrary(file.fileName())) {
            continue;
        }
        // Only accepted modules hide later ones. If the first folder's copy failed its check, a
        // copy of the same name in the second folder is still examined.
        const bool hidden = std::any_of(modules_.cbegin(), modules_.cend(), [&](const auto& m) {
            return QFileInfo(m.filePath).fileName() == file.fileName();
        });
        if (hidden) {
            continue;  // an earlier folder's module of that name is the one used
        }
        // Reading the metadata scans the file; it does not load it.
        const QJsonObject metaData = QPluginLoader(file.absoluteFilePath()).metaData();
        if (metaData.isEmpty()) {
            continue;  // a shared library, but not a Qt plugin
        }
        // Tested ahead of checkMetaData, which would return a message for it: plugins for other
        // hosts are passed over without an entry in problems_.
        if (metaData.value(QLatin1String("IID")).toString() != QLatin1String(kInterfaceId)) {
            continue;  // some other kind of plugin
        }
        const QString problem = checkMetaData(metaData, file.fileName());
        if (!problem.isEmpty()) {
            problems_.append(QStringLiteral("%1: %2").arg(file.fileName(), problem));
            continue;
        }
        const QJsonObject meta = metaData.value(QLatin1String("MetaData")).toObject();
        PluginModule module;
        module.filePath = file.absoluteFilePath();
        module.metaData = metaData;
        // The fallback applies when the name is absent or not a string; baseName stops at the
        // first dot, so "libx.so.1" gives "libx".
        module.name = meta.value(QLatin1String("name")).toString(file.baseName());
        bool ok = false;
        for (const QString& extension : stringArray(meta.value(QLatin1String("extensions")), &ok)) {
            module.extensions.append(extension.toLower());
        }
        modules_.append(module);
    }
}

// The comparison is case-sensitive and the stored extensions are lower case, so the suffix must be
// lower case as well.
const PluginModule* PluginCatalog::moduleForExtension(const QString& suffix) const {
    for (const PluginModule& module : modules_) {
        if (module.extensions.contains(suffix)) {
            return &module;
        }
    }
    return nullptr;
}

const PluginModule* PluginCatalog::moduleForFile(const QString& filePath) const {
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    if (!suffix.isEmpty()) {
        if (const PluginModule* module = moduleForExtension(suffix)) {
            return module;
        }
    }
    // The desktop opens files by their type, whatever their name ("server.cert", a PEM file
    // without extension): the extensions usual for the file's type stand in for its own.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(filePath);
    // The type's suffix order outranks module order here: a later module matching the first suffix
    // beats an earlier one matching the second.
    for (const QString& usual : type.suffixes()) {
        if (const PluginModule* module = moduleForExtension(usual.toLower())) {
            return module;
        }
    }
    return nullptr;
}

// Writes *error only on failure, so error must not be null and success leaves its old text in
// place.
ViewerPluginInterface* PluginCatalog::factory(const PluginModule& module, QString* error) {
    auto loader = std::make_unique<QPluginLoader>(module.filePath);
    // This is the step that loads the library and so runs the module's code.
    QObject* instance = loader->instance();
    if (instance == nullptr) {
        *error = QStringLiteral("cannot load %1: %2").arg(module.filePath, loader->errorString());
        return nullptr;
    }
    // qobject_cast asks the instance itself (qt_metacast) by interface id, so it works even
    // though the module carries its own copy of the SDK classes.
    auto* factory = qobject_cast<ViewerPluginInterface*>(instance);
    if (factory == nullptr) {
        *error = QStringLiteral("%1 does not implement %2")
                     .arg(module.filePath, QLatin1String(kInterfaceId));
        return nullptr;
    }
    // Reached only on success; on the failure paths above the local loader is destroyed on return.
    loaders_.push_back(std::move(loader));
    return factory;
}

}  // namespace zorvane
