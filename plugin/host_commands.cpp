// What the viewer asks of its host: every command leaves through here, with data the host may
// keep after the module is unloaded.
#include "plugin/tessaly.h"

#include "sdk/file_info.h"

#include <QMetaObject>
#include <QMetaType>
#include <QVariant>

QString Tessaly::hostOwned(const QString& text) {
    // A copy on the heap: a literal's characters would stay in this module's read-only data.
    return QString(text.constData(), text.size());
}

void Tessaly::sendText(int type, const QString& text) {
    emit sigCommand(type, hostOwned(text));
}

void Tessaly::sendTextLater(int type, const QString& text) {
    // A host may delete the viewer when it gets the command; the page widget that asked for it
    // must have returned by then. A viewer deleted first drops the call with its events.
    QMetaObject::invokeMethod(
        this, [this, type, owned = hostOwned(text)] { emit sigCommand(type, owned); },
        Qt::QueuedConnection);
}

void Tessaly::sendFileInfo(const zorvane::FileInfoList& pairs) {
    zorvane::FileInfoList owned;
    owned.reserve(pairs.size());
    for (const auto& [label, value] : pairs)
        owned.append({hostOwned(label), hostOwned(value)});
    // Registered on the first send, not before: a module that registers is kept mapped, unless
    // the host registered everything first, and a viewer that never sends costs nothing.
    zorvane::registerFileInfoType();
    // The list's type as registered first, by the host when it did: a variant of this module's
    // own copy of the type would need this module's code to be destroyed.
    QMetaType type = QMetaType::fromName(zorvane::kFileInfoTypeName);
    if (!type.isValid())
        type = QMetaType::fromType<zorvane::FileInfoList>();
    emit sigCommand(zorvane::FileInfo, QVariant(type, &owned));
}

void Tessaly::notifyLoaded() {
    if (loadNotified)
        return;
    loadNotified = true;
    emit sigCommand(zorvane::LoadState, 1);
}

void Tessaly::viewAsText() {
    sendTextLater(zorvane::SwitchViewer, QStringLiteral("Text"));
}
