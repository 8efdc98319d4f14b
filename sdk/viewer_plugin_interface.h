#pragma once

#include <QtPlugin>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace zorvane {
class ViewerBase;
}

// The factory a preview plugin exports. Hosts reach it by casting the plugin instance to this
// interface by its id, so the id is the contract and must change with any change of layout.
// It lives at global scope because hosts also ask for it by its plain class name.
class ViewerPluginInterface {
public:
    virtual ~ViewerPluginInterface() = default;
    // A new viewer parented to parent; the caller owns it.
    virtual zorvane::ViewerBase* createViewer(QWidget* parent) = 0;
};

// The one spelling of the id: the plugin's metadata, the interface declaration and the host's
// check of a module all use this macro.
#define ZORVANE_VIEWER_PLUGIN_IID "zorvane.plugin.interface.preview/3"
Q_DECLARE_INTERFACE(ViewerPluginInterface, ZORVANE_VIEWER_PLUGIN_IID)
