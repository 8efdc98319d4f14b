#include "plugin/font_preparation.h"

#include "cert/ui/theme.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QThread>

void prepareFonts() {
    static bool prepared = false;
    // Font engines are cached per thread; the pages use the GUI thread's.
    const QCoreApplication* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (prepared || !app || QThread::currentThread() != app->thread())
        return;
    prepared = true;
    const cert::ui::Metrics m{1.0};
    // The application's font too: widgets have it until the pages give them theirs.
    for (const QFont& font :
         {m.smallFont(), m.bodyFont(), m.monoFont(), m.titleFont(), QGuiApplication::font()}) {
        // The widgets ask for these while they are built and laid out; asking loads the engine
        // and the glyphs of a text's usual shapes.
        const QFontMetrics metrics(font);
        (void)metrics.maxWidth();
        (void)metrics.lineSpacing();
        (void)metrics.horizontalAdvance(QStringLiteral("Certificate 0123456789 ABCDEF:"));
    }
}
