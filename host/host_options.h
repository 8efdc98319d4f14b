#pragma once

#include "host/preview_driver.h"
#include "sdk/viewer_base.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zorvane {

// zorvane-preview's command line, read before the application object exists (whether a window
// can be shown decides the platform the application starts on).
struct HostOptions {
    bool help = false;
    bool version = false;
    bool metadata = false;
    bool hostLayout = false;
    QString pluginDir;  // empty: the default search path
    std::optional<QString> password;
    QByteArray passwordFile;  // its name's own bytes; empty without the option
    DriverOptions driver;
    int theme = 0;  // 1 for dark
    double displayFactor = 1.0;
    QSize size;               // invalid unless --size was given
    QList<QByteArray> files;  // the names' own bytes

    // --print, --screenshot or a request that never shows a window.
    bool batchRequested() const;
};

// Display factors and viewer sizes real screens have; far beyond them a window cannot be
// painted.
inline constexpr double kMinScale = 0.25;
inline constexpr double kMaxScale = 8.0;
inline constexpr int kMinSide = 16;
inline constexpr int kMaxSide = 8192;

// The first problem as one line, or an empty string.
QString parseHostOptions(int argc, char* const* argv, HostOptions* options);

// The whole of --help.
QString hostHelp();

}  // namespace zorvane
