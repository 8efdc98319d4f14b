#pragma once

// The built programs' folder, and a run of zorvane-preview as a user starts it: what the host
// tests that drive the real module or the program share.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// TESSALY_BUILD_DIR/bin when set (CTest sets it), else the installed plugin folder.
inline QString binDir() {
    const QString buildDir = qEnvironmentVariable("TESSALY_BUILD_DIR");
    return buildDir.isEmpty() ? QStringLiteral(TESSALY_DEFAULT_PLUGIN_DIR)
                              : buildDir + QStringLiteral("/bin");
}

struct PreviewRun {
    int exitCode = -1;
    QStringList lines;  // stdout, without the empty piece after its last line end
    QString errors;     // stderr
};

// zorvane-preview with the arguments and no display variables, so it decides offscreen by
// itself as on a machine without one.
inline PreviewRun runPreview(const QStringList& arguments, const QString& workingDirectory = {}) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(binDir() + QStringLiteral("/zorvane-preview"), arguments);
    PreviewRun run;
    if (!process.waitForFinished(300 * 1000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        run.errors = QStringLiteral("did not finish normally (%1): %2")
                         .arg(process.errorString(),
                              QString::fromUtf8(process.readAllStandardError().right(2000)));
        return run;
    }
    run.exitCode = process.exitCode();
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (!run.lines.isEmpty() && run.lines.last().isEmpty())
        run.lines.removeLast();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace testsupport
