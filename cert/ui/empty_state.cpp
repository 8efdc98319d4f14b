/*
 * Builds a page of two centred labels above a row of flat buttons and passes each button's click
 * on as a signal of the page. The widgets are created once in the constructor; showContent() then
 * fills in the texts and picks the buttons, and clear() hides the page again. Scale and colours
 * are applied separately and can change at any time without touching the content.
 */
#include "cert/ui/empty_state.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace cert::ui {

namespace {

QLabel* makeCentredLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // Plain text keeps anything that looks like markup in a title or detail from being rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton* makeFlatButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    return button;
}

}  // namespace

EmptyState::EmptyState(QWidget* parent) : QWidget(parent) {
    title_ = makeCentredLabel(this);
    detail_ = makeCentredLabel(this);

    buttonRow_ = new QWidget(this);
    buttonLayout_ = new QHBoxLayout(buttonRow_);
    buttonLayout_->setContentsMargins(0, 0, 0, 0);
    view_ = makeFlatButton(QStringLiteral("View as text"), buttonRow_);
    properties_ = makeFlatButton(QStringLiteral("Properties"), buttonRow_);
    reveal_ = makeFlatButton(QStringLiteral("Reveal in Text Viewer"), buttonRow_);
    // Equal stretches at both ends keep the buttons centred, however many of them are visible.
    buttonLayout_->addStretch();
    buttonLayout_->addWidget(view_);
    buttonLayout_->addWidget(properties_);
    buttonLayout_->addWidget(reveal_);
    buttonLayout_->addStretch();

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addStretch();
    layout_->addWidget(title_);
    layout_->addWidget(detail_);
    layout_->addWidget(buttonRow_);
    layout_->addStretch();

    connect(view_, &QPushButton::clicked, this, &EmptyState::viewAsTextRequested);
    connect(properties_, &QPushButton::clicked, this, &EmptyState::propertiesRequested);
    connect(reveal_, &QPushButton::clicked, this, &EmptyState::revealKeyRequested);

    // Both calls reach into the labels, buttons and layouts, so they come after everything has
    // been created.
    setMetrics(Metrics{});
    setDarkTheme(false);
}

void EmptyState::showContent(const QString& title, const QString& detail,
                             EmptyStateActions actions) {
    title_->setText(title);
    detail_->setText(detail);
    view_->setVisible(actions.viewAsText);
    properties_->setVisible(actions.properties);
    reveal_->setVisible(actions.revealKey);
    // Taken from the flags, because isVisible() is false for a button while its page is still
    // hidden. A hidden row takes no space in the layout.
    buttonRow_->setVisible(actions.viewAsText || actions.properties || actions.revealKey);
    show();
}

// Button visibility stays as it was; the next showContent() sets it afresh.
void EmptyState::clear() {
    title_->clear();
    detail_->clear();
    hide();
}

void EmptyState::setMetrics(const Metrics& metrics) {
    scale_ = metrics.scale;
    title_->setFont(metrics.bodyFont());
    detail_->setFont(metrics.smallFont());
    layout_->setSpacing(metrics.px(8));
    buttonLayout_->setSpacing(metrics.px(8));
}

void EmptyState::setDarkTheme(bool dark) {
    dark_ = dark;
    const QColor window = themeColor(ThemeRole::Window, dark);
    applyRoles(this, {{QPalette::Window, window},
                      {QPalette::WindowText, themeColor(ThemeRole::Text, dark)}});
    // The labels are coloured one by one because the detail text is muted while the title uses the
    // normal text colour.
    applyRoles(title_, {{QPalette::Window, window},
                        {QPalette::WindowText, themeColor(ThemeRole::Text, dark)}});
    applyRoles(detail_, {{QPalette::Window, window},
                         {QPalette::WindowText, themeColor(ThemeRole::Muted, dark)}});
    const QColor accent = themeColor(ThemeRole::Accent, dark);
    applyRoles(view_, {{QPalette::ButtonText, accent}});
    applyRoles(reveal_, {{QPalette::ButtonText, accent}});
    applyRoles(properties_, {{QPalette::ButtonText, themeColor(ThemeRole::Muted, dark)}});
}

}  // namespace cert::ui
