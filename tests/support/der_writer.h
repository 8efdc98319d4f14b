#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A small DER writer for hand-built structures in tests and fixtures.
namespace testsupport {

// A small DER writer for hand-built structures.
namespace derw {
QByteArray tlv(quint8 tag, const QByteArray& content);
QByteArray sequence(const QList<QByteArray>& children);
QByteArray integer(quint64 value);
QByteArray oid(const QString& dotted);
QByteArray null();
QByteArray octets(const QByteArray& content);
QByteArray explicitZero(const QByteArray& inner);
}  // namespace derw

}  // namespace testsupport
