#include "cert/platform/idn.h"

#include <QStringList>
#include <QUrl>

namespace cert::platform {

namespace {

const QLatin1String kAcePrefix("xn--");

// One label; labels without the ACE prefix are kept as they are.
std::optional<QString> labelToUnicode(const QString& label) {
    if (!label.startsWith(kAcePrefix, Qt::CaseInsensitive))
        return label;
    // The prefix may be written in upper case; the conversion only knows the lower-case form.
    const QString lower = label.toLower();
    for (const QChar c : lower) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
    }
    const QString unicode = QUrl::fromAce(lower.toLatin1(), QUrl::IgnoreIDNWhitelist);
    if (unicode.isEmpty() || unicode.compare(lower, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return unicode;
}

std::optional<QString> domainToUnicode(const QString& domain) {
    const QStringList labels = domain.split(QLatin1Char('.'));
    QStringList converted;
    converted.reserve(labels.size());
    for (const QString& label : labels) {
        std::optional<QString> unicode = labelToUnicode(label);
        if (!unicode)
            return std::nullopt;
        converted << *unicode;
    }
    return converted.join(QLatin1Char('.'));
}

}  // namespace

// Converted label by label, so that a wildcard label ("*") and the local part of an e-mail
// address pass through unchanged while the domain around them converts.
std::optional<QString> idnToUnicode(const QString& name) {
    const qsizetype at = name.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        std::optional<QString> domain = domainToUnicode(name.mid(at + 1));
        if (!domain)
            return std::nullopt;
        return name.left(at + 1) + *domain;
    }
    return domainToUnicode(name);
}

}  // namespace cert::platform
