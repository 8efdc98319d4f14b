#pragma once

#include "sdk/viewer_plugin_interface.h"

#include <QJsonObject>
#include <QList>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zorvane {

// One preview module found in the plugin folder, with the metadata it carries.
struct PluginModule {
    QString filePath;
    QJsonObject metaData;  // as QPluginLoader reports it: IID, className, MetaData, ...
    QString name;
    QStringList extensions;  // lower case, in the module's order
};

// Finds preview modules in a list of folders and loads them on demand. Metadata is read and
// checked without loading a module, so a module that fails the checks never runs any code.
// Folders are searched in order: a module file name found in an earlier folder hides the same
// name later, and an earlier module wins an extension two modules announce.
class PluginCatalog {
public:
    // Whether a folder that does not exist is a problem (one the user named) or is passed over
    // (a folder of the default search path, most of which are absent on any one system).
    enum class MissingFolders { Report, Skip };

    explicit PluginCatalog(QString pluginDir);
    explicit PluginCatalog(QStringList pluginDirs, MissingFolders missing = MissingFolders::Report);
    ~PluginCatalog();

    PluginCatalog(const PluginCatalog&) = delete;
    PluginCatalog& operator=(const PluginCatalog&) = delete;

    // Scans the folder; modules whose metadata fails the checks are reported in problems().
    void discover();

    // The folders searched, in order, and the same joined for messages.
    const QStringList& pluginDirs() const { return pluginDirs_; }
    QString pluginDirText() const;
    const QList<PluginModule>& modules() const { return modules_; }
    QStringList problems() const { return problems_; }

    // The module announcing the file's extension (compared case-insensitively); failing that,
    // one announcing an extension usual for the file's MIME type (by name and content); or null.
    const PluginModule* moduleForFile(const QString& filePath) const;
    const PluginModule* moduleForExtension(const QString& lowerCaseSuffix) const;

    // Loads the module and returns its factory; null with *error set when that fails. The
    // module stays loaded as long as the catalog lives.
    ViewerPluginInterface* factory(const PluginModule& module, QString* error);

    // Why metaData (as QPluginLoader reports it) is not a usable preview module named
    // moduleFileName; empty when it is.
    static QString checkMetaData(const QJsonObject& metaData, const QString& moduleFileName);

    // The folders a host searches when it is given none: the folder of its own binary (the
    // build tree keeps the module there), the installed plugin folder relative to that binary
    // (so a moved prefix still works), then the folders listed, separated by ':', in the
    // value of kPluginPathVariable. Empty and duplicate entries are dropped.
    static QStringList searchPath(const QString& binaryDir, const QString& pathVariableValue);

    static constexpr char kInterfaceId[] = ZORVANE_VIEWER_PLUGIN_IID;
    static constexpr int kSchemaVersion = 1;
    static constexpr char kPluginPathVariable[] = "ZORVANE_PLUGIN_PATH";
    // The installed plugin folder, relative to the installed binaries' folder.
    static constexpr char kInstalledPluginDirFromBinary[] = TESSALY_PLUGIN_DIR_FROM_BINARY;

private:
    void discoverIn(const QString& folder);

    QStringList pluginDirs_;
    MissingFolders missing_ = MissingFolders::Report;
    QList<PluginModule> modules_;
    QStringList problems_;
    std::vector<std::unique_ptr<QPluginLoader>> loaders_;
};

}  // namespace zorvane
