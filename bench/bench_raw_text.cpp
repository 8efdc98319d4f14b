// The host's text viewer on files of many short lines: the time to show each file and paint
// it once, as a ratio to reading and decoding the same bytes (the floor), and the resident
// memory the shown view holds on top of the process before it. Each file runs in a process of
// its own, so that no file inherits the heap another one grew.

#include "host/raw_text.h"
#include "host/raw_text_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>
#include <cstdio>
#include <iterator>

namespace {

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) /
                                   (1024.0 * 1024.0)
                             : -1;
}

QByteArray pemOfNewlines(qsizetype size) {
    QByteArray bytes("-----BEGIN CERTIFICATE-----\n");
    bytes += QByteArray(size - 2 * bytes.size(), '\n');
    bytes += "-----END CERTIFICATE-----\n";
    return bytes;
}

QByteArray linesOf(const QByteArray& line, qsizetype count) {
    QByteArray bytes;
    bytes.reserve(line.size() * count);
    for (qsizetype i = 0; i < count; ++i)
        bytes += line;
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    struct Scenario {
        const char* name;
        QByteArray (*bytes)();
    };
    const Scenario scenarios[] = {
        {"1 MB of newlines", [] { return QByteArray(1024 * 1024, '\n'); }},
        {"2 M lines of x", [] { return linesOf("x\n", 2 * 1000 * 1000); }},
        {"16 MB PEM of newlines", [] { return pemOfNewlines(16 * 1024 * 1024); }},
        {"4 MB of 80-column lines",
         [] { return linesOf(QByteArray(79, 'a') + '\n', 4 * 1024 * 1024 / 80); }},
        {"one line of 4 MB", [] { return QByteArray(4 * 1024 * 1024, 'y'); }},
    };
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::printf("%-26s %14s %12s %10s\n", "file", "shown/floor", "floor ms", "view MB");
        std::fflush(stdout);
        for (int i = 0; i < int(std::size(scenarios)); ++i) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            child.start(QCoreApplication::applicationFilePath(), {QString::number(i)});
            if (!child.waitForFinished(-1) || child.exitCode() != 0)
                return 1;
        }
        return 0;
    }
    const Scenario& s =
        scenarios[qBound(0, arguments.at(1).toInt(), int(std::size(scenarios)) - 1)];
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.txt"));
    QFile file(path);
    const QByteArray bytes = s.bytes();
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    file.close();

    QElapsedTimer floorTimer;
    floorTimer.start();
    // The floor reads and decodes the bytes the view may show, and nothing more.
    QFile floorFile(path);
    if (!floorFile.open(QIODevice::ReadOnly))
        return 1;
    const QString floor = QString::fromUtf8(floorFile.read(zorvane::kRawTextLimit));
    const double floorMs = double(floorTimer.nsecsElapsed()) / 1e6;

    zorvane::RawTextView view;
    view.resize(900, 600);
    view.show();
    QCoreApplication::processEvents();
    const double before = residentMb();
    QElapsedTimer timer;
    timer.start();
    view.showFile(path, QStringLiteral("file.txt"));
    view.repaint();
    QCoreApplication::processEvents();
    const double shownMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%-26s %14.1f %12.1f %10.1f\n", s.name, shownMs / floorMs, floorMs,
                residentMb() - before);
    return floor.isEmpty() ? 1 : 0;
}
