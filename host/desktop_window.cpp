/*
 * Runs a main window whose stack holds a text page and at most one open preview. The Open dialog
 * and a drop both end in openFile, which finds a module in the catalog, gets its factory, builds a
 * new preview and only then replaces the old one. preview_ is the shared state: while it is null,
 * messages go to the text page.
 */
#include "host/desktop_window.h"

#include "host/plugin_catalog.h"
#include "host/preview_window.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QStackedWidget>
#include <QStatusBar>
#include <QUrl>

namespace zorvane {

namespace {

constexpr QSize kViewerDefaultSize(760, 560);
// Added to the viewer's 760 pixels, this gives the window a starting width of 1070.
constexpr int kInfoPanelRoom = 310;

constexpr char kHint[] =
    "Open a certificate file with Ctrl+O (File > Open), or drop one on this window.\n"
    "Certificates in PEM or DER form, PKCS#7 bundles, PKCS#12 containers and private keys.";

// Builds the dialog's filter string from the extensions the modules announce. With pem and der it
// gives "Previewable files (*.pem *.der);;All files (*)"; with no extensions only the last entry
// remains.
QString fileDialogFilter(const PluginCatalog& catalog) {
    QStringList patterns;
    for (const PluginModule& module : catalog.modules()) {
        for (const QString& extension : module.extensions) {
            patterns << QStringLiteral("*.") + extension;
        }
    }
    // Two modules may announce the same extension, which should appear once in the filter.
    patterns.removeDuplicates();
    QStringList filters;
    if (!patterns.isEmpty()) {
        filters << QStringLiteral("Previewable files (%1)").arg(patterns.join(QLatin1Char(' ')));
    }
    filters << QStringLiteral("All files (*)");
    return filters.join(QStringLiteral(";;"));
}

}  // namespace

DesktopWindow::DesktopWindow(PluginCatalog* catalog, ViewerOptions viewerOptions, QWidget* parent)
    : QMainWindow(parent), catalog_(catalog), viewerOptions_(std::move(viewerOptions)) {
    setWindowTitle(QStringLiteral("zorvane-preview"));
    setAcceptDrops(true);

    stack_ = new QStackedWidget(this);
    placeholder_ = new QLabel(stack_);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    placeholder_->setMargin(24);
    stack_->addWidget(placeholder_);
    setCentralWidget(stack_);
    showPlaceholder(QLatin1String(kHint));

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    openAction_ = fileMenu->addAction(QStringLiteral("&Open..."));
    openAction_->setShortcut(QKeySequence::Open);
    connect(openAction_, &QAction::triggered, this, &DesktopWindow::showOpenDialog);
    QAction* quit = fileMenu->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    // Room for a viewer at its default size beside the file-information panel.
    resize(kViewerDefaultSize + QSize(kInfoPanelRoom, menuBar()->sizeHint().height() + 40));
}

DesktopWindow::~DesktopWindow() = default;

PreviewWindow* DesktopWindow::preview() const {
    return preview_.data();
}

QString DesktopWindow::placeholderText() const {
    return placeholder_->text();
}

// The text changes in either case, but the page comes forward only while there is no preview, so
// an open file is not covered.
void DesktopWindow::showPlaceholder(const QString& text) {
    placeholder_->setText(text);
    if (preview_ == nullptr) {
        stack_->setCurrentWidget(placeholder_);
    }
}

bool DesktopWindow::openFile(const QString& path) {
    const QFileInfo file(path);
    const PluginModule* module = catalog_->moduleForFile(file.absoluteFilePath());
    QString problem;
    ViewerPluginInterface* factory = nullptr;
    if (module == nullptr) {
        problem = QStringLiteral("No preview plugin handles \"%1\".").arg(file.fileName());
    } else if (factory = catalog_->factory(*module, &problem); factory == nullptr) {
        // Both values go through one arg() call, so a "%2" inside the file name is kept as text
        // and not replaced.
        problem = QStringLiteral("Cannot open \"%1\": %2").arg(file.fileName(), problem);
    }
    if (factory == nullptr) {
        // The open preview stays; the reason goes where the user looks.
        if (preview_ != nullptr) {
            preview_->statusBar()->showMessage(problem);
        } else {
            showPlaceholder(problem + QLatin1Char('\n') + QLatin1String(kHint));
        }
        return false;
    }

    // A copy, so one file's path, suffix, size and plugin name do not stay in the options shared
    // by later files.
    ViewerOptions options = viewerOptions_;
    options.filePath = file.absoluteFilePath();
    options.fileSuffix = file.suffix();
    // -1 marks a file that does not exist, which keeps it apart from an empty file of size 0.
    options.fileSize = file.exists() ? file.size() : -1;
    options.pluginName = module->name;
    // A preview is a child page here, not a window of its own.
    auto* preview = new PreviewWindow(ViewerLayout::ViewerRoot, stack_);
    preview->setWindowFlags(Qt::Widget);
    // The new viewer must open before the old preview is deleted: a failure here leaves preview_
    // and the page it shows as they were.
    if (!preview->openViewer(factory, options)) {
        delete preview;
        showPlaceholder(
            QStringLiteral("%1 made no viewer for \"%2\".").arg(module->name, file.fileName()));
        return false;
    }
    // Deleting the old page also takes it out of the stack. Before the first file the pointer is
    // null and the delete does nothing.
    delete preview_.data();
    preview_ = preview;
    stack_->addWidget(preview);
    stack_->setCurrentWidget(preview);
    // Set only after a successful open, so the next dialog starts in the folder of the last file
    // shown.
    lastFolder_ = file.absolutePath();
    setWindowTitle(QStringLiteral("%1 - zorvane-preview").arg(file.fileName()));
    return true;
}

void DesktopWindow::showOpenDialog() {
    auto* dialog = new QFileDialog(this, QStringLiteral("Open a file"), lastFolder_,
                                   fileDialogFilter(*catalog_));
    // open() returns at once, so no caller is left to delete the dialog; it deletes itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &DesktopWindow::openFile);
    dialog->open();
}

// The one test behind all three drag events. Web links, folders and missing files are passed over:
// a folder, a link and then a.pem give the path of a.pem.
QString DesktopWindow::droppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
            return url.toLocalFile();
        }
    }
    return {};
}

void DesktopWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void DesktopWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void DesktopWindow::dropEvent(QDropEvent* event) {
    // The path is copied out now because the mime data belongs to the drag and may be gone when
    // the queued call runs.
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Opened after the drop completes, so the source's drag loop is not held up by the load.
    QMetaObject::invokeMethod(
        this, [this, path] { openFile(path); }, Qt::QueuedConnection);
}

}  // namespace zorvane
