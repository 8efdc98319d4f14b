#pragma once

#include "cert/bundle.h"
#include "cert/der_reader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The small text rules that turn decoded values into what Tessaly stores and shows.
namespace cert {

// Two upper-case hex digits per byte; with separators a ":" between consecutive bytes.
QString hexString(const QByteArray& bytes, bool withSeparators);

// The components of a distinguished-name string split at commas outside quotes; a backslash
// outside quotes makes the next character literal and is dropped.
QStringList splitNameComponents(const QString& name);

// The CN= and O= values of a name in name order joined by " | "; the whole name, trimmed,
// when it has neither.
QString shortName(const QString& name);

// One subject-alternative-name entry as (kind, value), or nothing for a kind we do not show.
// item must point into array.
std::optional<std::pair<QString, QString>> generalNameEntry(const QByteArray& array,
                                                            const DerItem& item);

// "unicode (ace)" for a value holding an "xn--" label that converts; the value otherwise.
QString idnDisplay(const QString& value);

// 0 valid (or dates unknown), 1 not yet valid, 2 expired.
inline constexpr int kValidityValid = 0;
inline constexpr int kValidityNotYetValid = 1;
inline constexpr int kValidityExpired = 2;
int validityState(const CertInfo& info);
int validityState(const CertInfo& info, const QDateTime& nowUtc);

// "   ·   not yet valid", "   ·   expired", or empty for a valid certificate.
QString validitySuffix(const CertInfo& info);
QString validitySuffix(const CertInfo& info, const QDateTime& nowUtc);

// "SHA-256 · RSA 2048"; "Unknown" stands in for a missing part.
QString algorithmSummary(const CertInfo& info);

// "RSA 2048", "EC 256", "Private key", or the algorithm text.
QString keyLabel(const KeyEntry& key);

// The one-line state of a private key.
QString keyStatusText(const KeyEntry& key);

// The certificate as PEM text with LF line ends; empty without DER bytes.
QString certificatePem(const CertInfo& info);

}  // namespace cert
