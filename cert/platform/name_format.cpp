#include "cert/platform/name_format.h"

#include "cert/platform/name_reader.h"
#include "cert/platform/oid_text.h"

#include <cstring>

namespace cert::platform {

namespace {

struct AttributeKey {
    const char* oid;  // content octets
    int oidLength;
    const char* key;
};

#define TESSALY_OID(bytes) bytes, int(sizeof(bytes) - 1)

// The short keys of the well-known attribute types; any other type is written as OID.<dotted>.
constexpr AttributeKey kAttributeKeys[] = {
    {TESSALY_OID("\x55\x04\x03"), "CN"},
    {TESSALY_OID("\x55\x04\x04"), "SN"},
    {TESSALY_OID("\x55\x04\x05"), "SERIALNUMBER"},
    {TESSALY_OID("\x55\x04\x06"), "C"},
    {TESSALY_OID("\x55\x04\x07"), "L"},
    {TESSALY_OID("\x55\x04\x08"), "S"},
    {TESSALY_OID("\x55\x04\x09"), "STREET"},
    {TESSALY_OID("\x55\x04\x0A"), "O"},
    {TESSALY_OID("\x55\x04\x0B"), "OU"},
    {TESSALY_OID("\x55\x04\x0C"), "T"},
    {TESSALY_OID("\x55\x04\x0D"), "Description"},
    {TESSALY_OID("\x55\x04\x11"), "PostalCode"},
    {TESSALY_OID("\x55\x04\x12"), "POBox"},
    {TESSALY_OID("\x55\x04\x14"), "Phone"},
    {TESSALY_OID("\x55\x04\x2A"), "G"},
    {TESSALY_OID("\x55\x04\x2B"), "I"},
    {TESSALY_OID("\x55\x04\x2E"), "dnQualifier"},
    {TESSALY_OID("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x01"), "E"},
    {TESSALY_OID("\x09\x92\x26\x89\x93\xF2\x2C\x64\x01\x19"), "DC"},
};

#undef TESSALY_OID

QString attributeKey(der::Input type) {
    for (const AttributeKey& known : kAttributeKeys) {
        if (known.oidLength == type.size &&
            std::memcmp(known.oid, type.data, size_t(type.size)) == 0)
            return QString::fromLatin1(known.key);
    }
    return QStringLiteral("OID.") + dottedOid(type);
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Characters that would otherwise be read as structure by anyone splitting the name string.
bool needsQuotes(const QString& value) {
    if (value.isEmpty())
        return false;
    if (isBlank(value.front()) || isBlank(value.back()))
        return true;
    // A leading apostrophe would open a quoted section when the name is split again.
    if (value.front() == QLatin1Char('\''))
        return true;
    for (const QChar c : value) {
        switch (c.unicode()) {
            case ',':
            case '+':
            case '=':
            case '"':
            case '\\':
            case '<':
            case '>':
            case '#':
            case ';':
            case '\n':
            case '\r':
                return true;
            default:
                break;
        }
    }
    return false;
}

QString quotedIfNeeded(const QString& value) {
    if (!needsQuotes(value))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Well-formed UTF-8 only: shortest forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(der::Input bytes) {
    qsizetype i = 0;
    while (i < bytes.size) {
        const quint8 lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int count = 0;
        quint32 minimum = 0;
        quint32 code = 0;
        if ((lead & 0xE0) == 0xC0) {
            count = 1;
            minimum = 0x80;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            count = 2;
            minimum = 0x800;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            count = 3;
            minimum = 0x10000;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (bytes.size - i <= count)
            return false;
        for (int k = 1; k <= count; ++k) {
            const quint8 next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += count + 1;
    }
    return true;
}

// UTF-8 content as text. Qt's reader takes a leading U+FEFF for a byte order mark and drops
// it; in a value it is a character of the value, so it is put back.
QString utf8Text(const der::Input& c) {
    QString text = QString::fromUtf8(c.chars(), c.size);
    if (c.size >= 3 && uchar(c.chars()[0]) == 0xEF && uchar(c.chars()[1]) == 0xBB &&
        uchar(c.chars()[2]) == 0xBF)
        text.prepend(QChar(0xFEFF));
    return text;
}

// The text of a character string by its type; false for other types and for content that
// cannot be a string of its type (a BMPString of odd length, say).
bool stringText(const der::Element& value, QString* out) {
    const der::Input& c = value.content;
    switch (value.tag) {
        case der::kUtf8String:
            // Invalid sequences become U+FFFD, as any UTF-8 reader shows them.
            *out = utf8Text(c);
            return true;
        case der::kT61String:
            // Teletex in name values is in practice either UTF-8 or Latin-1.
            *out = isValidUtf8(c) ? utf8Text(c) : QString::fromLatin1(c.chars(), c.size);
            return true;
        case der::kNumericString:
        case der::kPrintableString:
        case der::kVideotexString:
        case der::kIa5String:
        case der::kGraphicString:
        case der::kVisibleString:
        case der::kGeneralString:
            *out = QString::fromLatin1(c.chars(), c.size);
            return true;
        case der::kBmpString: {
            if (c.size % 2)
                return false;
            // UTF-16 code units as they are, so a surrogate pair stays one character.
            QString text(c.size / 2, Qt::Uninitialized);
            for (qsizetype i = 0; i < text.size(); ++i)
                text[i] = QChar(char16_t(c[2 * i] << 8 | c[2 * i + 1]));
            *out = text;
            return true;
        }
        case der::kUniversalString: {
            if (c.size % 4)
                return false;
            QString text;
            text.reserve(c.size / 4);
            for (qsizetype i = 0; i < c.size; i += 4) {
                const char32_t code = char32_t(c[i]) << 24 | char32_t(c[i + 1]) << 16 |
                                      char32_t(c[i + 2]) << 8 | char32_t(c[i + 3]);
                // No character lies above U+10FFFF or among the surrogates.
                if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    return false;
                // One by one, not through a UTF-32 decoder: that would take a U+FEFF for a
                // byte order mark and drop it.
                text += QChar::fromUcs4(code);
            }
            *out = text;
            return true;
        }
        default:
            return false;
    }
}

// The value as written in the name string: character strings as text (quoted where needed),
// anything else as '#' and the hexadecimal of its whole encoding, which is never quoted.
QString valueText(const der::Element& value) {
    QString text;
    if (stringText(value, &text))
        return quotedIfNeeded(text);
    return QLatin1Char('#') + QString::fromLatin1(value.whole.toByteArray().toHex().toUpper());
}

struct Writer {
    QString text;
    int previousRdn = -1;

    // Separators up to RDN rdn: an empty RDN writes nothing between its separators.
    void separateUpTo(int rdn) {
        for (int i = qMax(previousRdn, 0); i < rdn; ++i)
            text += QLatin1String(", ");
    }
};

void appendAttribute(const NameAttribute& attribute, void* context) {
    auto* writer = static_cast<Writer*>(context);
    if (attribute.rdn == writer->previousRdn)
        writer->text += QLatin1String(" + ");
    else
        writer->separateUpTo(attribute.rdn);
    writer->previousRdn = attribute.rdn;
    writer->text += attributeKey(attribute.type);
    writer->text += QLatin1Char('=');
    writer->text += valueText(attribute.value);
}

}  // namespace

QString x500NameToString(const QByteArray& encodedName) {
    Writer writer;
    int rdnCount = 0;
    if (!parseName(der::Input(encodedName), appendAttribute, &writer, &rdnCount))
        return {};
    writer.separateUpTo(rdnCount - 1);
    return writer.text;
}

}  // namespace cert::platform
