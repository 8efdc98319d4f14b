// The status side of the viewer: the loading text, the passphrase prompt, the empty state and
// the private-key page.
#include "plugin/tessaly.h"

#include "cert/field_format.h"
#include "cert/ui/empty_state.h"
#include "cert/ui/passphrase_bar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include <memory>

namespace {

// A result that arrives sooner than this never shows the loading text.
constexpr int kStatusDelayMs = 120;

}  // namespace

void Tessaly::buildStatusPage() {
    statusPage = new QWidget(stack);
    auto* layout = new QVBoxLayout(statusPage);
    layout->setSpacing(0);
    layout->addStretch(1);
    statusLabel = new QLabel(statusPage);
    statusLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(statusLabel);
    passphraseBar = new cert::ui::PassphraseBar(statusPage);
    passphraseBar->hide();
    layout->addWidget(passphraseBar);
    emptyState = new cert::ui::EmptyState(statusPage);
    emptyState->hide();
    layout->addWidget(emptyState);
    layout->addStretch(2);
}

void Tessaly::showStatus(const QString& text) {
    ++statusGeneration;
    if (!stack)
        return;
    stack->setCurrentWidget(statusPage);
    statusLabel->setText(text);
    statusLabel->show();
    passphraseBar->hide();
    emptyState->hide();
}

void Tessaly::showStatusDelayed(const QString& text) {
    const int generation = ++statusGeneration;
    // A timer owned by the viewer dies with it. (A functor single-shot would outlive its
    // context until it fires, and then run code of a module the host may have unloaded.)
    // Every later page change bumps the generation, which cancels the text without timers
    // having to be stopped.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer, generation, text] {
        timer->deleteLater();
        if (statusGeneration == generation)
            showStatus(text);
    });
    timer->start(kStatusDelayMs);
}

void Tessaly::hideStatus() {
    ++statusGeneration;
    if (statusLabel)
        statusLabel->hide();
}

void Tessaly::showEmptyState(const QString& title) {
    stack->setCurrentWidget(statusPage);
    hideStatus();
    passphraseBar->hide();

    QString detail = QStringLiteral("The raw bytes are still available in the text viewer.");
    if (bundle && !bundle->errorText.isEmpty())
        detail = bundle->errorText;
    QString shownTitle = title;
    if (shownTitle.isEmpty()) {
        shownTitle = bundle && bundle->corruptedPkcs12 ? QStringLiteral("Corrupted PKCS#12")
                                                       : QStringLiteral("No certificate content");
    }
    if (bundle) {
        const QStringList notes = cert::bundleNotes(*bundle);
        if (!notes.isEmpty())
            detail += QLatin1Char('\n') + notes.join(QLatin1Char('\n'));
    }
    emptyState->showContent(shownTitle, detail,
                            {/*viewAsText=*/true, /*properties=*/true, /*revealKey=*/false});
}

void Tessaly::showKeyOnlyPage() {
    stack->setCurrentWidget(statusPage);
    hideStatus();
    emptyState->clear();
    passphraseBar->hide();

    QStringList lines;
    for (const cert::KeyEntry& key : std::as_const(bundle->keys))
        lines << QStringLiteral("%1   -   %2").arg(key.label, cert::keyLabel(key));
    if (!bundle->pemLabels.isEmpty())
        lines << QStringLiteral("Blocks: %1").arg(bundle->pemLabels);
    lines << cert::bundleNotes(*bundle);
    lines << QStringLiteral("Private key body is hidden for safety");
    emptyState->showContent(QStringLiteral("This file contains a private key"),
                            lines.join(QLatin1Char('\n')),
                            {/*viewAsText=*/false, /*properties=*/false, /*revealKey=*/true});
}

void Tessaly::showPassphrasePrompt() {
    stack->setCurrentWidget(statusPage);
    hideStatus();
    emptyState->clear();
    passphraseBar->show();
    passphraseBar->focusInput();
}

void Tessaly::showFailure(cert::SourceKind kind, const QString& errorText, bool corrupted,
                          const QString& title) {
    auto placeholder = std::make_shared<cert::CertBundle>();
    placeholder->sourceKind = kind;
    placeholder->corruptedPkcs12 = corrupted;
    placeholder->errorText = errorText;
    replaceBundle(std::move(placeholder));
    showEmptyState(title);
}
