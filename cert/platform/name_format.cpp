#include "cert/platform/name_format.h"

#include "cert/platform/oid_text.h"
#include "cert/platform/openssl_handles.h"

#include <openssl/objects.h>

#include <climits>

namespace cert::platform {

namespace {

struct AttributeKey {
    int nid;
    const char* key;
};

// The short keys of the well-known attribute types; any other type is written as OID.<dotted>.
constexpr AttributeKey kAttributeKeys[] = {
    {NID_commonName, "CN"},
    {NID_surname, "SN"},
    {NID_serialNumber, "SERIALNUMBER"},
    {NID_countryName, "C"},
    {NID_localityName, "L"},
    {NID_stateOrProvinceName, "S"},
    {NID_streetAddress, "STREET"},
    {NID_organizationName, "O"},
    {NID_organizationalUnitName, "OU"},
    {NID_title, "T"},
    {NID_description, "Description"},
    {NID_postalCode, "PostalCode"},
    {NID_postOfficeBox, "POBox"},
    {NID_telephoneNumber, "Phone"},
    {NID_givenName, "G"},
    {NID_initials, "I"},
    {NID_dnQualifier, "dnQualifier"},
    {NID_pkcs9_emailAddress, "E"},
    {NID_domainComponent, "DC"},
};

QString attributeKey(const ASN1_OBJECT* type) {
    const int nid = OBJ_obj2nid(type);
    if (nid != NID_undef) {
        for (const AttributeKey& known : kAttributeKeys) {
            if (known.nid == nid)
                return QString::fromLatin1(known.key);
        }
    }
    return QStringLiteral("OID.") + dottedOid(type);
}

// A value of a type that is no character string is shown as '#' and the hexadecimal of its
// complete encoding.
QString encodedValue(const ASN1_STRING* value) {
    Asn1TypePtr element(ASN1_TYPE_new());
    if (!element || ASN1_TYPE_set1(element.get(), ASN1_STRING_type(value), value) != 1)
        return QStringLiteral("#");
    unsigned char* out = nullptr;
    const int length = i2d_ASN1_TYPE(element.get(), &out);
    OpenSslBuffer owned(out);
    if (length <= 0 || !out)
        return QStringLiteral("#");
    return QLatin1Char('#') +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), length).toHex())
               .toUpper();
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

// The value as written in the name string: character strings as text (quoted where needed),
// anything else in its '#' form, which is never quoted.
QString valueText(const ASN1_STRING* value) {
    if (!value)
        return {};
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    OpenSslBuffer owned(utf8);
    if (length < 0 || (length > 0 && !utf8)) {
        clearOpenSslErrors();
        return encodedValue(value);
    }
    return quotedIfNeeded(QString::fromUtf8(reinterpret_cast<const char*>(utf8), length));
}

}  // namespace

// Name ::= SEQUENCE OF RelativeDistinguishedName
// RelativeDistinguishedName ::= SET SIZE (1..MAX) OF AttributeTypeAndValue
// AttributeTypeAndValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY }
// Parsed by the library; the Name must span the whole array. The library keeps the attributes
// in encoded order and numbers the RDN each belongs to.
QString x500NameToString(const QByteArray& encodedName) {
    if (encodedName.isEmpty() || encodedName.size() > INT_MAX)
        return {};
    const auto* begin = reinterpret_cast<const unsigned char*>(encodedName.constData());
    const unsigned char* cursor = begin;
    X509NamePtr name(d2i_X509_NAME(nullptr, &cursor, int(encodedName.size())));
    if (!name || cursor != begin + encodedName.size()) {
        clearOpenSslErrors();
        return {};
    }

    QString text;
    int previousRdn = -1;
    const int count = X509_NAME_entry_count(name.get());
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name.get(), i);
        if (!entry)
            continue;
        const int rdn = X509_NAME_ENTRY_set(entry);
        if (!text.isEmpty())
            text += rdn == previousRdn ? QLatin1String(" + ") : QLatin1String(", ");
        previousRdn = rdn;
        text += attributeKey(X509_NAME_ENTRY_get_object(entry));
        text += QLatin1Char('=');
        text += valueText(X509_NAME_ENTRY_get_data(entry));
    }
    clearOpenSslErrors();
    return text;
}

}  // namespace cert::platform
