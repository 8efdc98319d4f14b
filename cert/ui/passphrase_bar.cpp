#include "cert/ui/passphrase_bar.h"

#include "cert/platform/secure_memory.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace cert::ui {

PassphraseBar::PassphraseBar(QWidget* parent) : QWidget(parent) {
    prompt_ = new QLabel(QStringLiteral("This container is password protected"), this);
    prompt_->setWordWrap(false);

    error_ = new QLabel(this);
    error_->setWordWrap(false);
    error_->hide();

    notice_ = new QLabel(QStringLiteral("Container not opened"), this);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(false);
    notice_->hide();

    field_ = new QLineEdit(this);
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(QStringLiteral("Enter password"));
    // A context menu would offer copy actions; the filter below also swallows the event.
    field_->setContextMenuPolicy(Qt::NoContextMenu);
    field_->installEventFilter(this);

    unlock_ = new QPushButton(QStringLiteral("Unlock"), this);
    unlock_->setFlat(true);
    unlock_->setFocusPolicy(Qt::NoFocus);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setFlat(true);
    cancel_->setFocusPolicy(Qt::NoFocus);

    buttons_ = new QHBoxLayout;
    buttons_->setContentsMargins(0, 0, 0, 0);
    buttons_->addStretch();
    buttons_->addWidget(unlock_);
    buttons_->addWidget(cancel_);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(prompt_);
    layout_->addWidget(field_);
    layout_->addLayout(buttons_);
    layout_->addWidget(error_);
    layout_->addWidget(notice_);

    connect(field_, &QLineEdit::returnPressed, this, &PassphraseBar::onReturnPressed);
    // The button submits even an empty password; Return does not.
    connect(unlock_, &QPushButton::clicked, this, [this] { emit submitted(field_->text()); });
    connect(cancel_, &QPushButton::clicked, this, &PassphraseBar::cancelled);

    setMetrics(Metrics{});
    setDarkTheme(false);
}

PassphraseBar::~PassphraseBar() {
    // Leave no typed password behind in the field.
    wipeField();
}

void PassphraseBar::wipeField() {
    // text() shares the line edit's own buffer; overwriting through it zeroes the storage the
    // field holds before clear() lets it go. Our share is dropped first, so clear() edits the
    // zeroed buffer in place instead of copying it.
    {
        const QString shared = field_->text();
        // Text set from a literal lives in read-only static data and was never typed.
        if (!shared.isEmpty() && shared.data_ptr().isMutable()) {
            cert::platform::wipeMemory(const_cast<QChar*>(shared.constData()),
                                       static_cast<std::size_t>(shared.size()) * sizeof(QChar));
        }
    }
    field_->clear();
}

void PassphraseBar::closeInput() {
    wipeField();
    error_->clear();
    error_->hide();
    notice_->show();
    field_->setEnabled(false);
    unlock_->setEnabled(false);
    field_->clearFocus();
}

void PassphraseBar::reset() {
    wipeField();
    error_->clear();
    error_->hide();
    notice_->hide();
    field_->setEnabled(true);
    unlock_->setEnabled(true);
}

void PassphraseBar::focusInput() {
    field_->setFocus(Qt::OtherFocusReason);
}

void PassphraseBar::showError(const QString& text) {
    error_->setText(text);
    error_->show();
    notice_->hide();
    field_->setEnabled(true);
    unlock_->setEnabled(true);
    field_->setFocus(Qt::OtherFocusReason);
}

void PassphraseBar::setMetrics(const Metrics& metrics) {
    scale_ = metrics.scale;
    prompt_->setFont(metrics.bodyFont());
    field_->setFont(metrics.bodyFont());
    field_->setMinimumHeight(metrics.px(28));
    layout_->setSpacing(metrics.px(6));
    buttons_->setSpacing(metrics.px(8));
    error_->setFont(metrics.smallFont());
    notice_->setFont(metrics.smallFont());
}

void PassphraseBar::setDarkTheme(bool dark) {
    dark_ = dark;
    const RoleColors base = {
        {QPalette::Window, themeColor(ThemeRole::Window, dark)},
        {QPalette::WindowText, themeColor(ThemeRole::Text, dark)},
        {QPalette::Base, themeColor(ThemeRole::Surface, dark)},
        {QPalette::Text, themeColor(ThemeRole::Text, dark)},
        {QPalette::PlaceholderText, themeColor(ThemeRole::Muted, dark)},
    };
    applyRoles(this, base);
    applyRoles(prompt_, base);
    applyRoles(field_, base);
    applyRoles(error_, {{QPalette::WindowText, themeColor(ThemeRole::Error, dark)}});
    error_->setFont(Metrics{scale_}.smallFont());
    applyRoles(unlock_, {{QPalette::ButtonText, themeColor(ThemeRole::Accent, dark)}});
    applyRoles(cancel_, {{QPalette::ButtonText, themeColor(ThemeRole::Muted, dark)}});
    applyRoles(notice_, {{QPalette::WindowText, themeColor(ThemeRole::Muted, dark)}});
    // A closed prompt must not look as if it still took a password.
    const QColor disabled = themeColor(ThemeRole::Disabled, dark);
    applyDisabledRoles(field_, {{QPalette::Base, themeColor(ThemeRole::Window, dark)},
                                {QPalette::Text, disabled},
                                {QPalette::PlaceholderText, disabled}});
    for (QPushButton* button : {unlock_, cancel_}) {
        applyDisabledRoles(button, {{QPalette::ButtonText, disabled}});
    }
}

void PassphraseBar::onReturnPressed() {
    const QString text = field_->text();
    if (!text.isEmpty()) {
        emit submitted(text);
    }
}

bool PassphraseBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Claiming the override keeps application and host shortcuts on these keys from
            // firing; the field itself never copies in password mode.
            if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::ContextMenu) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace cert::ui
