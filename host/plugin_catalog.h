#pragma once

#include <QJsonObject>
#include <QList>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class ViewerPluginInterface;

namespace zorvane {

// One preview module found in the plugin folder, with the metadata it carries.
struct PluginModule {
    QString filePath;
    QJsonObject metaData;  // as QPluginLoader reports it: IID, className, MetaData, ...
    QString name;
    QStringList extensions;  // lower case, in the module's order
};

// Finds preview modules in one folder and loads them on demand. Metadata is read and checked
// without loading a module, so a module that fails the checks never runs any code.
class PluginCatalog {
public:
    explicit PluginCatalog(QString pluginDir);
    ~PluginCatalog();

    PluginCatalog(const PluginCatalog&) = delete;
    PluginCatalog& operator=(const PluginCatalog&) = delete;

    // Scans the folder; modules whose metadata fails the checks are reported in problems().
    void discover();

    QString pluginDir() const { return pluginDir_; }
    const QList<PluginModule>& modules() const { return modules_; }
    QStringList problems() const { return problems_; }

    // The module announcing the file's extension (compared case-insensitively), or null.
    const PluginModule* moduleForFile(const QString& filePath) const;

    // Loads the module and returns its factory; null with *error set when that fails. The
    // module stays loaded as long as the catalog lives.
    ViewerPluginInterface* factory(const PluginModule& module, QString* error);

    // Why metaData (as QPluginLoader reports it) is not a usable preview module named
    // moduleFileName; empty when it is.
    static QString checkMetaData(const QJsonObject& metaData, const QString& moduleFileName);

    static constexpr char kInterfaceId[] = "zorvane.plugin.interface.preview/3";
    static constexpr int kSchemaVersion = 1;

private:
    QString pluginDir_;
    QList<PluginModule> modules_;
    QStringList problems_;
    std::vector<std::unique_ptr<QPluginLoader>> loaders_;
};

}  // namespace zorvane
