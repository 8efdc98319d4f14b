#include "plugin/cert_plugin.h"

#include "plugin/font_preparation.h"
#include "plugin/tessaly.h"
#include "plugin/trust_preparation.h"

CertPlugin::CertPlugin(QObject* parent) : QObject(parent) {
    // A host takes the factory to preview files; what their trust verdicts need is made while
    // it gets ready to.
    cert::prepareTrustInBackground();
    prepareFonts();
}

zorvane::ViewerBase* CertPlugin::createViewer(QWidget* parent) {
    return new Tessaly(parent);
}
