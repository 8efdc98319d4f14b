#pragma once

#include <QObject>

#include "sdk/viewer_plugin_interface.h"

// The module's plugin object: the factory of Tessaly viewers. Qt's plugin entry keeps one per
// process and makes a new one if it was destroyed.
class CertPlugin : public QObject, public ViewerPluginInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZORVANE_VIEWER_PLUGIN_IID FILE "tessaly.json")
    Q_INTERFACES(ViewerPluginInterface)

public:
    explicit CertPlugin(QObject* parent = nullptr);
    ~CertPlugin() override;
    zorvane::ViewerBase* createViewer(QWidget* parent) override;
};
