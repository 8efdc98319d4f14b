#include "plugin/cert_plugin.h"

#include "plugin/tessaly.h"

zorvane::ViewerBase* CertPlugin::createViewer(QWidget* parent) {
    return new Tessaly(parent);
}
