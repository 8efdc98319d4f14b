#pragma once

#include "tests/support/event_wait.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

// A named pipe the load task blocks on until the test feeds it: the worker's open waits for
// a writer, so the test decides when the result is made.
class Fifo {
public:
    explicit Fifo(const QString& path) : path_(path) {
        created_ = ::mkfifo(path.toLocal8Bit().constData(), 0600) == 0;
    }
    ~Fifo() {
        // Never leave a worker blocked behind.
        if (created_ && !fed_)
            feed({}, 200);
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool created() const { return created_; }
    QString path() const { return path_; }

    // Writes the bytes and closes, once the reader has opened its end.
    bool feed(const QByteArray& bytes, int timeoutMs = testsupport::kEventTimeoutMs) {
        fed_ = true;
        QDeadlineTimer deadline(timeoutMs);
        int fd = -1;
        while ((fd = ::open(path_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK)) < 0) {
            if (errno != ENXIO || deadline.hasExpired())
                return false;
            QThread::msleep(1);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, bytes.size() - written);
            if (n <= 0)
                break;
            written += n;
        }
        ::close(fd);
        return written == bytes.size();
    }

private:
    QString path_;
    bool created_ = false;
    bool fed_ = false;
};
