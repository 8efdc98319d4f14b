#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

QT_BEGIN_NAMESPACE
class QTextStream;
QT_END_NAMESPACE

namespace zorvane {

class PreviewWindow;

struct DriverOptions {
    bool print = false;               // print commands, screen texts and clipboard, then quit
    QString screenshotPath;           // write the window as PNG once settled, then quit
    std::optional<QString> password;  // typed into the first password prompt
    int selectCertificate = -1;       // list row of this certificate index clicked once settled
    int timeoutSeconds = 120;
};

// Exit codes of a run that waits for the load to settle.
enum DriverExit : int {
    ExitLoaded = 0,
    ExitLoadFailed = 1,
    ExitHostError = 2,
    ExitWaitingForPassword = 3,
    ExitTimedOut = 4,
};

// Drives a preview without a person: waits until the viewer's load has settled, types a
// password when the viewer asks for one, and then prints what the viewer sent and shows.
//
// Settled means: the viewer handed the file over (SwitchViewer, or LoadState 2); or, with no
// work of its own pending, it waits for a password or has reported LoadState 1 (a container
// still being opened reports LoadState 1 first). A viewer's "workPending" property says when
// its work is done; without one, the threads it started and a few quiet polls stand in.
class PreviewDriver : public QObject {
    Q_OBJECT

public:
    PreviewDriver(PreviewWindow* window, DriverOptions options, QTextStream* out, QTextStream* err,
                  QObject* parent = nullptr);

    // Call just before the viewer starts loading: the threads running then are not its own.
    void markThreadBaseline();
    void start();

    bool isSettled() const { return settled_; }
    int exitCode() const { return exitCode_; }

    // Threads of this process, not counting idle workers of Qt's thread pools; -1 when the
    // count cannot be read.
    static int liveThreadCount();

Q_SIGNALS:
    // Emitted once, after printing and the screenshot. Interactive runs keep going.
    void finished(int exitCode);

private:
    enum class Pending { Busy, Done, Unknown };

    void poll();
    bool workersRunning() const;
    Pending viewerPending() const;
    void settle(int exitCode);
    bool selectCertificate(int index);
    void report();

    QPointer<PreviewWindow> window_;
    DriverOptions options_;
    QTextStream* out_;
    QTextStream* err_;
    QTimer timer_;
    QElapsedTimer clock_;
    int baselineThreads_ = -1;
    int quietPolls_ = 0;
    bool passwordTyped_ = false;
    bool settled_ = false;
    int exitCode_ = ExitLoaded;
};

}  // namespace zorvane
