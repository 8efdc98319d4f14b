/*
 * Parses a DER certificate with OpenSSL and turns its fields into display strings that another
 * decoder's output can be compared with. referenceDecode owns the parsed X509 and lends it to
 * small helpers, most of which return one string, while keyOf and extensionsOf write straight into
 * the result. Failure is local: a field that cannot be read stays empty, and nullopt is kept for
 * input that is not one whole certificate. The PEM function stands apart and hands back DER, which
 * can then be fed to referenceDecode.
 */
#include "tests/support/reference_decoder.h"

#include <QStringDecoder>
#include <QTimeZone>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace testsupport {

namespace {

// The free function is a template argument, not a stored pointer, so the deleter has no state.
// unique_ptr does not call it for null, so a failed OpenSSL call can be wrapped directly.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;
using BasicConstraintsPtr =
    std::unique_ptr<BASIC_CONSTRAINTS, Deleter<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>>;
using InfoAccessPtr = std::unique_ptr<AUTHORITY_INFO_ACCESS,
                                      Deleter<AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free>>;
using KeyUsagePtr =
    std::unique_ptr<ASN1_BIT_STRING, Deleter<ASN1_BIT_STRING, ASN1_BIT_STRING_free>>;
using ExtKeyUsagePtr =
    std::unique_ptr<EXTENDED_KEY_USAGE, Deleter<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>>;
using AuthorityKeyIdPtr =
    std::unique_ptr<AUTHORITY_KEYID, Deleter<AUTHORITY_KEYID, AUTHORITY_KEYID_free>>;
using OctetStringPtr =
    std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>;

// Decodes the extension into a new structure that the returned pointer owns. Null means absent,
// repeated or malformed, and callers cannot tell which. The cast is unchecked, so Ptr must be the
// type OpenSSL decodes this nid to.
template <typename Ptr>
Ptr extension(X509* cert, int nid) {
    return Ptr(static_cast<typename Ptr::pointer>(X509_get_ext_d2i(cert, nid, nullptr, nullptr)));
}

// Copies the content bytes, so the result may outlive the certificate. The explicit length keeps
// embedded zero bytes, and null gives an empty array.
QByteArray bytesOf(const ASN1_STRING* s) {
    if (!s)
        return {};
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                      ASN1_STRING_length(s));
}

// The bytes 0A FF give "0A:FF" when separated and "0AFF" when not; upper-casing leaves the colons
// alone.
QString hexOf(const QByteArray& bytes, bool separated) {
    return QString::fromLatin1(separated ? bytes.toHex(':') : bytes.toHex()).toUpper();
}

QString dottedOf(const ASN1_OBJECT* object) {
    char buffer[256] = {};
    // The last argument asks for digits even where the library knows a name. The return value is
    // the full length needed, so a result of 256 or more means the text was cut, and an empty
    // string is returned instead of a partial OID.
    const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return n > 0 && n < int(sizeof buffer) ? QString::fromLatin1(buffer) : QString();
}

QString dottedOfNid(int nid) {
    return dottedOf(OBJ_nid2obj(nid));
}

QDateTime timeOf(const ASN1_TIME* t) {
    std::tm tm{};
    // The null test has to come first, because ASN1_TIME_to_tm fills in the current time when
    // given null.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    // tm_year counts from 1900 and tm_mon from 0, so January 2025 arrives as 125 and 0. The
    // conversion already yields GMT for both UTCTime and GeneralizedTime.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), QTimeZone::utc());
}

// BIGNUM keeps the sign apart from the magnitude, so a serial of -1 shows as "-01". The zero byte
// that DER puts before a high first bit is gone: 00 8F shows as "8F".
QString serialOf(X509* cert) {
    BnPtr bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
    if (!bn)
        return {};
    QByteArray magnitude(BN_num_bytes(bn.get()), '\0');
    BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(magnitude.data()));
    // Zero takes no bytes in a BIGNUM, so without this a serial of 0 would show as an empty string
    // instead of "00".
    if (magnitude.isEmpty())
        magnitude = QByteArray(1, '\0');
    return (BN_is_negative(bn.get()) ? QStringLiteral("-") : QString()) + hexOf(magnitude, false);
}

// Hashes the DER of the whole certificate, signature included. A failed digest gives an empty
// string.
QString fingerprintOf(X509* cert, const EVP_MD* md) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, md, digest, &length) != 1)
        return {};
    return hexOf(QByteArray(reinterpret_cast<const char*>(digest), int(length)), true);
}

// An empty result tells signatureDigestOf to fall back to the OID, so adding a case here changes
// how RSA and ECDSA signatures with that digest are shown.
QString digestName(int nid) {
    switch (nid) {
        case NID_md2:
            return QStringLiteral("MD2");
        case NID_md5:
            return QStringLiteral("MD5");
        case NID_sha1:
            return QStringLiteral("SHA-1");
        case NID_sha256:
            return QStringLiteral("SHA-256");
        case NID_sha384:
            return QStringLiteral("SHA-384");
        case NID_sha512:
            return QStringLiteral("SHA-512");
        default:
            return {};
    }
}

// Only the RSA PKCS#1 v1.5, ECDSA and Ed25519 signatures have short names; every other
// algorithm (RSA-PSS, DSA, SHA-224 ...) shows as its OID.
QString signatureDigestOf(X509* cert) {
    // The algorithm and its object are borrowed from cert and must not be freed.
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, cert);
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    const int nid = OBJ_obj2nid(object);
    int digestNid = NID_undef;
    int keyNid = NID_undef;
    // Ed25519 has no separate digest to look up, so it is named before the table is asked.
    if (nid == NID_ED25519)
        return QStringLiteral("Ed25519");
    // The table splits sha256WithRSAEncryption into SHA-256 and rsaEncryption, which gives
    // "SHA-256". The key test is what sends DSA with SHA-256 to its OID although the digest has a
    // name; RSA with SHA-224 passes the key test but gets no name from digestName.
    if (OBJ_find_sigid_algs(nid, &digestNid, &keyNid) &&
        (keyNid == NID_rsaEncryption || keyNid == NID_X9_62_id_ecPublicKey)) {
        const QString name = digestName(digestNid);
        if (!name.isEmpty())
            return name;
    }
    return dottedOf(object);
}

// Reads the algorithm OID apart from the key itself, because the library gives no key object when
// it cannot decode one. Such a certificate still gets its OID as keyAlgorithm, with keyBits left
// at 0 and curve empty.
void keyOf(X509* cert, ReferenceFields* out) {
    X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(cert);
    ASN1_OBJECT* algorithm = nullptr;
    X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, publicKey);
    EVP_PKEY* key = X509_get0_pubkey(cert);
    // NID_undef stands in for a missing key and lands in the default branch, as does a key type
    // without a name here.
    switch (key ? EVP_PKEY_get_base_id(key) : NID_undef) {
        case EVP_PKEY_RSA:
            out->keyAlgorithm = QStringLiteral("RSA");
            break;
        case EVP_PKEY_EC:
            out->keyAlgorithm = QStringLiteral("EC");
            break;
        case EVP_PKEY_DSA:
            out->keyAlgorithm = QStringLiteral("DSA");
            break;
        case EVP_PKEY_ED25519:
            out->keyAlgorithm = QStringLiteral("Ed25519");
            break;
        default:
            out->keyAlgorithm = dottedOf(algorithm);
            break;
    }
    if (!key)
        return;
    out->keyBits = EVP_PKEY_get_bits(key);
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)
        return;
    char group[80] = {};
    size_t length = 0;
    // When the library has no group name to give, curve stays empty although the key is EC.
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1)
        return;
    // The library's group name is turned into a NID first, so "prime256v1" comes out as "P-256". A
    // group without a case here shows as its dotted OID.
    switch (const int nid = OBJ_txt2nid(group)) {
        case NID_X9_62_prime256v1:
            out->curve = QStringLiteral("P-256");
            break;
        case NID_secp384r1:
            out->curve = QStringLiteral("P-384");
            break;
        case NID_secp521r1:
            out->curve = QStringLiteral("P-521");
            break;
        case NID_secp256k1:
            out->curve = QStringLiteral("secp256k1");
            break;
        case NID_X9_62_prime192v1:
            out->curve = QStringLiteral("P-192");
            break;
        default:
            out->curve = dottedOfNid(nid);
            break;
    }
}

// Returns the kind and the text of one alternative name. Nullopt makes extensionsOf leave the
// entry out, which happens for directory names, registered IDs and addresses of an odd length.
std::optional<std::pair<QString, QString>> generalNameOf(const GENERAL_NAME* name) {
    int type = 0;
    void* value = GENERAL_NAME_get0_value(name, &type);
    // What value points to depends on type, so this cast is right only for the kinds stored as
    // strings. It is a lambda so that it runs inside those cases and not before the switch.
    const auto text = [&] {
        return QString::fromLatin1(bytesOf(static_cast<const ASN1_STRING*>(value)));
    };
    switch (type) {
        case GEN_EMAIL:
            return std::pair{QStringLiteral("Email"), text()};
        case GEN_DNS:
            return std::pair{QStringLiteral("DNS"), text()};
        case GEN_URI:
            return std::pair{QStringLiteral("URI"), text()};
        // The content is not decoded, but the placeholder keeps the entry's place in the list.
        case GEN_OTHERNAME:
            return std::pair{QStringLiteral("Other"), QStringLiteral("(unsupported)")};
        case GEN_IPADD: {
            const QByteArray address = bytesOf(static_cast<const ASN1_STRING*>(value));
            QStringList parts;
            if (address.size() == 4) {
                // Plain char may be signed, so without the cast to quint8 the octet C0 could print
                // as -64 instead of 192.
                for (char octet : address)
                    parts << QString::number(quint8(octet));
                return std::pair{QStringLiteral("IP"), parts.join(QLatin1Char('.'))};
            }
            // IPv6 is written as eight full groups in lower case with no "::" shortening, so the
            // loopback address ends in ":0000:0001".
            if (address.size() == 16) {
                for (int i = 0; i < 16; i += 2)
                    parts << QString::fromLatin1(address.mid(i, 2).toHex());
                return std::pair{QStringLiteral("IP"), parts.join(QLatin1Char(':'))};
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

QString extKeyUsageNameOf(const ASN1_OBJECT* object) {
    switch (OBJ_obj2nid(object)) {
        case NID_server_auth:
            return QStringLiteral("serverAuth");
        case NID_client_auth:
            return QStringLiteral("clientAuth");
        case NID_code_sign:
            return QStringLiteral("codeSigning");
        case NID_email_protect:
            return QStringLiteral("emailProtection");
        case NID_time_stamp:
            return QStringLiteral("timeStamping");
        case NID_OCSP_sign:
            return QStringLiteral("OCSPSigning");
        case NID_anyExtendedKeyUsage:
            return QStringLiteral("anyExtendedKeyUsage");
        default:
            return dottedOf(object);
    }
}

// RFC 2253 order puts the last encoded name part first, the reverse of x500NameOf, so the two
// strings are not comparable. The data pointer belongs to the BIO, and the QString copies it
// before the BIO is freed.
QString subjectOf(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, qsizetype(length));
}

// ---- Names in the X.500 string form, from the library's own name entries ----

QString attributeKeyOf(const ASN1_OBJECT* type) {
    // These labels differ in places from OpenSSL's short names, such as S for ST and E for
    // emailAddress, so OBJ_nid2sn could not replace the table.
    static const std::pair<int, const char*> kKeys[] = {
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
    const int nid = OBJ_obj2nid(type);
    for (const auto& [known, key] : kKeys) {
        // An OID the library does not know resolves to NID_undef, which must reach the "OID." form
        // below and not match a row.
        if (nid != NID_undef && nid == known)
            return QString::fromLatin1(key);
    }
    return QStringLiteral("OID.") + dottedOf(type);
}

// The text Acme, Inc. becomes "Acme, Inc." in quotes, and a quote inside the value is doubled.
// Spaces, tabs and an apostrophe matter only at the edges tested here, while the characters in the
// loop force quotes anywhere. An empty value is returned bare, and testing for it first keeps
// front() and back() valid.
QString quotedValue(const QString& value) {
    bool quote = !value.isEmpty() &&
                 (value.front() == QLatin1Char(' ') || value.front() == QLatin1Char('\t') ||
                  value.back() == QLatin1Char(' ') || value.back() == QLatin1Char('\t') ||
                  value.front() == QLatin1Char('\''));
    for (const QChar c : value)
        quote = quote || QStringLiteral(",+=\"\\<>#;\n\r").contains(c);
    if (!quote)
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Character strings as text by their type; a TeletexString as UTF-8 when it is valid UTF-8,
// else Latin-1; anything else as '#' and the hexadecimal of its encoding.
QString valueOf(const ASN1_STRING* value) {
    const QByteArray bytes = bytesOf(value);
    switch (ASN1_STRING_type(value)) {
        case V_ASN1_UTF8STRING:
            return quotedValue(QString::fromUtf8(bytes));
        case V_ASN1_T61STRING: {
            // Stateless makes a sequence cut off at the end count as an error instead of being
            // held for more input. Decoding happens on the conversion to QString, so hasError
            // means something only after that line. A lone byte E9 fails here and is read as
            // Latin-1 "é".
            QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString utf8 = strict(bytes);
            return quotedValue(strict.hasError() ? QString::fromLatin1(bytes) : utf8);
        }
        case V_ASN1_NUMERICSTRING:
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_IA5STRING:
        case V_ASN1_VISIBLESTRING:
            return quotedValue(QString::fromLatin1(bytes));
        case V_ASN1_BMPSTRING:
        case V_ASN1_UNIVERSALSTRING: {
            unsigned char* utf8 = nullptr;
            // Both types use wide characters, which the library converts to UTF-8 in a buffer it
            // allocates. A negative length means failure, and the value then takes the hexadecimal
            // form.
            const int length = ASN1_STRING_to_UTF8(&utf8, value);
            if (length >= 0) {
                const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
                OPENSSL_free(utf8);
                return quotedValue(text);
            }
            break;
        }
        default:
            break;
    }
    // Drops whatever a failed conversion queued, so that it does not turn up as the error of a
    // later OpenSSL call.
    ERR_clear_error();
    ASN1_TYPE* element = ASN1_TYPE_new();
    // Wrapping the value with its own type makes the encoder write the original tag: a BIT STRING
    // encoded as 03 02 00 41 gives "#03020041". set1 copies the value, so freeing the wrapper
    // leaves the certificate's name intact.
    ASN1_TYPE_set1(element, ASN1_STRING_type(value), value);
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_TYPE(element, &der);
    // A failed encode returns a negative length, which is clamped to give an empty array and so a
    // bare "#".
    const QByteArray encoded(reinterpret_cast<const char*>(der), qMax(length, 0));
    OPENSSL_free(der);
    ASN1_TYPE_free(element);
    return QLatin1Char('#') + hexOf(encoded, false);
}

// Entries keep their encoded order. Neighbours with the same set number belong to one relative
// name and are joined by " + ", others by ", ": a set of CN=a and OU=b followed by O=c gives "CN=a
// + OU=b, O=c".
QString x500NameOf(const X509_NAME* name) {
    QString text;
    int previousSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(entry);
        if (i > 0)
            text += set == previousSet ? QLatin1String(" + ") : QLatin1String(", ");
        previousSet = set;
        text += attributeKeyOf(X509_NAME_ENTRY_get_object(entry)) + QLatin1Char('=') +
                valueOf(X509_NAME_ENTRY_get_data(entry));
    }
    return text;
}

// Each extension is decoded on its own, so a malformed one leaves its own field empty and does not
// disturb the rest.
void extensionsOf(X509* cert, ReferenceFields* out) {
    // The library's cached key id vanishes when any other extension is malformed; decode ours.
    if (auto id = extension<OctetStringPtr>(cert, NID_subject_key_identifier))
        out->subjectKeyId = hexOf(bytesOf(id.get()), false);
    // The key identifier is optional in this extension, which may name the issuer and serial
    // instead, so keyid is tested as well.
    if (auto aki = extension<AuthorityKeyIdPtr>(cert, NID_authority_key_identifier);
        aki && aki->keyid)
        out->authorityKeyId = hexOf(bytesOf(aki->keyid), false);

    if (auto names = extension<GeneralNamesPtr>(cert, NID_subject_alt_name)) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i)
            if (auto entry = generalNameOf(sk_GENERAL_NAME_value(names.get(), i)))
                out->subjectAltNames << *entry;
    }

    static const char* const kKeyUsageNames[] = {
        "digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment", "keyAgreement",
        "keyCertSign",      "cRLSign",        "encipherOnly",    "decipherOnly"};
    // Tests for presence, not for a successful decode: a malformed key usage gives true with an
    // empty keyUsage list. The -1 starts the search at the first extension.
    out->hasKeyUsage = X509_get_ext_by_NID(cert, NID_key_usage, -1) >= 0;
    if (auto bits = extension<KeyUsagePtr>(cert, NID_key_usage)) {
        // Bit 0 is the highest bit of the first byte, so a usage byte of 06 sets bits 5 and 6,
        // keyCertSign and cRLSign. Bits beyond the encoded length read as unset. The bound must
        // match the size of the name table.
        for (int i = 0; i < 9; ++i)
            if (ASN1_BIT_STRING_get_bit(bits.get(), i))
                out->keyUsage << QString::fromLatin1(kKeyUsageNames[i]);
    }

    out->hasExtKeyUsage = X509_get_ext_by_NID(cert, NID_ext_key_usage, -1) >= 0;
    if (auto usages = extension<ExtKeyUsagePtr>(cert, NID_ext_key_usage)) {
        for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i)
            out->extKeyUsage << extKeyUsageNameOf(sk_ASN1_OBJECT_value(usages.get(), i));
    }

    if (auto constraints = extension<BasicConstraintsPtr>(cert, NID_basic_constraints)) {
        out->basicConstraints << (constraints->ca ? QStringLiteral("CA:TRUE")
                                                  : QStringLiteral("CA:FALSE"));
        // pathlen is null when the certificate sets no limit, and a negative result, which also
        // reports a value that does not fit, is left out. A limit of 0 is kept and shows as
        // "pathlen:0".
        if (constraints->pathlen && ASN1_INTEGER_get(constraints->pathlen) >= 0)
            out->basicConstraints
                << QStringLiteral("pathlen:%1").arg(ASN1_INTEGER_get(constraints->pathlen));
    }

    if (auto access = extension<InfoAccessPtr>(cert, NID_info_access)) {
        for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(access.get()); ++i) {
            const ACCESS_DESCRIPTION* entry = sk_ACCESS_DESCRIPTION_value(access.get(), i);
            const int method = OBJ_obj2nid(entry->method);
            // The location is a union, so its type must be known to be a URI before that member is
            // read. Other access methods and location kinds are skipped.
            if ((method == NID_ad_OCSP || method == NID_ad_ca_issuers) &&
                entry->location->type == GEN_URI)
                out->aiaUrls << QString::fromLatin1(
                    bytesOf(entry->location->d.uniformResourceIdentifier));
        }
    }

    // Lists what the certificate carries in its own order, including extensions that failed to
    // decode or are not decoded above.
    for (int i = 0; i < X509_get_ext_count(cert); ++i) {
        X509_EXTENSION* ext = X509_get_ext(cert, i);
        out->extensions << ReferenceExtension{dottedOf(X509_EXTENSION_get_object(ext)),
                                              X509_EXTENSION_get_critical(ext) > 0};
    }
}

}  // namespace

std::optional<ReferenceFields> referenceDecode(const QByteArray& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    const unsigned char* end = p + der.size();
    X509Ptr cert(d2i_X509(nullptr, &p, long(der.size())));
    // d2i_X509 moves p past the bytes it used, so p falls short of end when anything follows the
    // certificate.
    if (!cert || p != end)
        return std::nullopt;

    ReferenceFields out;
    out.subject = subjectOf(cert.get());
    out.x500Subject = x500NameOf(X509_get_subject_name(cert.get()));
    out.x500Issuer = x500NameOf(X509_get_issuer_name(cert.get()));
    out.serial = serialOf(cert.get());
    out.sha1 = fingerprintOf(cert.get(), EVP_sha1());
    out.sha256 = fingerprintOf(cert.get(), EVP_sha256());
    out.notBefore = timeOf(X509_get0_notBefore(cert.get()));
    out.notAfter = timeOf(X509_get0_notAfter(cert.get()));
    out.signatureDigest = signatureDigestOf(cert.get());
    keyOf(cert.get(), &out);
    extensionsOf(cert.get(), &out);
    return out;
}

// The BIO reads straight from pem's buffer without copying it, so pem must stay alive and
// unchanged until the loop ends.
QList<QByteArray> referencePemCertificates(const QByteArray& pem) {
    QList<QByteArray> out;
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    // The reader passes over text and blocks of other types between certificates. The loop stops
    // at the first null, which comes at the end of the input and also for a certificate block that
    // cannot be decoded.
    while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
        // A null der makes i2d_X509 allocate the buffer, which is copied into the list and then
        // released with OPENSSL_free.
        unsigned char* der = nullptr;
        const int length = i2d_X509(cert.get(), &der);
        if (length > 0)
            out << QByteArray(reinterpret_cast<const char*>(der), length);
        OPENSSL_free(der);
    }
    return out;
}

}  // namespace testsupport
