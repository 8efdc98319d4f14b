#include "plugin/cert_plugin.h"

#include "plugin/font_preparation.h"
#include "plugin/tessaly.h"
#include "plugin/trust_preparation.h"
#include "plugin/viewer_pages.h"

CertPlugin::CertPlugin(QObject* parent) : QObject(parent) {
    // A host takes the factory to preview files; what their trust verdicts need is made while
    // it gets ready to.
    cert::prepareTrustInBackground();
    prepareFonts();
    // After the fonts: the pages' widgets measure their texts while they are built.
    prepareSparePages();
}

CertPlugin::~CertPlugin() {
    // Its widgets run this module's code; the module may be unloaded next.
    releaseSparePages();
}

zorvane::ViewerBase* CertPlugin::createViewer(QWidget* parent) {
    return new Tessaly(parent);
}
