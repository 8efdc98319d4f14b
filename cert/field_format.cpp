/*
 * Builds the short texts for certificate names, addresses, validity, algorithms and keys from
 * fields that are already decoded. The functions keep no state; the overloads without a time read
 * the UTC clock and pass it on, so a caller that needs one consistent moment hands in its own.
 * Input that is absent or cannot be converted mostly yields the original text, an empty string or
 * a fixed wording instead of an error. Name splitting feeds shortName, and validityState decides
 * what validitySuffix says.
 */
#include "cert/field_format.h"

#include "cert/platform/crypto_util.h"
#include "cert/platform/idn.h"

namespace cert {

namespace {

constexpr QChar kMiddleDot(0x00B7);

// The conversion writes into a fixed buffer of this many characters; longer results stay ACE.
constexpr qsizetype kIdnOutputLimit = 1024;

// Cannot fail: each octet becomes the character with the same code, even one above 7F that
// IA5String does not allow.
QString latin1(const QByteArray& bytes) {
    return QString::fromLatin1(bytes);
}

// True when the last character appended outside quotes, blanks skipped, is the "=" that ends
// an attribute key: only there does a single quote open a quoted value.
bool atValueStart(const QString& component) {
    // After "CN= " the blank is skipped and "=" found, so a quote may open; after "O=Joe" the last
    // character is "e", so it may not.
    for (qsizetype i = component.size() - 1; i >= 0; --i) {
        const QChar c = component.at(i);
        if (c == QLatin1Char(' '))
            continue;
        return c == QLatin1Char('=');
    }
    // Nothing but blanks so far: an apostrophe that starts a component is plain text.
    return false;
}

}  // namespace

QString hexString(const QByteArray& bytes, bool withSeparators) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString out;
    if (bytes.isEmpty())
        return out;
    out.reserve(bytes.size() * (withSeparators ? 3 : 2));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Made unsigned first, since a negative char would give a negative subscript after the
        // shift.
        const auto b = static_cast<quint8>(bytes.at(i));
        if (withSeparators && i > 0)
            out += QLatin1Char(':');
        out += QLatin1Char(kDigits[b >> 4]);
        out += QLatin1Char(kDigits[b & 0x0F]);
    }
    return out;
}

// Quote characters stay in the result and blanks are not trimmed: O="A, B", CN=x gives O="A, B"
// and " CN=x". A quote that is never closed takes the rest of the name into one component.
QStringList splitNameComponents(const QString& name) {
    QStringList components;
    QString current;
    QChar quote;  // the open quote character, null outside quotes
    bool escaped = false;
    for (const QChar c : name) {
        if (!quote.isNull()) {
            // Inside quotes everything is literal, backslashes included, so a quoted value
            // such as "C:\" closes where it should.
            current += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        // Tested before the special characters, so that an escaped comma does not split and an
        // escaped quote does not open a quoted value.
        if (escaped) {
            current += c;
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else if (c == QLatin1Char('"') || (c == QLatin1Char('\'') && atValueStart(current))) {
            // An apostrophe inside a value ("O=Joe's Shop") is text, not a quote.
            quote = c;
            current += c;
        } else if (c == QLatin1Char(',')) {
            components << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last component has no comma after it. An empty name therefore gives one empty component,
    // and a trailing comma an empty last one.
    components << current;
    return components;
}

QString shortName(const QString& name) {
    if (name.isEmpty())
        return {};
    QStringList kept;
    for (const QString& raw : splitNameComponents(name)) {
        const QString component = raw.trimmed();
        // The prefixes are case-sensitive and need the "=", so OU= is not taken for O=. "CN=a,
        // OU=b, O=c" becomes "a | c"; quotes around a value are kept.
        if (component.startsWith(QLatin1String("CN=")) || component.startsWith(QLatin1String("O=")))
            kept << component.mid(component.indexOf(QLatin1Char('=')) + 1);
    }
    if (kept.isEmpty())
        return name.trimmed();
    return kept.join(QLatin1String(" | "));
}

// GeneralName ::= CHOICE { otherName [0], rfc822Name [1] IA5String, dNSName [2] IA5String,
//     x400Address [3], directoryName [4], ediPartyName [5], uniformResourceIdentifier [6]
//     IA5String, iPAddress [7] OCTET STRING, registeredID [8] }
std::optional<std::pair<QString, QString>> generalNameEntry(const QByteArray& array,
                                                            const DerItem& item) {
    if (!derItemInside(array, item))
        return std::nullopt;
    const QByteArray content(item.content, item.length);
    // The tags are context-specific: 80 plus the choice number for a primitive value, A0 plus the
    // number for a constructed one. dNSName [2] is thus 82, and otherName [0], a SEQUENCE, is A0.
    switch (item.tag) {
        case 0x81:
            return std::pair{QStringLiteral("Email"), latin1(content)};
        case 0x82:
            return std::pair{QStringLiteral("DNS"), latin1(content)};
        case 0x86:
            return std::pair{QStringLiteral("URI"), latin1(content)};
        case 0x87: {
            const auto* p = reinterpret_cast<const quint8*>(content.constData());
            if (content.size() == 4) {
                return std::pair{
                    QStringLiteral("IP"),
                    QStringLiteral("%1.%2.%3.%4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3])};
            }
            if (content.size() == 16) {
                // Eight groups of four lower-case digits, with leading zeros kept and no "::"
                // shortening: the octets 0D B8 become "0db8".
                QStringList groups;
                for (int i = 0; i < 16; i += 2)
                    groups << QStringLiteral("%1").arg((p[i] << 8) | p[i + 1], 4, 16,
                                                       QLatin1Char('0'));
                return std::pair{QStringLiteral("IP"), groups.join(QLatin1Char(':'))};
            }
            return std::nullopt;  // an address with a mask, or garbage
        }
        case 0xA0:
            return std::pair{QStringLiteral("Other"), QStringLiteral("(unsupported)")};
        default:
            return std::nullopt;
    }
}

QString idnDisplay(const QString& value) {
    // A cheap test that spares most values the conversion. It matches "xn--" anywhere, even in the
    // middle of a label; the conversion then decides, and a result equal to the input leaves the
    // value as it was.
    if (!value.contains(QLatin1String("xn--"), Qt::CaseInsensitive))
        return value;
    const std::optional<QString> unicode = platform::idnToUnicode(value);
    if (!unicode || unicode->isEmpty() || unicode->size() > kIdnOutputLimit || *unicode == value)
        return value;
    // The ACE form stays next to the converted one, so the text the certificate really holds
    // remains visible.
    return QStringLiteral("%1 (%2)").arg(*unicode, value);
}

int validityState(const CertInfo& info) {
    return validityState(info, QDateTime::currentDateTimeUtc());
}

int validityState(const CertInfo& info, const QDateTime& nowUtc) {
    // One missing date is enough to count as valid, so no suffix claims something the dates cannot
    // show.
    if (!info.notBefore.isValid() || !info.notAfter.isValid())
        return kValidityValid;
    // Must come before the notAfter test: a certificate whose dates both lie ahead would otherwise
    // pass as valid.
    if (info.notBefore > nowUtc)
        return kValidityNotYetValid;
    if (info.notAfter > nowUtc)
        return kValidityValid;
    return kValidityExpired;
}

QString validitySuffix(const CertInfo& info) {
    return validitySuffix(info, QDateTime::currentDateTimeUtc());
}

QString validitySuffix(const CertInfo& info, const QDateTime& nowUtc) {
    const QString separator = QLatin1String("   ") + kMiddleDot + QLatin1String("   ");
    switch (validityState(info, nowUtc)) {
        case kValidityNotYetValid:
            return separator + QLatin1String("not yet valid");
        case kValidityExpired:
            return separator + QLatin1String("expired");
        default:
            return {};
    }
}

QString algorithmSummary(const CertInfo& info) {
    const QString unknown = QStringLiteral("Unknown");
    const QString signature = info.signatureAlgorithm.isEmpty() ? unknown : info.signatureAlgorithm;
    const QString key = info.publicKeyAlgorithm.isEmpty() ? unknown : info.publicKeyAlgorithm;
    // Without a known key size the number is left out, so no "0" appears after the algorithm.
    if (info.keyBits > 0)
        return QStringLiteral("%1 \u00B7 %2 %3").arg(signature, key).arg(info.keyBits);
    return signature + QStringLiteral(" \u00B7 ") + key;
}

QString keyLabel(const KeyEntry& key) {
    // Only these two names, spelled exactly so, get a size; any other algorithm is shown by its
    // name alone, even when keyBits is set.
    if (key.algorithm == QLatin1String("RSA") || key.algorithm == QLatin1String("EC")) {
        if (key.keyBits > 0)
            return QStringLiteral("%1 %2").arg(key.algorithm).arg(key.keyBits);
        return key.algorithm;
    }
    if (key.algorithm.isEmpty())
        return QStringLiteral("Private key");
    return key.algorithm;
}

QString keyStatusText(const KeyEntry& key) {
    // The two flags outrank match, which is consulted only for a key that is neither unsupported
    // nor encrypted.
    if (key.formatUnsupported)
        return QStringLiteral("Private key format not supported");
    if (key.encrypted)
        return QStringLiteral("Private key is encrypted");
    switch (key.match) {
        case KeyMatch::Matches:
            return QStringLiteral("Key matches certificate");
        case KeyMatch::Mismatch:
            return QStringLiteral("Key does NOT match certificate");
        case KeyMatch::NotVerified:
            return QStringLiteral("Private key present \u00B7 not verified");
        case KeyMatch::Encrypted:
            return QStringLiteral("Private key is encrypted");
        // There is no default label, so a value added to KeyMatch without a case here would get
        // the plain text below.
        case KeyMatch::None:
            break;
    }
    return QStringLiteral("Private key");
}

QString certificatePem(const CertInfo& info) {
    if (info.der.isEmpty())
        return {};
    return platform::certificatePemText(info.der);
}

}  // namespace cert
