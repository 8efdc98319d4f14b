/*
 * Takes certificates apart into their DER elements, lets callers swap or re-encode elements, and
 * signs the result again. A small reader finds element boundaries as offsets, and the pieces are
 * kept as whole encoded elements, so joining them unchanged gives back the same bytes. Replacing a
 * field runs through splitting, substitution and signing in that order. The signing step accepts
 * raw bytes, so it also works for a signed part that is not DER.
 */
#include "tests/support/odd_certificates.h"

#include "tests/support/der_writer.h"
#include "tests/support/fixtures_openssl.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace testsupport {

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "odd certificates: %s\n", what);
    std::abort();
}

// Offsets count from the start of the buffer, not from the element, so they are only meaningful
// with the buffer they were read from.
struct Tlv {
    quint8 tag = 0;
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;
};

// One element of well-formed DER written by the library; a fixture bug aborts.
Tlv readTlv(const QByteArray& der, qsizetype pos) {
    if (pos + 2 > der.size())
        fail("truncated element");
    Tlv tlv;
    tlv.tag = quint8(der[pos]);
    qsizetype length = quint8(der[pos + 1]);
    qsizetype header = 2;
    // In the long form the low seven bits count the length octets. For 30 82 01 0A the count is 2,
    // the length 0x010A = 266, and the content starts 4 octets after pos.
    if (length & 0x80) {
        const int count = int(length & 0x7F);
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | quint8(der[pos + 2 + i]);
        header += count;
    }
    tlv.contentStart = pos + header;
    tlv.contentEnd = tlv.contentStart + length;
    if (tlv.contentEnd > der.size())
        fail("element runs past its input");
    return tlv;
}

QList<QByteArray> children(const QByteArray& der, const Tlv& parent) {
    QList<QByteArray> out;
    for (qsizetype pos = parent.contentStart; pos < parent.contentEnd;) {
        const Tlv child = readTlv(der, pos);
        // Copied from pos, not from contentStart, so each child keeps its tag and length.
        out << der.mid(pos, child.contentEnd - pos);
        pos = child.contentEnd;
    }
    return out;
}

QByteArray longForm(quint8 tag, const QByteArray& content) {
    const qsizetype n = content.size();
    QByteArray out(1, char(tag));
    // Four length octets follow even for short content: five octets under tag 0x30 begin 30 84 00
    // 00 00 05.
    out += char(0x84);
    out += char(n >> 24);
    out += char(n >> 16);
    out += char(n >> 8);
    out += char(n);
    return out + content;
}

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

QList<QByteArray> tbsFields(const QByteArray& certificateDer) {
    const Tlv outer = readTlv(certificateDer, 0);
    const Tlv tbs = readTlv(certificateDer, outer.contentStart);
    QList<QByteArray> fields = children(certificateDer, tbs);
    // The TbsField values index this list, so a certificate lacking the version or extensions
    // would shift or lose positions.
    if (fields.size() != 8)
        fail("expected a v3 certificate with extensions");
    return fields;
}

QByteArray signedCertificate(const QList<QByteArray>& fields, const TestKey& signer) {
    QByteArray content;
    for (const QByteArray& field : fields)
        content += field;
    // The outer algorithm is copied from the inner field, so the two agree even after a caller has
    // replaced that field.
    return signedOver(derw::tlv(0x30, content), fields.at(kTbsSignature), signer);
}

QByteArray signedOver(const QByteArray& tbs, const QByteArray& signatureAlgorithm,
                      const TestKey& signer) {
    using namespace derw;
    EVP_PKEY* key = rawKey(signer);
    // Ed25519 hashes inside the signature scheme, so OpenSSL requires a null digest and the
    // one-shot EVP_DigestSign.
    const bool pure = signer.kind() == KeyKind::Ed25519;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    size_t length = 0;
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, pure ? nullptr : EVP_sha256(), nullptr, key) !=
            1 ||
        EVP_DigestSign(context.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(tbs.constData()),
                       size_t(tbs.size())) != 1)
        fail("signing");
    // The first call reported an upper bound. An ECDSA signature is often shorter, so the buffer
    // is cut to the real length after signing.
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(tbs.constData()),
                       size_t(tbs.size())) != 1)
        fail("signing");
    signature.truncate(qsizetype(length));
    // The zero octet in front of the signature is the BIT STRING's count of unused bits.
    return tlv(0x30, tbs + signatureAlgorithm + tlv(0x03, QByteArray(1, '\0') + signature));
}

QByteArray withTbsField(const QByteArray& certificateDer, int field, const QByteArray& element,
                        const TestKey& signer) {
    QList<QByteArray> fields = tbsFields(certificateDer);
    fields[field] = element;
    return signedCertificate(fields, signer);
}

QByteArray nameWithValues(const QList<std::pair<QString, QByteArray>>& attributes) {
    using namespace derw;
    QByteArray rdns;
    for (const auto& [type, value] : attributes)
        rdns += tlv(0x31, sequence({oid(type), value}));
    return tlv(0x30, rdns);
}

QByteArray withLongFormLengths(const QByteArray& element) {
    const Tlv tlv = readTlv(element, 0);
    if (tlv.contentEnd != element.size())
        fail("trailing bytes");
    // Bit 0x20 marks a constructed element. An OCTET STRING is primitive here, so DER wrapped
    // inside one, such as an extension value, keeps its short lengths.
    if (!(tlv.tag & 0x20))
        return longForm(tlv.tag, element.mid(tlv.contentStart));
    // Children are rewritten first, because their longer headers change the length the parent has
    // to state.
    QByteArray content;
    for (const QByteArray& child : children(element, tlv))
        content += withLongFormLengths(child);
    return longForm(tlv.tag, content);
}

QByteArray validityOf(const QByteArray& notBefore, const QByteArray& notAfter) {
    return derw::tlv(0x30, notBefore + notAfter);
}

}  // namespace testsupport
