// zorvane-preview: the reference host. It finds preview modules, loads the one that announces
// the file's extension, and shows the file in it; without a person it prints what the viewer
// sent and shows, or writes a screenshot.

#include "host/desktop_window.h"
#include "host/file_alias.h"
#include "host/host_options.h"
#include "host/plugin_catalog.h"
#include "host/preview_driver.h"
#include "host/preview_window.h"
#include "sdk/viewer_base.h"
#include "tools/cli/password_line.h"
#include "tools/cli/standard_output.h"
#include "tools/cli/terminal_text.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPalette>
#include <QStyleFactory>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <dirent.h>

#include <chrono>
#include <thread>
#endif

namespace {

using zorvane::HostOptions;

constexpr char kProgram[] = "zorvane-preview";

#if defined(__SANITIZE_ADDRESS__)
// Threads of Qt's painting pool are still ending when their pool is destroyed at exit, and one
// caught there holds its thread data where the leak check no longer looks. The check runs after
// every other exit handler, so this one, registered before Qt makes its statics, gives such
// threads a moment to end first.
int otherThreads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    int count = -1;  // this thread
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

void awaitOtherThreads() {
    for (int i = 0; i < 100 && otherThreads() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
#endif

bool haveDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x20, 0x22, 0x26);
    const QColor base(0x17, 0x19, 0x1c);
    const QColor text(0xe6, 0xe8, 0xeb);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8f, 0x98));
    return palette;
}

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform complains about every top-level resize; nothing can act on it.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    if (type == QtWarningMsg &&
        message == QLatin1String("This plugin does not support propagateSizeHints()")) {
        return;
    }
    if (defaultHandler != nullptr) {
        defaultHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

// One line on standard error, and the status of a host error.
int fail(const QString& message) {
    cli::printError(kProgram, message);
    return zorvane::ExitHostError;
}

// Everything the program printed must reach its output, or the run failed.
int finish(QTextStream& out, int status) {
    out.flush();
    return cli::finishStandardOutput(kProgram, status);
}

zorvane::PluginCatalog makeCatalog(const HostOptions& options) {
    if (!options.pluginDir.isEmpty()) {
        return zorvane::PluginCatalog(options.pluginDir);
    }
    return zorvane::PluginCatalog(
        zorvane::PluginCatalog::searchPath(
            QCoreApplication::applicationDirPath(),
            qEnvironmentVariable(zorvane::PluginCatalog::kPluginPathVariable)),
        zorvane::PluginCatalog::MissingFolders::Skip);
}

int printMetadata(const zorvane::PluginCatalog& catalog, const QString& file, QTextStream& out) {
    QList<const zorvane::PluginModule*> shown;
    if (!file.isEmpty()) {
        if (const zorvane::PluginModule* module = catalog.moduleForFile(file)) {
            shown.append(module);
        }
    } else {
        for (const zorvane::PluginModule& module : catalog.modules()) {
            shown.append(&module);
        }
    }
    if (shown.isEmpty()) {
        return fail(
            file.isEmpty()
                ? QStringLiteral("no preview plugin in %1").arg(catalog.pluginDirText())
                : QStringLiteral("no preview plugin in %1 handles \"%2\"")
                      .arg(catalog.pluginDirText(), cli::terminalSafe(QFileInfo(file).fileName())));
    }
    for (const zorvane::PluginModule* module : shown) {
        out << QJsonDocument(module->metaData).toJson(QJsonDocument::Indented);
    }
    return finish(out, 0);
}

// A person at a display: the desktop viewer, with FILE open if one was given.
int runDesktop(zorvane::PluginCatalog& catalog, const HostOptions& options,
               const zorvane::ViewerOptions& viewerOptions, const zorvane::FileAlias* file,
               QApplication& app, QTextStream& out, QTextStream& err) {
    zorvane::DesktopWindow desktop(&catalog, viewerOptions);
    std::unique_ptr<zorvane::PreviewDriver> driver;
    if (file != nullptr) {
        if (!desktop.openFile(file->path())) {
            cli::printError(kProgram, cli::terminalSafe(desktop.placeholderText().section(
                                          QLatin1Char('\n'), 0, 0)));
        } else if (options.driver.password || options.driver.selectCertificate >= 0) {
            driver = std::make_unique<zorvane::PreviewDriver>(desktop.preview(), options.driver,
                                                              &out, &err);
            driver->start();
        }
    }
    desktop.show();
    return finish(out, app.exec());
}

// Without a person: one preview, driven until it settles, then printed or photographed.
int runBatch(zorvane::PluginCatalog& catalog, const HostOptions& options,
             zorvane::ViewerOptions viewerOptions, const zorvane::FileAlias& file,
             QApplication& app, QTextStream& out, QTextStream& err) {
    const QFileInfo info(file.path());
    viewerOptions.filePath = info.absoluteFilePath();
    viewerOptions.fileSuffix = info.suffix();
    viewerOptions.fileSize = info.exists() ? info.size() : -1;

    const zorvane::PluginModule* module = catalog.moduleForFile(viewerOptions.filePath);
    if (module == nullptr) {
        return fail(QStringLiteral("no preview plugin in %1 handles \"%2\" files")
                        .arg(catalog.pluginDirText(), cli::terminalSafe(info.suffix())));
    }
    viewerOptions.pluginName = module->name;
    QString error;
    ViewerPluginInterface* factory = catalog.factory(*module, &error);
    if (factory == nullptr) {
        return fail(error);
    }

    zorvane::PreviewWindow window(options.hostLayout ? zorvane::ViewerLayout::Host
                                                     : zorvane::ViewerLayout::ViewerRoot);
    window.setShownFolder(file.realFolder());
    zorvane::PreviewDriver driver(&window, options.driver, &out, &err);
    QObject::connect(&driver, &zorvane::PreviewDriver::finished, &app,
                     [](int code) { QCoreApplication::exit(code); });
    driver.markThreadBaseline();
    if (!window.openViewer(factory, viewerOptions)) {
        return fail(QStringLiteral("%1 made no viewer").arg(module->filePath));
    }
    window.show();
    window.fitViewerToPreferredSize();
    driver.start();
    return finish(out, app.exec());
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    std::atexit(awaitOtherThreads);
#endif
    // Read before the application exists: whether a window can be shown decides its platform.
    HostOptions options;
    const QString problem = zorvane::parseHostOptions(argc, argv, &options);
    if (!problem.isEmpty()) {
        return fail(problem + QStringLiteral(" (usage: zorvane-preview --help)"));
    }
    // --print and --screenshot never show a window; without a display nothing can.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        (options.batchRequested() || !haveDisplay())) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    defaultHandler = qInstallMessageHandler(quietOffscreenNotes);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvane-preview"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (options.help) {
        out << zorvane::hostHelp();
        return finish(out, 0);
    }
    if (options.version) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
            << '\n';
        return finish(out, 0);
    }

    zorvane::PluginCatalog catalog = makeCatalog(options);
    catalog.discover();
    for (const QString& skipped : catalog.problems()) {
        cli::printError(kProgram, QStringLiteral("skipped ") + cli::terminalSafe(skipped));
    }
    std::unique_ptr<zorvane::FileAlias> file;
    if (!options.files.isEmpty()) {
        file = std::make_unique<zorvane::FileAlias>(options.files.first());
        if (!file->error().isEmpty()) {
            return fail(cli::terminalFileName(options.files.first()) + QStringLiteral(": ") +
                        file->error());
        }
    }
    if (options.metadata) {
        return printMetadata(catalog, file ? file->path() : QString(), out);
    }

    // With nothing to show a window on and nothing else asked for, say what the viewer shows.
    options.driver.print =
        options.driver.print || (!haveDisplay() && options.driver.screenshotPath.isEmpty());
    if (!options.passwordFile.isEmpty()) {
        QString error;
        options.driver.password = cli::readPasswordFile(options.passwordFile, &error);
        if (!options.driver.password) {
            return fail(error);
        }
    } else {
        options.driver.password = options.password;
    }

    zorvane::ViewerOptions viewerOptions;
    viewerOptions.theme = options.theme;
    viewerOptions.displayFactor = options.displayFactor;
    if (options.size.isValid()) {
        viewerOptions.properties.insert(QStringLiteral("size_target_viewer"), options.size);
    }
    if (options.theme == 1) {
        QApplication::setPalette(darkPalette());
    }
    const bool batch = options.driver.print || !options.driver.screenshotPath.isEmpty();
    if (!batch) {
        return runDesktop(catalog, options, viewerOptions, file.get(), app, out, err);
    }
    if (!file) {
        return fail(
            QStringLiteral("--print and --screenshot need a FILE (usage: zorvane-preview "
                           "--help)"));
    }
    return runBatch(catalog, options, viewerOptions, *file, app, out, err);
}
