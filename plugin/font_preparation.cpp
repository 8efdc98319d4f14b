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
    // Every printable ASCII character, the separator dot, the ellipsis of elided text and the
    // back arrow: what the pages' texts are made of.
    QString sample;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        sample.append(QChar(c));
    sample.append(QStringView(u"\u00B7\u2026\u2190"));
    // The application's font too: widgets have it until the pages give them theirs.
    for (const QFont& font :
         {m.smallFont(), m.bodyFont(), m.monoFont(), m.titleFont(), QGuiApplication::font()}) {
        // The widgets ask for these while they are built and laid out; asking loads the engine,
        // its shaping plan and the advances of every glyph the texts use.
        const QFontMetrics metrics(font);
        (void)metrics.maxWidth();
        (void)metrics.lineSpacing();
        (void)metrics.horizontalAdvance(sample);
    }
}
