#pragma once

#include <QByteArray>
#include <QString>

// The X.500 string form of an encoded Name: KEY=value in encoded order joined by ", ", members
// of a multi-valued RDN joined by " + ", unknown attributes as OID.<dotted>; values holding
// , + = " \ < > # ; a line break, or leading or trailing blanks are put in double quotes with
// inner quotes doubled. Empty for an unreadable name.
namespace cert::platform {

QString x500NameToString(const QByteArray& encodedName);

}  // namespace cert::platform
