#pragma once

#include <QPalette>

class PageStack;
class QLabel;
class QPushButton;
class QWidget;

namespace cert::ui {
class CertDetails;
class CertList;
class ElidedLabel;
class EmptyState;
class PassphraseBar;
class SummaryCard;
struct Metrics;
}  // namespace cert::ui

// The widgets of a viewer's pages in their stack: the content page (summary card, certificate
// list, details panel, the narrow layout's header) and the status page (loading text, password
// bar, empty state). They are built apart from any viewer, so one set can be made while the host
// gets ready and the first file only fills it.
struct ViewerPages {
    // The object name of the shortcuts that lead back from the details side of the narrow
    // layout, so the layout can arm them only while that side is shown.
    static constexpr char kBackToListShortcut[] = "backToList";

    // A parentless stack, hidden, standing on its status page with no text: an empty content
    // page would only be painted to be painted again, filled, a moment later.
    static ViewerPages build();

    // The viewer's palette: the roles of the theme over the palette it starts from.
    static QPalette themedPalette(const QPalette& base, bool dark);
    // Colours, fonts and margins of every page for this scale and theme; nothing when the pages
    // have them already.
    void applyTheme(const cert::ui::Metrics& m, bool dark, const QPalette& viewerPalette);

    PageStack* stack = nullptr;
    QWidget* contentPage = nullptr;
    QWidget* statusPage = nullptr;
    QWidget* narrowHeader = nullptr;
    cert::ui::SummaryCard* summaryCard = nullptr;
    cert::ui::CertList* certList = nullptr;
    cert::ui::CertDetails* details = nullptr;
    cert::ui::PassphraseBar* passphraseBar = nullptr;
    cert::ui::EmptyState* emptyState = nullptr;
    QLabel* statusLabel = nullptr;
    cert::ui::ElidedLabel* headerLabel = nullptr;
    QPushButton* backButton = nullptr;

    // What the pages were last themed with.
    struct Theme {
        double scale = 0;
        bool dark = false;
        QPalette palette;
        bool operator==(const Theme&) const = default;
    };
    Theme theme;
};

// One set of pages made ahead, in the light theme at scale 1: on the GUI thread of an
// application with widgets, while none is waiting.
void prepareSparePages();
// The set made ahead if one is waiting, else a new set.
ViewerPages takePages();
// Deletes a set nobody took; the module does before it is unloaded.
void releaseSparePages();
