/*
 * Puts a viewer in a host widget with a control bar, opens files in it through initViewer and
 * records each command it signals. Tests act through ViewerHarness, then read the recorded
 * commands or the viewer's state, the latter through the static functions of TessalyTestAccess.
 * The harness owns the options the viewer points to, so it has to outlive the viewer.
 */
#pragma once

// Drives a Tessaly viewer the way a host does, and lets the plugin tests look inside it.

#include "cert/ui/cert_details.h"
#include "cert/ui/cert_list.h"
#include "cert/ui/elided_label.h"
#include "cert/ui/empty_state.h"
#include "cert/ui/passphrase_bar.h"
#include "cert/ui/summary_card.h"
#include "plugin/page_stack.h"
#include "plugin/tessaly.h"
#include "sdk/viewer_base.h"
#include "tests/plugin/fifo.h"
#include "tests/support/event_wait.h"

#include <QBoxLayout>
#include <QByteArray>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <memory>

// True when the array still has its size and every byte is zero: a wipe that kept the storage.
inline bool allZero(const QByteArray& bytes) {
    // An empty array fails on purpose: it would show that the bytes were dropped, not that they
    // were overwritten. Four zero bytes pass, as the count and the size are both 4.
    return !bytes.isEmpty() && bytes.count('\0') == bytes.size();
}

// Lets the viewer's 120 ms status timer come due: a precise timer registered later with a
// longer interval fires after it.
inline void waitPastStatusDelay() {
    bool passed = false;
    // Declared after the flag and so destroyed before it. If the wait times out, the timer's
    // lambda goes with the context and cannot write to a dead variable.
    QObject context;
    // A precise timer is used because Qt's default coarse timers may fire some percent early or
    // late.
    QTimer::singleShot(200, Qt::PreciseTimer, &context, [&passed] { passed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(passed, testsupport::kEventTimeoutMs);
}

struct TessalyTestAccess {
    static cert::TaskStatePtr task(const Tessaly* v) { return v->task; }
    // Returns a reference to the viewer's own array, not a copy, so a test can fill it or check
    // its storage after a wipe.
    static QByteArray& containerBytes(Tessaly* v) { return v->containerBytes; }
    static cert::BundlePtr bundle(const Tessaly* v) { return v->bundle; }
    static bool unsupportedContainer(const Tessaly* v) { return v->unsupportedContainer; }
    static bool dark(const Tessaly* v) { return v->dark; }
    static double displayFactor(const Tessaly* v) { return v->displayFactor; }
    static int currentNode(const Tessaly* v) { return v->currentNode; }
    static int currentKey(const Tessaly* v) { return v->currentKey; }
    static bool detailShown(const Tessaly* v) { return v->detailShown; }

    static QStackedWidget* stack(const Tessaly* v) { return v->ui.stack; }
    static QWidget* contentPage(const Tessaly* v) { return v->ui.contentPage; }
    static QWidget* statusPage(const Tessaly* v) { return v->ui.statusPage; }
    static QWidget* narrowHeader(const Tessaly* v) { return v->ui.narrowHeader; }
    static QLabel* statusLabel(const Tessaly* v) { return v->ui.statusLabel; }
    static cert::ui::ElidedLabel* headerLabel(const Tessaly* v) { return v->ui.headerLabel; }
    static QPushButton* backButton(const Tessaly* v) { return v->ui.backButton; }
    static QPushButton* textButton(const Tessaly* v) { return v->textButton; }
    static cert::ui::PassphraseBar* passphraseBar(const Tessaly* v) { return v->ui.passphraseBar; }
    static cert::ui::EmptyState* emptyState(const Tessaly* v) { return v->ui.emptyState; }
    static cert::ui::SummaryCard* summaryCard(const Tessaly* v) { return v->ui.summaryCard; }
    static cert::ui::CertList* certList(const Tessaly* v) { return v->ui.certList; }
    static cert::ui::CertDetails* details(const Tessaly* v) { return v->ui.details; }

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
    // Without options, optionsHandle is left as the viewer set it up, and a path given to open()
    // does not reach the viewer through it.
    explicit ViewerHarness(bool withOptions = true) {
        auto* layout = new QVBoxLayout(&host);
        controlBar = new QHBoxLayout;
        layout->addLayout(controlBar);
        // The host is the parent and deletes the viewer; the QPointer member turns null if the
        // viewer goes earlier.
        viewer = new Tessaly(&host);
        layout->addWidget(viewer, 1);
        if (withOptions)
            viewer->basePrivate()->optionsHandle = &handle;
        // Using recorder as the context ends the connection when recorder is destroyed.
        QObject::connect(viewer, &zorvane::ViewerBase::sigCommand, &recorder,
                         [this](int type, const QVariant& data) {
                             commands.append({type, data});
                         });
    }

    // initViewer on the file at path, the way a host hands over a file.
    void open(const QString& path) {
        // The path is set first because the viewer sees these options through a pointer and may
        // read them during initViewer.
        options.filePath = path;
        viewer->initViewer(viewer->basePrivate()->rootLayout, controlBar);
    }

    int count(int type) const {
        int n = 0;
        for (const Command& c : commands)
            n += c.type == type;
        return n;
    }
    // Both type and data must match: count(0, 1) counts commands of type 0 that carry the value 1.
    int count(int type, const QVariant& data) const {
        int n = 0;
        for (const Command& c : commands)
            n += c.type == type && c.data == data;
        return n;
    }

    QString statusText() const { return Access::statusLabel(viewer)->text(); }
    bool statusTextShown() const {
        // The label counts as shown only if its page is the current one. isHidden() is used
        // because isVisible() stays false as long as the host window is not shown.
        return Access::stack(viewer)->currentWidget() == Access::statusPage(viewer) &&
               !Access::statusLabel(viewer)->isHidden();
    }
    QString emptyTitle() const { return Access::emptyState(viewer)->titleLabel()->text(); }
    QString emptyDetail() const { return Access::emptyState(viewer)->detailLabel()->text(); }

    // Declaration order matters. Members are destroyed from last to first, so recorder goes before
    // host and stops the recording, and options and handle are still there while host deletes the
    // viewer.
    zorvane::ViewerOptions options;
    zorvane::ViewerOptions* handle = &options;
    QWidget host;
    QHBoxLayout* controlBar = nullptr;
    QPointer<Tessaly> viewer;
    QObject recorder;
    QList<Command> commands;
};
