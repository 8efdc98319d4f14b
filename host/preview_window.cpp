/*
 * Builds the host's preview window and turns the commands a viewer sends into what the window
 * shows. openViewer drops the previous viewer, stores the options in a member that the new viewer
 * reads through a handle, connects the command signal and calls initViewer last. Commands then
 * arrive in onViewerCommand, which records them and updates the load label, the information panel
 * or the page on top of the stack. The stack holds the viewer page, the raw text view and the
 * properties view. Because the viewer points into members of this window, the order of teardown
 * matters and differs between the two layouts.
 */
#include "host/preview_window.h"

#include "host/raw_text_view.h"
#include "sdk/file_info.h"
#include "sdk/viewer_plugin_interface.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QSequentialIterable>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zorvane {

namespace {

// Serves both as the panel's fixed width and as the amount showFileInfo widens the window by, so
// the two stay equal.
constexpr int kInfoPanelWidth = 300;
constexpr int kMessageTimeoutMs = 5000;

QLabel* headerLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(8, 6, 8, 6);
    return label;
}

// Makes a flat label and value list: the first column fits its longest label. Both the properties
// page and the information panel use it.
QTreeWidget* pairTree(QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setColumnCount(2);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    tree->setFrameShape(QFrame::NoFrame);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->setWordWrap(true);
    return tree;
}

// The C locale keeps the digits the same on every system; 0 gives "0 bytes" and 1 gives "1 byte".
QString byteCount(qint64 bytes) {
    return bytes == 1 ? QStringLiteral("1 byte")
                      : QStringLiteral("%1 bytes").arg(QLocale::c().toString(bytes));
}

}  // namespace

PreviewWindow::PreviewWindow(ViewerLayout layout, QWidget* parent)
    : QMainWindow(parent), layout_(layout) {
    // Registered here first, so the type and its converters live in the host, which outlives
    // any module that emits the list.
    registerFileInfoType();

    splitter_ = new QSplitter(Qt::Horizontal, this);
    QSplitter* splitter = splitter_;
    splitter->setChildrenCollapsible(false);
    previewStack_ = new QStackedWidget(splitter);

    viewerPage_ = new QWidget(previewStack_);
    viewerPageLayout_ = new QVBoxLayout(viewerPage_);
    viewerPageLayout_->setContentsMargins(0, 0, 0, 0);
    viewerPageLayout_->setSpacing(0);
    // With ViewerRoot both content pointers stay null, which clearContentLayout uses to tell that
    // there is nothing of the host's to clear.
    if (layout_ == ViewerLayout::Host) {
        // Made before any viewer, so that it is also deleted before the viewer.
        contentArea_ = new QWidget(viewerPage_);
        contentLayout_ = new QVBoxLayout(contentArea_);
        contentLayout_->setContentsMargins(0, 0, 0, 0);
        contentLayout_->setSpacing(0);
        viewerPageLayout_->addWidget(contentArea_, 1);
    }
    // The viewer receives only the bar's layout, while the bar widget itself is reached later
    // through controlBar_->parentWidget().
    auto* bar = new QWidget(viewerPage_);
    controlBar_ = new QHBoxLayout(bar);
    controlBar_->setContentsMargins(8, 2, 8, 2);
    viewerPageLayout_->addWidget(bar);
    previewStack_->addWidget(viewerPage_);

    textPage_ = new RawTextView(previewStack_);
    previewStack_->addWidget(textPage_);

    propertiesPage_ = new QWidget(previewStack_);
    auto* propertiesLayout = new QVBoxLayout(propertiesPage_);
    propertiesLayout->setContentsMargins(0, 0, 0, 0);
    propertiesLayout->setSpacing(0);
    propertiesHeader_ = headerLabel(propertiesPage_);
    propertiesTree_ = pairTree(propertiesPage_);
    propertiesLayout->addWidget(propertiesHeader_);
    propertiesLayout->addWidget(propertiesTree_, 1);
    previewStack_->addWidget(propertiesPage_);

    infoPanel_ = new QWidget(splitter);
    auto* infoLayout = new QVBoxLayout(infoPanel_);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    auto* infoHeader = headerLabel(infoPanel_);
    infoHeader->setText(QStringLiteral("File information"));
    infoTree_ = pairTree(infoPanel_);
    infoLayout->addWidget(infoHeader);
    infoLayout->addWidget(infoTree_, 1);
    infoPanel_->setFixedWidth(kInfoPanelWidth);
    // Hidden explicitly, because showFileInfo takes isHidden() as the sign that the window has not
    // been widened for the panel yet.
    infoPanel_->hide();

    // Index 0 is the preview stack and index 1 the information panel, so extra window width goes
    // to the preview.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    setCentralWidget(splitter);

    loadLabel_ = new QLabel(QStringLiteral("Loading"), this);
    statusBar()->addPermanentWidget(loadLabel_);
}

// Members are destroyed after this body and child widgets later still, by the base class, so a
// viewer left to Qt would outlive options_. With ViewerRoot the explicit delete also takes the
// viewer out of its parent's child list, so Qt does not delete it a second time.
PreviewWindow::~PreviewWindow() {
    if (layout_ == ViewerLayout::Host) {
        // Qt deletes the children in creation order: the content area with the viewer's pages
        // and the control bar go before the viewer. Our members go first of all, so the viewer
        // is left without options.
        if (viewer_ != nullptr) {
            viewer_->basePrivate()->optionsHandle = nullptr;
        }
        return;
    }
    // The viewer reads options_ through the handle; it goes before they do.
    delete viewer_.data();
}

// With ViewerRoot this is null until a viewer is open and again after it is closed; with Host it
// is the content area either way.
QWidget* PreviewWindow::viewerArea() const {
    return layout_ == ViewerLayout::Host ? contentArea_ : viewer_.data();
}

void PreviewWindow::clearContentLayout() {
    if (contentLayout_ == nullptr) {
        return;
    }
    // takeAt hands over the item and leaves its widget alive, so both are deleted here. The widget
    // goes first because it is reached through the item. Index 0 is right on each pass since the
    // remaining items move up.
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void PreviewWindow::closeViewer() {
    // viewer_ is a QPointer and turns null when the viewer dies, so calling this twice, or before
    // the destructor, deletes nothing twice.
    delete viewer_.data();
}

bool PreviewWindow::openViewer(ViewerPluginInterface* factory, const ViewerOptions& options) {
    // The area is ours to reuse; the old viewer's pages go with it, then the viewer.
    clearContentLayout();
    // Has to come before options_ is overwritten: the old viewer's handle leads to the same
    // storage, and it would otherwise see the new file's options while it is being destroyed.
    closeViewer();
    options_ = options;
    optionsHandle_ = &options_;
    setWindowTitle(
        QStringLiteral("%1 - zorvane-preview").arg(QFileInfo(options_.filePath).fileName()));

    ViewerBase* viewer = factory->createViewer(viewerPage_);
    // At this point the old viewer is gone and the title and options already name the new file, so
    // a false result leaves the window without a viewer.
    if (viewer == nullptr) {
        return false;
    }
    viewer_ = viewer;
    // Connected before initViewer, so a command sent during initialisation is still recorded. Qt
    // normalises const QVariant& to QVariant in signatures, which is why this text matches the
    // slot.
    connect(viewer, SIGNAL(sigCommand(int, QVariant)), this, SLOT(onViewerCommand(int, QVariant)));
    if (layout_ == ViewerLayout::Host) {
        // Its pages live in our content area; its own widget holds nothing to show.
        viewer->hide();
    } else {
        // Index 0 puts the viewer above the control bar, and the stretch of 1 gives it the height
        // the bar leaves.
        viewerPageLayout_->insertWidget(0, viewer, 1);
    }
    // Read order follows the screen: the viewer first, then the bar below it.
    controlBar_->parentWidget()->raise();

    ViewerBasePrivate* shared = viewer->basePrivate();
    // There are two steps of indirection: the viewer holds the address of optionsHandle_, which
    // holds the address of options_. Both are members, so they stay put as long as the window
    // lives.
    shared->optionsHandle = &optionsHandle_;
    shared->loadStartNs = steadyClockNs();
    // The pages go into the viewer's own root layout or into ours; the control bar is ours.
    viewer->initViewer(layout_ == ViewerLayout::Host ? contentLayout_ : shared->rootLayout,
                       controlBar_);
    return true;
}

QWidget* PreviewWindow::previewArea() const {
    return previewStack_->currentWidget();
}

QWidget* PreviewWindow::infoPanel() const {
    return infoPanel_;
}

// Returns the permanent label's text; messages from ShowMessage are temporary and do not appear
// here.
QString PreviewWindow::statusLine() const {
    return loadLabel_->text();
}

void PreviewWindow::fitViewerToPreferredSize() {
    if (viewer_ == nullptr) {
        return;
    }
    const QSize wanted = viewer_->preferredSize();
    // Lay out once at a nominal size, then grow or shrink by what the viewer still lacks.
    // Window-system geometry changes arrive as events, even offscreen.
    resize(wanted + QSize(0, 80));
    QCoreApplication::processEvents();
    // Corrects for whatever surrounds the viewer. If 800x600 is wanted, the first size is 800x680;
    // should the area then measure 800x650, the delta is 0x-50 and the window ends at 800x630. The
    // events must be processed first, or the area would still report its old size.
    const QSize delta = wanted - viewerArea()->size();
    resize(size() + delta);
    QCoreApplication::processEvents();
}

QList<std::pair<QString, QString>> PreviewWindow::fileInfoPairs(const QVariant& data) {
    QList<std::pair<QString, QString>> pairs;
    // Data that is no sequence gives an empty list rather than an error.
    if (!data.canConvert<QSequentialIterable>()) {
        return pairs;
    }
    const QSequentialIterable items = data.value<QSequentialIterable>();
    for (const QVariant& item : items) {
        // Items that are not pairs are skipped, so the result can be shorter than the list sent.
        if (!item.canConvert<QVariantPair>()) {
            continue;
        }
        const QVariantPair pair = item.value<QVariantPair>();
        pairs.append({pair.first.toString(), pair.second.toString()});
    }
    return pairs;
}

QStringList PreviewWindow::describeCommand(int type, const QVariant& data) {
    switch (type) {
        case LoadState:
            return {QStringLiteral("LoadState %1").arg(data.toInt())};
        case FileInfo: {
            QStringList lines;
            for (const auto& [label, value] : fileInfoPairs(data)) {
                // Passing both values to one arg call replaces the markers together, so a label
                // that contains "%2" is kept as it is.
                lines.append(QStringLiteral("FileInfo %1: %2").arg(label, value));
            }
            // Keeps an empty or unreadable list visible in the output as one bare line.
            if (lines.isEmpty()) {
                lines.append(QStringLiteral("FileInfo"));
            }
            return lines;
        }
        case ShowMessage:
            return {QStringLiteral("ShowMessage %1").arg(data.toString())};
        case SwitchViewer:
            return {QStringLiteral("SwitchViewer %1").arg(data.toString())};
        default:
            return {QStringLiteral("Command %1 %2").arg(type).arg(data.toString())};
    }
}

void PreviewWindow::onViewerCommand(int type, const QVariant& data) {
    // Recorded before the switch, so unknown types are kept as well.
    commands_.append({type, data});
    switch (type) {
        case LoadState:
            lastLoadState_ = data.toInt();
            // Only 1 counts as loaded. Data that does not convert to a number reads as 0 and takes
            // the failure branch, which also brings up the properties page.
            if (lastLoadState_ == 1) {
                loadLabel_->setText(QStringLiteral("Loaded"));
            } else {
                loadLabel_->setText(QStringLiteral("Could not load the file"));
                showProperties(QStringLiteral("This file could not be loaded"));
            }
            break;
        case FileInfo:
            showFileInfo(fileInfoPairs(data));
            break;
        case ShowMessage:
            statusBar()->showMessage(data.toString(), kMessageTimeoutMs);
            break;
        case SwitchViewer:
            switchedTo_ = data.toString();
            // The match is exact and case-sensitive; any other name, an empty one included, leads
            // to the properties page.
            if (switchedTo_ == QLatin1String("Text")) {
                showRawText();
            } else {
                showProperties(QStringLiteral("File properties"));
            }
            break;
        default:
            break;
    }
    // Emitted last, so a listener that queries the window finds the state this command produced.
    emit commandReceived(type);
}

void PreviewWindow::showFileInfo(const QList<std::pair<QString, QString>>& pairs) {
    // A later FileInfo replaces the earlier rows instead of adding to them.
    infoTree_->clear();
    for (const auto& [label, value] : pairs) {
        new QTreeWidgetItem(infoTree_, {label, value});
    }
    // isHidden() reports the explicit hide flag, not whether the panel is on screen, so a further
    // FileInfo does not widen the window again while the panel stays shown.
    if (infoPanel_->isHidden()) {
        // Widen the window by the panel so the viewer keeps its size.
        infoPanel_->show();
        resize(width() + kInfoPanelWidth + splitter_->handleWidth(), height());
    }
}

void PreviewWindow::showRawText() {
    // Reads the file afresh and synchronously; a read failure appears in the text page's own
    // header.
    textPage_->showFile(options_.filePath, QFileInfo(options_.filePath).fileName());
    loadLabel_->setText(QStringLiteral("Showing as text"));
    previewStack_->setCurrentWidget(textPage_);
}

void PreviewWindow::showProperties(const QString& headline) {
    const QFileInfo info(options_.filePath);
    propertiesHeader_->setText(headline);
    propertiesTree_->clear();
    const auto add = [this](const QString& label, const QString& value) {
        new QTreeWidgetItem(propertiesTree_, {label, value});
    };
    add(QStringLiteral("Name"), info.fileName());
    // A folder set through setShownFolder takes precedence over the one derived from the path.
    add(QStringLiteral("Folder"),
        QDir::toNativeSeparators(shownFolder_.isEmpty() ? info.absolutePath() : shownFolder_));
    if (!info.exists()) {
        add(QStringLiteral("Status"), QStringLiteral("Not found"));
    } else {
        // The suffix is what follows the last dot: "a.tar.gz" shows "GZ file", and a name without
        // a dot shows "File".
        add(QStringLiteral("Type"),
            info.isFile()
                ? (info.suffix().isEmpty() ? QStringLiteral("File")
                                           : QStringLiteral("%1 file").arg(info.suffix().toUpper()))
                : QStringLiteral("Not a regular file"));
        if (info.isFile()) {
            add(QStringLiteral("Size"), byteCount(info.size()));
        }
        add(QStringLiteral("Modified"),
            QLocale::c().toString(info.lastModified(), QStringLiteral("yyyy-MM-dd HH:mm")));
        add(QStringLiteral("Readable"),
            info.isReadable() ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
    previewStack_->setCurrentWidget(propertiesPage_);
}

}  // namespace zorvane
