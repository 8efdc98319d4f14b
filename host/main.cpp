// zorvane-preview: the reference host. It finds preview modules, loads the one that announces
// the file's extension, and shows the file in it; without a person it prints what the viewer
// sent and shows, or writes a screenshot.

#include "host/desktop_window.h"
#include "host/plugin_catalog.h"
#include "host/preview_driver.h"
#include "host/preview_window.h"
#include "sdk/viewer_base.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPalette>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using zorvane::DriverOptions;

// Before "--" only: after it every argument is a file name.
bool hasArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return true;
        }
    }
    return false;
}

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

// The first line of a password file, without its line ending.
std::optional<QString> readPasswordFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    constexpr qint64 kMaxLine = 64 * 1024;
    QByteArray line = file.readLine(kMaxLine);
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    QString password = QString::fromUtf8(line);
    // The buffer is ours alone, so the fill reaches the bytes that held the password.
    line.fill('\0');
    return password;
}

}  // namespace

int main(int argc, char** argv) {
    // --print and --screenshot never show a window; without a display nothing can.
    const bool batchRequested =
        hasArgument(argc, argv, "--print") || hasArgument(argc, argv, "--screenshot") ||
        hasArgument(argc, argv, "--metadata") || hasArgument(argc, argv, "--help") ||
        hasArgument(argc, argv, "-h") || hasArgument(argc, argv, "--help-all") ||
        hasArgument(argc, argv, "--version");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && (batchRequested || !haveDisplay())) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    defaultHandler = qInstallMessageHandler(quietOffscreenNotes);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvane-preview"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto fail = [&err](const QString& message) {
        err << "zorvane-preview: " << message << Qt::endl;
        return static_cast<int>(zorvane::ExitHostError);
    };

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Previews FILE with the plugin module that announces its extension. Without FILE it\n"
        "opens a window to open files in (Ctrl+O, or drop one on it).\n"
        "Exit status with --print or --screenshot: 0 loaded, 1 load failed, 2 host error,\n"
        "3 waiting for a password, 4 timed out. Without a display and without\n"
        "--screenshot it runs as --print.\n"
        "Plugin modules are looked for beside the program, in the installed plugin folder\n"
        "and in the folders listed in ZORVANE_PLUGIN_PATH; --plugin-dir replaces them all."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Print the name and version, and quit."));
    const QCommandLineOption printOption(
        QStringLiteral("print"),
        QStringLiteral("Wait until the load settles, print the commands received, the texts on "
                       "screen and the clipboard summary, and quit."));
    const QCommandLineOption passwordOption(QStringLiteral("password"),
                                            QStringLiteral("Type TEXT into the password prompt."),
                                            QStringLiteral("TEXT"));
    const QCommandLineOption passwordFileOption(
        QStringLiteral("password-file"),
        QStringLiteral("Type the first line of FILE into the password prompt."),
        QStringLiteral("FILE"));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Write the window as PNG once the load has settled, and quit."),
        QStringLiteral("FILE.png"));
    const QCommandLineOption metadataOption(
        QStringLiteral("metadata"),
        QStringLiteral("Print the metadata of the plugin modules (of the one for FILE) as JSON."));
    const QCommandLineOption pluginDirOption(QStringLiteral("plugin-dir"),
                                             QStringLiteral("Look for plugin modules in DIR only."),
                                             QStringLiteral("DIR"));
    const QCommandLineOption themeOption(QStringLiteral("theme"),
                                         QStringLiteral("dark or light (default)."),
                                         QStringLiteral("dark|light"), QStringLiteral("light"));
    const QCommandLineOption scaleOption(QStringLiteral("scale"),
                                         QStringLiteral("Display factor, 0.25 to 8 (default 1)."),
                                         QStringLiteral("F"), QStringLiteral("1"));
    const QCommandLineOption sizeOption(QStringLiteral("size"),
                                        QStringLiteral("Ask the viewer for this size."),
                                        QStringLiteral("WxH"));
    const QCommandLineOption selectOption(
        QStringLiteral("select"),
        QStringLiteral("Click the list row of certificate index N once loaded."),
        QStringLiteral("N"));
    const QCommandLineOption hostLayoutOption(
        QStringLiteral("host-layout"),
        QStringLiteral("Hand the viewer a layout of the host's own for its pages, instead of the "
                       "viewer's root layout."));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral("Give up waiting for the load after S seconds (default 120)."),
        QStringLiteral("S"), QStringLiteral("120"));
    parser.addOptions({printOption, passwordOption, passwordFileOption, screenshotOption,
                       metadataOption, pluginDirOption, themeOption, scaleOption, sizeOption,
                       selectOption, hostLayoutOption, timeoutOption, versionOption});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to preview."),
                                 QStringLiteral("[FILE]"));
    // One line and status 2 for a bad command line, like every other host error.
    if (!parser.parse(QCoreApplication::arguments())) {
        return fail(parser.errorText());
    }
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        out << parser.helpText();
        return 0;
    }
    if (parser.isSet(versionOption)) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
            << Qt::endl;
        return 0;
    }

    zorvane::PluginCatalog catalog =
        parser.isSet(pluginDirOption)
            ? zorvane::PluginCatalog(parser.value(pluginDirOption))
            : zorvane::PluginCatalog(
                  zorvane::PluginCatalog::searchPath(
                      QCoreApplication::applicationDirPath(),
                      qEnvironmentVariable(zorvane::PluginCatalog::kPluginPathVariable)),
                  zorvane::PluginCatalog::MissingFolders::Skip);
    const QString pluginDir = catalog.pluginDirText();
    catalog.discover();
    for (const QString& problem : catalog.problems()) {
        err << "zorvane-preview: skipped " << problem << Qt::endl;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        return fail(QStringLiteral("one FILE at a time"));
    }

    if (parser.isSet(metadataOption)) {
        QList<const zorvane::PluginModule*> shown;
        if (!files.isEmpty()) {
            if (const zorvane::PluginModule* module = catalog.moduleForFile(files.first())) {
                shown.append(module);
            }
        } else {
            for (const zorvane::PluginModule& module : catalog.modules()) {
                shown.append(&module);
            }
        }
        if (shown.isEmpty()) {
            return fail(QStringLiteral("no preview plugin in %1").arg(pluginDir));
        }
        for (const zorvane::PluginModule* module : shown) {
            out << QJsonDocument(module->metaData).toJson(QJsonDocument::Indented);
        }
        return 0;
    }

    DriverOptions driverOptions;
    driverOptions.screenshotPath = parser.value(screenshotOption);
    // With nothing to show a window on and nothing else asked for, say what the viewer shows.
    driverOptions.print =
        parser.isSet(printOption) || (!haveDisplay() && driverOptions.screenshotPath.isEmpty());
    if (parser.isSet(passwordOption)) {
        driverOptions.password = parser.value(passwordOption);
    } else if (parser.isSet(passwordFileOption)) {
        QString error;
        driverOptions.password = readPasswordFile(parser.value(passwordFileOption), &error);
        if (!driverOptions.password) {
            return fail(error);
        }
    }
    bool ok = true;
    if (parser.isSet(selectOption)) {
        driverOptions.selectCertificate = parser.value(selectOption).toInt(&ok);
        if (!ok || driverOptions.selectCertificate < 0) {
            return fail(QStringLiteral("--select takes a certificate index (0, 1, ...)"));
        }
    }
    driverOptions.timeoutSeconds = parser.value(timeoutOption).toInt(&ok);
    if (!ok || driverOptions.timeoutSeconds <= 0) {
        return fail(QStringLiteral("--timeout takes a number of seconds"));
    }

    zorvane::ViewerOptions options;
    const QString theme = parser.value(themeOption);
    if (theme != QLatin1String("dark") && theme != QLatin1String("light")) {
        return fail(QStringLiteral("--theme takes dark or light"));
    }
    options.theme = theme == QLatin1String("dark") ? 1 : 0;
    // Factors real screens have; far beyond them a window of that size cannot be painted.
    constexpr double kMinScale = 0.25;
    constexpr double kMaxScale = 8.0;
    options.displayFactor = parser.value(scaleOption).toDouble(&ok);
    if (!ok || !(options.displayFactor >= kMinScale && options.displayFactor <= kMaxScale)) {
        return fail(QStringLiteral("--scale takes a display factor from %1 to %2")
                        .arg(kMinScale)
                        .arg(kMaxScale));
    }
    if (parser.isSet(sizeOption)) {
        static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
        const QRegularExpressionMatch match = pattern.match(parser.value(sizeOption));
        if (!match.hasMatch()) {
            return fail(QStringLiteral("--size takes WIDTHxHEIGHT, e.g. 900x600"));
        }
        options.properties.insert(QStringLiteral("size_target_viewer"),
                                  QSize(match.captured(1).toInt(), match.captured(2).toInt()));
    }

    if (options.theme == 1) {
        QApplication::setPalette(darkPalette());
    }
    const bool batch = driverOptions.print || !driverOptions.screenshotPath.isEmpty();
    if (!batch) {
        // A person at a display: the desktop viewer, with FILE open if one was given.
        zorvane::DesktopWindow desktop(&catalog, options);
        std::unique_ptr<zorvane::PreviewDriver> driver;
        if (!files.isEmpty()) {
            if (!desktop.openFile(files.first())) {
                err << "zorvane-preview: "
                    << desktop.placeholderText().section(QLatin1Char('\n'), 0, 0) << Qt::endl;
            } else if (driverOptions.password || driverOptions.selectCertificate >= 0) {
                driver = std::make_unique<zorvane::PreviewDriver>(desktop.preview(), driverOptions,
                                                                  &out, &err);
                driver->start();
            }
        }
        desktop.show();
        return app.exec();
    }
    if (files.isEmpty()) {
        parser.showHelp(zorvane::ExitHostError);
    }
    const QFileInfo file(files.first());
    options.filePath = file.absoluteFilePath();
    options.fileSuffix = file.suffix();
    options.fileSize = file.exists() ? file.size() : -1;

    const zorvane::PluginModule* module = catalog.moduleForFile(options.filePath);
    if (module == nullptr) {
        return fail(QStringLiteral("no preview plugin in %1 handles \"%2\" files")
                        .arg(pluginDir, file.suffix()));
    }
    options.pluginName = module->name;
    QString error;
    ViewerPluginInterface* factory = catalog.factory(*module, &error);
    if (factory == nullptr) {
        return fail(error);
    }

    zorvane::PreviewWindow window(parser.isSet(hostLayoutOption)
                                      ? zorvane::ViewerLayout::Host
                                      : zorvane::ViewerLayout::ViewerRoot);
    zorvane::PreviewDriver driver(&window, driverOptions, &out, &err);
    QObject::connect(&driver, &zorvane::PreviewDriver::finished, &app,
                     [](int code) { QCoreApplication::exit(code); });

    driver.markThreadBaseline();
    if (!window.openViewer(factory, options)) {
        return fail(QStringLiteral("%1 made no viewer").arg(module->filePath));
    }
    window.show();
    window.fitViewerToPreferredSize();
    driver.start();
    return app.exec();
}
