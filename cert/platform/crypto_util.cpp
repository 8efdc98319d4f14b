#include "cert/platform/crypto_util.h"

#include "cert/platform/digests.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/secure_memory.h"

#include <array>
#include <climits>

namespace cert::platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr signed char kInvalid = -1;
constexpr signed char kPad = -2;

// Value of each byte in the alphabet; -1 for bytes outside it, -2 for '='.
constexpr std::array<signed char, 256> makeDecodeTable() {
    std::array<signed char, 256> table{};
    for (auto& entry : table)
        entry = kInvalid;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    table['='] = kPad;
    return table;
}

constexpr std::array<signed char, 256> kDecodeTable = makeDecodeTable();

}  // namespace

QByteArray sha1(const QByteArray& bytes) {
    return digestOf(Digest::Sha1, bytes.constData(), bytes.size());
}

QByteArray sha256(const QByteArray& bytes) {
    return digestOf(Digest::Sha256, bytes.constData(), bytes.size());
}

// Accepts exactly the canonical alphabet in groups of four, with one or two '=' only at the very
// end. Any other byte (white space included) makes the whole body invalid.
std::optional<QByteArray> decodeBase64(const QByteArray& body) {
    const qsizetype size = body.size();
    if (size == 0)
        return QByteArray();
    if (size % 4 != 0)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(body.constData());
    qsizetype padding = 0;
    if (in[size - 1] == '=')
        padding = in[size - 2] == '=' ? 2 : 1;

    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    qsizetype written = 0;
    for (qsizetype i = 0; i < size; i += 4) {
        const bool last = i + 4 == size;
        int values[4];
        for (int j = 0; j < 4; ++j) {
            const signed char v = kDecodeTable[in[i + j]];
            // Padding is only allowed in the trailing positions of the final group.
            if (v == kPad && last && j >= 4 - padding) {
                values[j] = 0;
                continue;
            }
            if (v < 0) {
                // The body may be a private key: leave no decoded part of it behind.
                wipe(out);
                return std::nullopt;
            }
            values[j] = v;
        }
        const quint32 group = quint32(values[0]) << 18 | quint32(values[1]) << 12 |
                              quint32(values[2]) << 6 | quint32(values[3]);
        const int produced = last ? 3 - int(padding) : 3;
        dst[written++] = static_cast<unsigned char>(group >> 16);
        if (produced > 1)
            dst[written++] = static_cast<unsigned char>(group >> 8);
        if (produced > 2)
            dst[written++] = static_cast<unsigned char>(group);
    }
    return out;
}

QByteArray pemBlock(const char* label, const QByteArray& der) {
    constexpr qsizetype kLineLength = 64;
    const QByteArray base64 = der.toBase64();
    QByteArray text;
    text.reserve(base64.size() + base64.size() / kLineLength + 64);
    text.append("-----BEGIN ").append(label).append("-----\n");
    for (qsizetype at = 0; at < base64.size(); at += kLineLength) {
        text.append(base64.constData() + at, qMin(kLineLength, base64.size() - at));
        text.append('\n');
    }
    text.append("-----END ").append(label).append("-----\n");
    return text;
}

QString certificatePemText(const QByteArray& der) {
    if (der.isEmpty())
        return {};
    return QString::fromLatin1(pemBlock("CERTIFICATE", der));
}

}  // namespace cert::platform
