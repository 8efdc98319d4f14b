#include "plugin/tessaly.h"

#include "cert/pkcs12_import.h"
#include "cert/platform/secure_memory.h"
#include "cert/ui/cert_details.h"
#include "cert/ui/cert_list.h"
#include "cert/ui/elided_label.h"
#include "cert/ui/empty_state.h"
#include "cert/ui/passphrase_bar.h"
#include "cert/ui/summary_card.h"
#include "cert/ui/theme.h"
#include "plugin/page_stack.h"
#include "plugin/pinned_thread.h"
#include "plugin/preferred_size.h"
#include "plugin/secret_holders.h"
#include "plugin/task_delivery.h"
#include "plugin/viewer_pages.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>

#include <initializer_list>
#include <memory>
#include <utility>

using cert::platform::deepCopy;
using cert::platform::wipe;

namespace {

const QString kOpeningCertificate = QStringLiteral("Opening certificate...");
const QString kOpeningContainer = QStringLiteral("Opening container...");
const QString kWorkerNotStartedTitle = QStringLiteral("Could not open the file");

// The load task's body on the worker thread.
void runLoadTask(const cert::TaskStatePtr& state, const QString& path) {
    cert::LoadOutcome out = cert::runLoad(path);
    cert::postLoadOutcome(state, std::move(out));
    // Empty after the move; wiped all the same, so no path leaves container bytes behind.
    wipe(out.containerBytes);
}

}  // namespace

Tessaly::Tessaly(QWidget* parent) : zorvane::ViewerBase(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

Tessaly::~Tessaly() {
    cancelTask();
    wipe(containerBytes);
    // The pages go first, while the bundle they point at still exists.
    delete detachPages();
    bundle.reset();
    removeFromControlBar();
}

QStackedWidget* Tessaly::detachPages() {
    if (!ui.stack)
        return nullptr;
    ui.passphraseBar->reset();
    // No signal of a page may reach a viewer that no longer knows its pages.
    for (QObject* sender :
         std::initializer_list<QObject*>{ui.summaryCard, ui.certList, ui.details, ui.passphraseBar,
                                         ui.emptyState, ui.backButton})
        disconnect(sender, nullptr, this, nullptr);
    PageStack* pages = std::exchange(ui, ViewerPages{}).stack;
    pages->forgetViewer();
    return pages;
}

void Tessaly::adoptPages(const ViewerPages& pages) {
    ui = pages;
    ui.stack->setParent(this);
    ui.stack->attach([this] { onPagesDestroyed(); }, [this] { updateLayoutMode(); });
}

void Tessaly::onPagesDestroyed() {
    // The host tore the pages down: nothing is left to show a result or ask for a password on.
    pagesReleased = true;
    cancelTask();
    wipe(containerBytes);
    unsupportedContainer = false;
    detachPages();
}

void Tessaly::removeFromControlBar() {
    // A button left in the host's bar would keep pointing into this module once it is unloaded.
    if (controlBar && controlBarStretch) {
        const int index = controlBar->indexOf(controlBarStretch);
        if (index >= 0)
            delete controlBar->takeAt(index);
    }
    controlBarStretch = nullptr;
    if (textButton) {
        if (controlBar)
            controlBar->removeWidget(textButton);
        delete textButton.data();
    }
    textButton = nullptr;
    controlBar = nullptr;
}

QString Tessaly::viewerName() const {
    return QStringLiteral("Tessaly");
}

QSize Tessaly::preferredSize() const {
    return preferredViewerSize(options());
}

void Tessaly::setDisplayFactor(double factor) {
    displayFactor = usableDisplayFactor(factor);
    applyTheme();
    updateLayoutMode();
}

void Tessaly::setTheme(int theme) {
    dark = theme == 1;
    applyTheme();
}

void Tessaly::initViewer(QBoxLayout* contentLayout, QBoxLayout* bar) {
    if (ui.stack || pagesReleased)
        return;
    if (const zorvane::ViewerOptions* opts = options()) {
        displayFactor = usableDisplayFactor(opts->displayFactor);
        dark = opts->theme == 1;
    } else {
        displayFactor = 1.0;
        dark = false;
    }
    // The load needs none of the pages, so its worker starts first and runs while they are
    // built; its outcome comes through the event loop, after this returns.
    const LoadStart loadStart = startLoadWorker();

    adoptPages(takePages());
    (contentLayout ? contentLayout : basePrivate()->rootLayout)->addWidget(ui.stack, 0);

    connect(ui.passphraseBar, &cert::ui::PassphraseBar::submitted, this,
            [this](const QString& password) {
                // The bar keeps its own text for a retry; the import wipes this copy.
                startPfxImport(deepCopy(password), false);
            });
    connect(ui.passphraseBar, &cert::ui::PassphraseBar::cancelled, this,
            &Tessaly::cancelPassphrasePrompt);
    connect(ui.emptyState, &cert::ui::EmptyState::viewAsTextRequested, this, &Tessaly::viewAsText);
    connect(ui.emptyState, &cert::ui::EmptyState::propertiesRequested, this,
            [this] { sendTextLater(zorvane::SwitchViewer, QStringLiteral("Unknown")); });
    connect(ui.emptyState, &cert::ui::EmptyState::revealKeyRequested, this, &Tessaly::viewAsText);
    connectContentPage();

    // Before the pages are styled: one pass styles the button with them.
    if (bar) {
        controlBar = bar;
        bar->addStretch(1);
        controlBarStretch = bar->itemAt(bar->count() - 1);
        // Texts on the heap: a tool tip the host shows outlives the button.
        textButton = new QPushButton(hostOwned(QStringLiteral("Text")), this);
        textButton->setFlat(true);
        textButton->setFocusPolicy(Qt::NoFocus);
        textButton->setToolTip(hostOwned(QStringLiteral("View as text")));
        bar->addWidget(textButton);
        connect(textButton, &QPushButton::clicked, this, &Tessaly::viewAsText);
    }
    applyTheme();
    updateLayoutMode();

    finishLoadStart(loadStart);
}

void Tessaly::resizeEvent(QResizeEvent* event) {
    zorvane::ViewerBase::resizeEvent(event);
    updateLayoutMode();
}

void Tessaly::applyTheme() {
    using cert::ui::ThemeRole;
    const cert::ui::Metrics m{displayFactor};
    const QPalette viewerPalette = ViewerPages::themedPalette(palette(), dark);
    setPalette(viewerPalette);
    setAutoFillBackground(true);
    setFont(m.bodyFont());
    if (ui.stack)
        ui.applyTheme(m, dark, viewerPalette);
    if (textButton) {
        // It sits on the host's bar, whose colour is the host's choice.
        const QWidget* bar = textButton->parentWidget();
        const QColor barColor = bar ? bar->palette().color(QPalette::Window)
                                    : cert::ui::themeColor(ThemeRole::Window, dark);
        cert::ui::applyRoles(textButton,
                             {{QPalette::ButtonText, cert::ui::accentOn(barColor, dark)}});
        textButton->setFont(m.smallFont());
    }
}

// --- Background tasks ---------------------------------------------------------------------

Tessaly::LoadStart Tessaly::startLoadWorker() {
    const zorvane::ViewerOptions* opts = options();
    const QString path = opts ? opts->filePath : QString();
    if (path.isEmpty())
        return LoadStart::NoFile;
    cert::detachTask(task);
    task = std::make_shared<cert::TaskState>(this);
    const cert::TaskStatePtr state = task;
    if (!cert::startPinnedThread(state, [state, path] { runLoadTask(state, path); })) {
        task.reset();
        return LoadStart::NotStarted;
    }
    return LoadStart::Started;
}

void Tessaly::finishLoadStart(LoadStart start) {
    switch (start) {
        case LoadStart::NoFile:
            emit sigCommand(zorvane::LoadState, 2);
            return;
        case LoadStart::Started:
            showStatusDelayed(kOpeningCertificate);
            return;
        case LoadStart::NotStarted:
            showFailure(cert::SourceKind::OtherBinary,
                        QStringLiteral("Unable to start the load worker"), false,
                        kWorkerNotStartedTitle);
            notifyLoaded();
            return;
    }
}

void Tessaly::startPfxImport(QString password, bool automaticAttempt) {
    if (containerBytes.isEmpty() || !ui.stack) {
        wipe(password);
        return;
    }
    cert::detachTask(task);
    ui.passphraseBar->hide();
    showStatus(kOpeningContainer);

    auto bytes = std::make_shared<cert::BytesHolder>(containerBytes);
    task = std::make_shared<cert::TaskState>(this);
    const bool unsupportedSeen = unsupportedContainer;
    auto secret = std::make_shared<cert::PasswordHolder>(password);
    wipe(password);

    const cert::TaskStatePtr state = task;
    auto work = [state, bytes = std::move(bytes), secret = std::move(secret), automaticAttempt,
                 unsupportedSeen] {
        cert::ImportResult result =
            cert::importPkcs12(bytes->held, secret->password, automaticAttempt, unsupportedSeen);
        cert::postImportOutcome(state, std::move(result));
    };
    if (!cert::startPinnedThread(state, std::move(work))) {
        task.reset();
        wipe(containerBytes);
        ui.passphraseBar->reset();
        showFailure(cert::SourceKind::Pkcs12, QStringLiteral("Unable to start the import worker"),
                    false, kWorkerNotStartedTitle);
    }
}

void Tessaly::cancelTask() {
    cert::detachTask(task);
    task.reset();
}

void Tessaly::onLoadOutcome(cert::LoadOutcome out) {
    const auto wipeOnReturn = qScopeGuard([&out] { wipe(out.containerBytes); });
    cancelTask();
    if (!ui.stack)
        return;
    unsupportedContainer = out.unsupportedAlgorithm;

    if (out.showAsText) {
        // The host takes over; a pending loading text must not appear behind its back.
        ++statusGeneration;
        sendText(zorvane::SwitchViewer, QStringLiteral("Text"));
        return;
    }
    if (out.readFailed) {
        ++statusGeneration;
        emit sigCommand(zorvane::LoadState, 2);
        return;
    }
    if (out.sourceKind == cert::SourceKind::Pkcs12 && !out.containerBytes.isEmpty()) {
        // Our own copy: the outcome's storage is wiped when this handler returns.
        wipe(containerBytes);
        containerBytes = deepCopy(out.containerBytes);
        startPfxImport(QString(), true);
        // Last: a host may delete the viewer when it hears of the load.
        notifyLoaded();
        return;
    }
    if (out.bundle) {
        replaceBundle(std::move(out.bundle));
        showBundle();
        return;
    }
    showFailure(out.sourceKind, out.errorText, out.corruptedPkcs12, out.title);
    notifyLoaded();
}

void Tessaly::onImportOutcome(cert::ImportResult result) {
    cancelTask();
    if (!ui.stack) {
        wipe(containerBytes);
        return;
    }
    if (result.bundle) {
        wipe(containerBytes);
        replaceBundle(std::move(result.bundle));
        ui.passphraseBar->reset();
        showBundle();
        return;
    }
    switch (result.outcome) {
        case ImportOutcome::PasswordRequired:
            showPassphrasePrompt();
            return;
        case ImportOutcome::WrongPassword:
            showPassphrasePrompt();
            ui.passphraseBar->showError(QStringLiteral("Incorrect password"));
            return;
        case ImportOutcome::Imported:
        case ImportOutcome::Failed:
            break;
    }
    wipe(containerBytes);
    ui.passphraseBar->reset();
    // The import names its failure; one posted without a reason is named from what the viewer
    // knows of the container.
    const cert::ImportFailure failure = result.failure != cert::ImportFailure::None ? result.failure
                                        : unsupportedContainer
                                            ? cert::ImportFailure::UnsupportedAlgorithm
                                            : cert::ImportFailure::General;
    const QString message = cert::importFailureText(failure);
    showFailure(cert::SourceKind::Pkcs12, message, false, QStringLiteral("Container not opened"));
    unsupportedContainer = false;
}

void Tessaly::showBundle() {
    if (!bundle) {
        showEmptyState(QString());
        notifyLoaded();
        return;
    }
    if (bundle->keysOnly) {
        showKeyOnlyPage();
        notifyLoaded();
        return;
    }
    if (bundle->certificates.isEmpty()) {
        showEmptyState(QString());
        notifyLoaded();
        return;
    }
    hideStatus();
    showContentPage();
    // Last, after the page has posted its file information: a host may delete the viewer
    // when it hears of the load.
    notifyLoaded();
}

void Tessaly::cancelPassphrasePrompt() {
    // The container bytes go below; a host that keeps showing this viewer must not be offered
    // a prompt that could no longer unlock anything.
    ui.passphraseBar->closeInput();
    cancelTask();
    wipe(containerBytes);
    unsupportedContainer = false;
    if (bundle)
        ui.stack->setCurrentWidget(ui.contentPage);
    else
        sendTextLater(zorvane::SwitchViewer, QStringLiteral("Unknown"));
}
