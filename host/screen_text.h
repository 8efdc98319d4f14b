#pragma once

#include <QStringList>

QT_BEGIN_NAMESPACE
class QLineEdit;
class QWidget;
QT_END_NAMESPACE

namespace zorvane {

// The texts a user can read in root, in widget-tree order: every visible label and button, and
// every visible row of tree and list views (columns joined by ": "). A text with line breaks
// gives one entry per line; blank lines and invisible soft breaks are dropped.
QStringList visibleTexts(const QWidget* root);

// The visible password field under root that holds the keyboard focus of its window, or null:
// how a host tells that a viewer is waiting for a password.
QLineEdit* focusedPasswordField(const QWidget* root);

}  // namespace zorvane
