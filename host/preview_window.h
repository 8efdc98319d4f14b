#pragma once

#include "sdk/viewer_base.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QVariant>

#include <utility>

QT_BEGIN_NAMESPACE
class QHBoxLayout;
class QLabel;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QVBoxLayout;
QT_END_NAMESPACE

class ViewerPluginInterface;

namespace zorvane {

class RawTextView;

struct ReceivedCommand {
    int type = 0;
    QVariant data;
};

// Which layout the host hands to initViewer for the viewer's pages.
enum class ViewerLayout {
    ViewerRoot,  // the viewer's own root layout: the pages stay inside the viewer's widget
    Host,        // a layout of the host's content area: the pages become the host's children
};

// The reference host's preview window: one viewer with its control bar, the host's own text
// and properties views the viewer can switch to, a side panel for the file information and a
// status bar for messages and the load state.
class PreviewWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit PreviewWindow(ViewerLayout layout = ViewerLayout::ViewerRoot,
                           QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Creates a viewer for options.filePath and drives it the way the contract orders: connect
    // its commands, hand over the options and the load start, then initViewer. False when the
    // factory made no viewer.
    bool openViewer(ViewerPluginInterface* factory, const ViewerOptions& options);

    ViewerBase* viewer() const { return viewer_; }
    ViewerLayout viewerLayout() const { return layout_; }
    // The widget whose size is the viewer's: the viewer, or the host's content area.
    QWidget* viewerArea() const;
    // With a layout of the host's: deletes every widget in it, the viewer's pages among them,
    // the way a host clears its content area before it reuses it.
    void clearContentLayout();
    // Destroys the viewer, as the host does when the preview closes.
    void closeViewer();
    const ViewerOptions& viewerOptions() const { return options_; }
    // The folder the properties view names, when the file is opened through a link elsewhere.
    void setShownFolder(const QString& folder) { shownFolder_ = folder; }
    // The page the user sees: the viewer with its control bar, or the host's text or
    // properties view after the viewer handed over.
    QWidget* previewArea() const;
    QWidget* infoPanel() const;
    QString statusLine() const;

    const QList<ReceivedCommand>& commands() const { return commands_; }
    int lastLoadState() const { return lastLoadState_; }  // 0 before any LoadState
    QString switchedTo() const { return switchedTo_; }    // empty before any SwitchViewer

    // Resizes the shown window so that the viewer gets its preferred size.
    void fitViewerToPreferredSize();

    // One line per command as the --print output shows it ("LoadState 1", "FileInfo a: b").
    static QStringList describeCommand(int type, const QVariant& data);
    // The FileInfo pairs, read through the QVariant's sequential and pair views only, the way
    // a host that does not share the viewer's types reads them.
    static QList<std::pair<QString, QString>> fileInfoPairs(const QVariant& data);

Q_SIGNALS:
    void commandReceived(int type);

private Q_SLOTS:
    // Connected by signature: the viewer's ViewerBase is the module's copy, not ours.
    void onViewerCommand(int type, const QVariant& data);

private:
    void showFileInfo(const QList<std::pair<QString, QString>>& pairs);
    void showRawText();
    void showProperties(const QString& headline);

    ViewerLayout layout_;
    ViewerOptions options_;
    ViewerOptionsHandle optionsHandle_ = nullptr;
    QPointer<ViewerBase> viewer_;
    QList<ReceivedCommand> commands_;
    int lastLoadState_ = 0;
    QString switchedTo_;
    QString shownFolder_;

    QSplitter* splitter_ = nullptr;
    QStackedWidget* previewStack_ = nullptr;
    QWidget* viewerPage_ = nullptr;
    QVBoxLayout* viewerPageLayout_ = nullptr;
    QWidget* contentArea_ = nullptr;  // with a layout of the host's only
    QVBoxLayout* contentLayout_ = nullptr;
    QHBoxLayout* controlBar_ = nullptr;
    RawTextView* textPage_ = nullptr;
    QWidget* propertiesPage_ = nullptr;
    QLabel* propertiesHeader_ = nullptr;
    QTreeWidget* propertiesTree_ = nullptr;
    QWidget* infoPanel_ = nullptr;
    QTreeWidget* infoTree_ = nullptr;
    QLabel* loadLabel_ = nullptr;
};

}  // namespace zorvane
