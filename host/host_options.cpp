/*
 * Turns the command line into a HostOptions and writes the help text, both from one option table,
 * so an option added there is parsed and documented together. Each entry holds a handler that
 * checks its value and stores it straight into the struct, returning an empty string or a one-line
 * problem. parseHostOptions then applies the rules that span several options.
 */
#include "host/host_options.h"

#include "tools/cli/command_line.h"
#include "tools/cli/terminal_text.h"

#include <QRegularExpression>

namespace zorvane {

namespace {

constexpr char kDescription[] =
    "Usage: zorvane-preview [options] [--] [FILE]\n"
    "\n"
    "Previews FILE with the plugin module that announces its extension (or one usual for\n"
    "its type). Without FILE it opens a window to open files in (Ctrl+O, or drop one on it).\n"
    "Without a display and without --screenshot it runs as --print. An option's value may\n"
    "follow as --option=VALUE.\n"
    "\n"
    "Options:\n";

constexpr char kFooter[] =
    "\n"
    "Exit status with --print or --screenshot: 0 loaded, 1 load failed, 2 host error\n"
    "(a bad command line among them), 3 waiting for a password, 4 timed out, 74 standard\n"
    "output could not be written.\n"
    "Plugin modules are looked for beside the program, in the installed plugin folder\n"
    "and in the folders listed in ZORVANE_PLUGIN_PATH; --plugin-dir replaces them all.\n";

// For values kept as text. FILE and --password-file skip this and keep their raw bytes, since a
// file name need not be valid UTF-8.
QString text(const QByteArray& value) {
    return QString::fromUtf8(value);
}

// The handlers hold the pointer o, so the struct must outlive every use of the table. Some store a
// value before checking it, so after a problem the struct may hold a rejected value.
std::vector<cli::Option> optionTable(HostOptions* o) {
    const auto flag = cli::setFlag;
    return {
        {"--print", nullptr, nullptr,
         "wait until the load settles, print the commands received, the texts on screen and "
         "the clipboard summary, and quit",
         flag(&o->driver.print)},
        {"--screenshot", nullptr, "FILE.png",
         "write the window as PNG once the load has settled, and quit",
         [o](const QByteArray& value) {
             o->driver.screenshotPath = text(value);
             return value.isEmpty() ? QStringLiteral("--screenshot needs a file") : QString();
         }},
        {"--password", nullptr, "TEXT", "type TEXT into the password prompt",
         [o](const QByteArray& value) {
             // An empty TEXT is accepted: the optional is then set but empty, which differs from
             // the option not being given.
             o->password = text(value);
             return QString();
         }},
        {"--password-file", nullptr, "FILE",
         "type the first line of FILE (without its LF or CR LF) into the password prompt",
         [o](const QByteArray& value) {
             o->passwordFile = value;
             return value.isEmpty() ? QStringLiteral("--password-file needs a file") : QString();
         }},
        {"--theme", nullptr, "dark|light", "dark or light (default)",
         [o](const QByteArray& value) {
             if (value != "dark" && value != "light")
                 return QStringLiteral("--theme takes dark or light");
             // Viewers get the theme as a number: 1 for dark, 0 for light.
             o->theme = value == "dark" ? 1 : 0;
             return QString();
         }},
        {"--scale", nullptr, "F", "display factor, 0.25 to 8 (default 1)",
         [o](const QByteArray& value) {
             bool ok = false;
             o->displayFactor = value.toDouble(&ok);
             // Written as a negated range test so that "nan", which fails both comparisons, is
             // refused too.
             if (!ok || !(o->displayFactor >= kMinScale && o->displayFactor <= kMaxScale))
                 return QStringLiteral("--scale takes a display factor from %1 to %2")
                     .arg(kMinScale)
                     .arg(kMaxScale);
             return QString();
         }},
        {"--size", nullptr, "WxH", "ask the viewer for this size, 16 to 8192 a side",
         [o](const QByteArray& value) {
             // At most five digits a side keeps both numbers well within an int; the range test
             // below does the real limiting.
             static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
             const QRegularExpressionMatch match = pattern.match(text(value));
             // Without a match both sides become 0, which is below kMinSide, so bad syntax and bad
             // range share one message. "900x600" gives 900 and 600, while "900x8" fails on its
             // height.
             const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
             const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
             if (width < kMinSide || width > kMaxSide || height < kMinSide || height > kMaxSide)
                 return QStringLiteral(
                            "--size takes WIDTHxHEIGHT, each from %1 to %2, e.g. 900x600")
                     .arg(kMinSide)
                     .arg(kMaxSide);
             o->size = QSize(width, height);
             return QString();
         }},
        {"--select", nullptr, "N", "click the list row of certificate index N once loaded",
         [o](const QByteArray& value) {
             bool ok = false;
             // Zero is a valid index, the first certificate. Negative input is refused, as
             // main.cpp takes a value below zero to mean that no row was asked for.
             o->driver.selectCertificate = value.toInt(&ok);
             if (!ok || o->driver.selectCertificate < 0)
                 return QStringLiteral("--select takes a certificate index (0, 1, ...)");
             return QString();
         }},
        {"--timeout", nullptr, "S", "give up waiting for the load after S seconds (default 120)",
         [o](const QByteArray& value) {
             bool ok = false;
             o->driver.timeoutSeconds = value.toInt(&ok);
             // toInt clears ok for text such as "12s" and for numbers too large for an int, so
             // those fail here along with zero and negatives.
             if (!ok || o->driver.timeoutSeconds <= 0)
                 return QStringLiteral("--timeout takes a number of seconds");
             return QString();
         }},
        {"--host-layout", nullptr, nullptr,
         "hand the viewer a layout of the host's own for its pages, instead of its root layout",
         flag(&o->hostLayout)},
        {"--plugin-dir", nullptr, "DIR", "look for plugin modules in DIR only",
         [o](const QByteArray& value) {
             o->pluginDir = text(value);
             return value.isEmpty() ? QStringLiteral("--plugin-dir needs a folder") : QString();
         }},
        {"--metadata", nullptr, nullptr,
         "print the metadata of the plugin modules (of the one for FILE) as JSON, and quit",
         flag(&o->metadata)},
        {"--help", "-h", nullptr, "print this help and quit", flag(&o->help)},
        {"--help-all", nullptr, nullptr, "the same as --help", flag(&o->help)},
        {"--version", nullptr, nullptr, "print the name and version, and quit", flag(&o->version)},
    };
}

}  // namespace

// True for the runs that end without a window. main() reads it before creating the application, to
// choose the offscreen platform.
bool HostOptions::batchRequested() const {
    return driver.print || !driver.screenshotPath.isEmpty() || metadata || help || version;
}

QString parseHostOptions(int argc, char* const* argv, HostOptions* options) {
    const QString problem =
        cli::parseCommandLine(argc, argv, optionTable(options), &options->files);
    // A bad option is reported even when --help is also present.
    if (!problem.isEmpty())
        return problem;
    // Help and version ignore the remaining arguments, so the checks below must not turn such a
    // run into an error.
    if (options->help || options->version)
        return {};
    if (options->files.size() > 1)
        return QStringLiteral("one FILE at a time");
    // Tests whether --password was given, not whether it has text, so an empty password also
    // conflicts with a password file.
    if (options->password && !options->passwordFile.isEmpty())
        return QStringLiteral("give either --password or --password-file");
    return {};
}

QString hostHelp() {
    // The table needs a struct to point at, but building the help text is not meant to fill it.
    HostOptions unused;
    return QLatin1String(kDescription) + cli::optionsHelp(optionTable(&unused)) +
           QLatin1String(kFooter);
}

}  // namespace zorvane
