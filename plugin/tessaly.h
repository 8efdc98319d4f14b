#pragma once

#include "cert/bundle.h"
#include "cert/load_pipeline.h"
#include "cert/pkcs12_import.h"
#include "plugin/task_state.h"
#include "plugin/viewer_pages.h"
#include "sdk/viewer_base.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <utility>

class QBoxLayout;
class QLayoutItem;
class QPushButton;
class QResizeEvent;
class QStackedWidget;

// The certificate viewer the plugin creates for every previewed file. It decides which page
// the user sees for each stage of a file (loading, a container asking for its password, no
// certificates, only a private key, the certificates themselves) and which command goes to the
// host; the work on the file runs in background tasks.
class Tessaly : public zorvane::ViewerBase {
    Q_OBJECT
    // True while a load or an import of this viewer runs or its result waits for delivery: a
    // host that drives the viewer without a person waits for it to turn false.
    Q_PROPERTY(bool workPending READ workPending)

public:
    using ImportOutcome = cert::ImportOutcome;

    explicit Tessaly(QWidget* parent = nullptr);
    ~Tessaly() override;

    QString viewerName() const override;
    QSize preferredSize() const override;
    void publishFileInfo() override;
    void copyToClipboard() override;
    void setDisplayFactor(double factor) override;
    void setTheme(int theme) override;
    void initViewer(QBoxLayout* contentLayout, QBoxLayout* controlBar) override;
    bool workPending() const { return task != nullptr; }

    // Results of the background tasks, called on the GUI thread by the task delivery. The
    // outcome's container bytes are wiped when the handler returns.
    void onLoadOutcome(cert::LoadOutcome out);
    void onImportOutcome(cert::ImportResult result);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct TessalyTestAccess;

    // The viewer's own part (tessaly.cpp) drives the pages and the tasks; the page files call
    // nothing of it, and every side sends its commands through host_commands.cpp.
    void applyTheme();

    // Background tasks. The load's worker starts before the pages are built; what it means for
    // the pages (a status text, or a failure to show) follows once they exist.
    enum class LoadStart { NoFile, Started, NotStarted };
    LoadStart startLoadWorker();
    void finishLoadStart(LoadStart start);
    void startLoad() { finishLoadStart(startLoadWorker()); }
    void startPfxImport(QString password, bool automaticAttempt);
    void cancelTask();
    void showBundle();
    void cancelPassphrasePrompt();

    // Teardown. The pages may go before the viewer: a host that passes a layout of its own owns
    // the widget they end up in.
    QStackedWidget* detachPages();
    void adoptPages(const ViewerPages& pages);
    void onPagesDestroyed();
    void removeFromControlBar();

    // Status side (status_page.cpp).
    void showStatus(const QString& text);
    void showStatusDelayed(const QString& text);
    void hideStatus();
    void showEmptyState(const QString& title);
    void showKeyOnlyPage();
    void showPassphrasePrompt();
    void showFailure(cert::SourceKind kind, const QString& errorText, bool corrupted,
                     const QString& title);

    // Content page and selection (content_page.cpp).
    void connectContentPage();
    void showContentPage();
    void showNode(int index);
    void showKey(int index);
    void updateLayoutMode();
    int pagesWidth() const;
    void replaceBundle(cert::BundlePtr next);

    // Commands to the host (host_commands.cpp), with data the host may keep after the module
    // is unloaded.
    void sendText(int type, const QString& text);
    // For commands a page widget asks for: sent from the event loop.
    void sendTextLater(int type, const QString& text);
    void sendFileInfo(const QList<std::pair<QString, QString>>& pairs);
    void notifyLoaded();
    void viewAsText();
    static QString hostOwned(const QString& text);

    cert::BundlePtr bundle;
    QByteArray containerBytes;
    cert::TaskStatePtr task;
    bool unsupportedContainer = false;
    bool dark = false;
    bool detailShown = false;
    double displayFactor = 1.0;
    bool loadNotified = false;
    bool infoPublished = false;
    int currentNode = -1;
    int currentKey = -1;
    // The pages, all set from initViewer until they are detached, none before or after.
    ViewerPages ui;
    int statusGeneration = 0;
    QPointer<QPushButton> textButton;
    // What initViewer added to the host's bar, removed again when the viewer goes; guarded
    // because the host may delete the bar first.
    QPointer<QBoxLayout> controlBar;
    QLayoutItem* controlBarStretch = nullptr;
    bool pagesReleased = false;  // the host destroyed the pages before the viewer
};
