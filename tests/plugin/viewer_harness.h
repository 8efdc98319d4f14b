#pragma once

// Drives a Tessaly viewer the way a host does, and lets the plugin tests look inside it.

#include "cert/ui/cert_details.h"
#include "cert/ui/cert_list.h"
#include "cert/ui/empty_state.h"
#include "cert/ui/passphrase_bar.h"
#include "cert/ui/summary_card.h"
#include "plugin/tessaly.h"
#include "sdk/viewer_base.h"

#include <QBoxLayout>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <memory>

struct TessalyTestAccess {
    static cert::TaskStatePtr task(const Tessaly* v) { return v->task; }
    static QByteArray& containerBytes(Tessaly* v) { return v->containerBytes; }
    static cert::BundlePtr bundle(const Tessaly* v) { return v->bundle; }
    static bool unsupportedContainer(const Tessaly* v) { return v->unsupportedContainer; }
    static bool dark(const Tessaly* v) { return v->dark; }
    static double displayFactor(const Tessaly* v) { return v->displayFactor; }
    static int currentNode(const Tessaly* v) { return v->currentNode; }
    static int currentKey(const Tessaly* v) { return v->currentKey; }
    static bool detailShown(const Tessaly* v) { return v->detailShown; }

    static QStackedWidget* stack(const Tessaly* v) { return v->stack; }
    static QWidget* contentPage(const Tessaly* v) { return v->contentPage; }
    static QWidget* statusPage(const Tessaly* v) { return v->statusPage; }
    static QWidget* narrowHeader(const Tessaly* v) { return v->narrowHeader; }
    static QLabel* statusLabel(const Tessaly* v) { return v->statusLabel; }
    static QLabel* headerLabel(const Tessaly* v) { return v->headerLabel; }
    static QPushButton* backButton(const Tessaly* v) { return v->backButton; }
    static QPushButton* textButton(const Tessaly* v) { return v->textButton; }
    static cert::ui::PassphraseBar* passphraseBar(const Tessaly* v) { return v->passphraseBar; }
    static cert::ui::EmptyState* emptyState(const Tessaly* v) { return v->emptyState; }
    static cert::ui::SummaryCard* summaryCard(const Tessaly* v) { return v->summaryCard; }
    static cert::ui::CertList* certList(const Tessaly* v) { return v->certList; }
    static cert::ui::CertDetails* details(const Tessaly* v) { return v->details; }

    static void startLoad(Tessaly* v) { v->startLoad(); }
    static void startPfxImport(Tessaly* v, QString password, bool automatic) {
        v->startPfxImport(std::move(password), automatic);
    }
    static void showPassphrasePrompt(Tessaly* v) { v->showPassphrasePrompt(); }
};

using Access = TessalyTestAccess;

struct Command {
    int type = -1;
    QVariant data;
};

// A host window with a control bar, a viewer in it and the commands it received.
class ViewerHarness {
public:
    explicit ViewerHarness(bool withOptions = true) {
        auto* layout = new QVBoxLayout(&host);
        controlBar = new QHBoxLayout;
        layout->addLayout(controlBar);
        viewer = new Tessaly(&host);
        layout->addWidget(viewer, 1);
        if (withOptions)
            viewer->basePrivate()->optionsHandle = &handle;
        QObject::connect(viewer, &zorvane::ViewerBase::sigCommand, &recorder,
                         [this](int type, const QVariant& data) {
                             commands.append({type, data});
                         });
    }

    // initViewer on the file at path, the way a host hands over a file.
    void open(const QString& path) {
        options.filePath = path;
        viewer->initViewer(viewer->basePrivate()->rootLayout, controlBar);
    }

    int count(int type) const {
        int n = 0;
        for (const Command& c : commands)
            n += c.type == type;
        return n;
    }
    int count(int type, const QVariant& data) const {
        int n = 0;
        for (const Command& c : commands)
            n += c.type == type && c.data == data;
        return n;
    }

    QString statusText() const { return Access::statusLabel(viewer)->text(); }
    bool statusTextShown() const {
        return Access::stack(viewer)->currentWidget() == Access::statusPage(viewer) &&
               !Access::statusLabel(viewer)->isHidden();
    }
    QString emptyTitle() const { return Access::emptyState(viewer)->titleLabel()->text(); }
    QString emptyDetail() const { return Access::emptyState(viewer)->detailLabel()->text(); }

    zorvane::ViewerOptions options;
    zorvane::ViewerOptions* handle = &options;
    QWidget host;
    QHBoxLayout* controlBar = nullptr;
    QPointer<Tessaly> viewer;
    QObject recorder;
    QList<Command> commands;
};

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
    bool feed(const QByteArray& bytes, int timeoutMs = 20000) {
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
