#pragma once

#include "cert/ui/theme.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cert::ui {

// Asks for the password of a PKCS#12 container. It tries nothing itself: the typed text leaves
// through submitted(), and the viewer answers with showError() or reset().
class PassphraseBar : public QWidget {
    Q_OBJECT
public:
    explicit PassphraseBar(QWidget* parent = nullptr);
    ~PassphraseBar() override;

    // Empties the field, hides the error and enables the field and the Unlock button.
    void reset();
    // The attempt is over and the container gone: the field is wiped and, with Unlock, disabled
    // (and drawn so) until the next reset, so nothing typed is silently dropped; a line under
    // the buttons says the container was not opened.
    void closeInput();
    void focusInput();
    // Shows the error under the field; the field keeps its text for editing and takes focus.
    void showError(const QString& text);

    void setMetrics(const Metrics& metrics);
    void setDarkTheme(bool dark);

    // For tests and the reference host's --password.
    QLineEdit* passwordField() const { return field_; }
    QPushButton* unlockButton() const { return unlock_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* promptLabel() const { return prompt_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* noticeLabel() const { return notice_; }

signals:
    void submitted(const QString& password);
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onReturnPressed();
    void wipeField();

    double scale_ = 1.0;
    bool dark_ = false;
    QLabel* prompt_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* notice_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* unlock_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

}  // namespace cert::ui
