// The status side of the viewer: the loading text, the passphrase prompt, the empty state and
// the private-key page.
#include "plugin/tessaly.h"

#include "cert/field_format.h"
#include "cert/ui/empty_state.h"
#include "cert/ui/passphrase_bar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTimer>
#include "plugin/page_stack.h"

#include <memory>

namespace {

// A result that arrives sooner than this never shows the loading text.
constexpr int kStatusDelayMs = 120;

}  // namespace

void Tessaly::showStatus(const QString& text) {
    ++statusGeneration;
    if (!ui.stack)
        return;
    ui.stack->setCurrentWidget(ui.statusPage);
    ui.statusLabel->setText(text);
    ui.statusLabel->show();
    ui.passphraseBar->hide();
    ui.emptyState->hide();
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
    if (ui.statusLabel)
        ui.statusLabel->hide();
}

void Tessaly::showEmptyState(const QString& title) {
    ui.stack->setCurrentWidget(ui.statusPage);
    hideStatus();
    ui.passphraseBar->hide();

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
    ui.emptyState->showContent(shownTitle, detail,
                               {/*viewAsText=*/true, /*properties=*/true, /*revealKey=*/false});
}

void Tessaly::showKeyOnlyPage() {
    ui.stack->setCurrentWidget(ui.statusPage);
    hideStatus();
    ui.emptyState->clear();
    ui.passphraseBar->hide();

    QStringList lines;
    for (const cert::KeyEntry& key : std::as_const(bundle->keys))
        lines << QStringLiteral("%1   -   %2").arg(key.label, cert::keyLabel(key));
    if (!bundle->pemLabels.isEmpty())
        lines << QStringLiteral("Blocks: %1").arg(bundle->pemLabels);
    lines << cert::bundleNotes(*bundle);
    lines << QStringLiteral("Private key body is hidden for safety");
    ui.emptyState->showContent(QStringLiteral("This file contains a private key"),
                               lines.join(QLatin1Char('\n')),
                               {/*viewAsText=*/false, /*properties=*/false, /*revealKey=*/true});
}

void Tessaly::showPassphrasePrompt() {
    ui.stack->setCurrentWidget(ui.statusPage);
    hideStatus();
    ui.emptyState->clear();
    ui.passphraseBar->show();
    ui.passphraseBar->focusInput();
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
