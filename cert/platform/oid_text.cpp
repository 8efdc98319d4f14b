/*
 * Converts OBJECT IDENTIFIER content octets to dotted text and back. Both directions work on
 * base-128 arcs, seven bits per octet with the high bit set on all but an arc's last octet, and on
 * a first arc that packs two components as 40 * x + y. Reading goes through BigArc, so arcs have
 * no size limit; writing holds each arc in 64 bits. Malformed input gives an empty result either
 * way.
 */
#include "cert/platform/oid_text.h"

#include <QVarLengthArray>

namespace cert::platform {

namespace {

// An arc of any size as decimal digits: base-10^9 limbs, least significant first. Arcs above
// 64 bits are legal and occur in UUID-based identifiers (2.25.<128-bit number>).
class BigArc {
public:
    // Multiplies the value by 128 and adds the new bits. A limb times 128 plus carry stays far
    // below 2^64. Zero shifted into an empty arc leaves it empty, so no limbs means zero.
    void shiftIn(quint8 sevenBits) {
        quint64 carry = sevenBits;
        for (quint32& limb : limbs_) {
            const quint64 value = quint64(limb) * 128 + carry;
            limb = quint32(value % kBase);
            carry = value / kBase;
        }
        while (carry) {
            limbs_.append(quint32(carry % kBase));
            carry /= kBase;
        }
    }
    // Subtracts a small number known not to exceed the value.
    void subtract(quint32 amount) {
        quint64 borrow = amount;
        for (quint32& limb : limbs_) {
            if (!borrow)
                break;
            if (limb >= borrow) {
                limb -= quint32(borrow);
                borrow = 0;
            } else {
                // Borrows from the next limb: 1000000000 - 80 turns limbs {0, 1} into {999999920,
                // 0}. The zero left on top is skipped by appendTo and below.
                limb = quint32(quint64(limb) + kBase - borrow);
                borrow = 1;
            }
        }
    }
    // True when the value is below the small number.
    bool below(quint32 amount) const {
        for (qsizetype i = 1; i < limbs_.size(); ++i) {
            if (limbs_[i])
                return false;
        }
        return limbs_.isEmpty() || limbs_[0] < amount;
    }
    void appendTo(QString* out) const {
        if (limbs_.isEmpty()) {
            out->append(QLatin1Char('0'));
            return;
        }
        qsizetype top = limbs_.size() - 1;
        while (top > 0 && limbs_[top] == 0)
            --top;
        out->append(QString::number(limbs_[top]));
        // Lower limbs are padded to nine digits: {5, 1} prints as 1000000005, not 15.
        for (qsizetype i = top - 1; i >= 0; --i)
            out->append(QStringLiteral("%1").arg(limbs_[i], 9, 10, QLatin1Char('0')));
    }

private:
    static constexpr quint64 kBase = 1000000000;
    QVarLengthArray<quint32, 4> limbs_;
};

}  // namespace

bool isValidOid(der::Input content) {
    if (content.empty() || (content[content.size - 1] & 0x80))
        return false;
    bool arcStart = true;
    for (qsizetype i = 0; i < content.size; ++i) {
        // A leading 0x80 only adds zero bits, so 80 01 would be a second spelling of 01. Inside an
        // arc 0x80 is a legal octet.
        if (arcStart && content[i] == 0x80)
            return false;
        arcStart = !(content[i] & 0x80);
    }
    return true;
}

// For example, 2A 86 48 gives 42, split into 1 and 2, then 6 * 128 + 72 = 840: "1.2.840". 88 37
// gives 1079, split into 2 and 999.
QString dottedOid(der::Input content) {
    if (!isValidOid(content))
        return {};
    QString text;
    text.reserve(int(content.size) * 3);
    BigArc arc;
    bool first = true;
    for (qsizetype i = 0; i < content.size; ++i) {
        arc.shiftIn(content[i] & 0x7F);
        if (content[i] & 0x80)
            continue;
        if (first) {
            // The first arc holds two components: 40 * x + y, with x at most 2.
            const quint32 x = arc.below(40) ? 0 : arc.below(80) ? 1 : 2;
            text.append(QString::number(x));
            text.append(QLatin1Char('.'));
            arc.subtract(40 * x);
            first = false;
        } else {
            text.append(QLatin1Char('.'));
        }
        arc.appendTo(&text);
        arc = BigArc();
    }
    return text;
}

QByteArray oidContent(const QString& dotted) {
    // Arcs as decimal digits between single dots, no leading zero; the first at most 2, the
    // second below 40 under 0 and 1.
    QVarLengthArray<quint64, 16> arcs;
    quint64 value = 0;
    qsizetype digits = 0;
    bool leadingZero = false;
    // Runs one step past the end so that the last arc is closed by the same branch as a dot.
    for (qsizetype i = 0; i <= dotted.size(); ++i) {
        if (i == dotted.size() || dotted.at(i) == QLatin1Char('.')) {
            if (digits == 0 || (leadingZero && digits > 1))
                return {};
            arcs.append(value);
            value = 0;
            digits = 0;
            continue;
        }
        const char16_t c = dotted.at(i).unicode();
        // The bound is tested before the digit is added, so value * 10 + 9 cannot overflow.
        if (c < '0' || c > '9' || value > (~quint64(0) - 9) / 10)
            return {};
        if (digits == 0)
            leadingZero = c == '0';
        value = value * 10 + (c - '0');
        ++digits;
    }
    // The size test comes first because the others index arcs 0 and 1. The last one keeps 40 * 2 +
    // y within 64 bits.
    if (arcs.size() < 2 || arcs.at(0) > 2 || (arcs.at(0) < 2 && arcs.at(1) > 39) ||
        arcs.at(1) > ~quint64(0) - 80)
        return {};
    QByteArray out;
    const auto put = [&out](quint64 arc) {
        // Ten groups of seven bits cover 64 bits. They are collected lowest first and written in
        // reverse: 1079 becomes 88 37. The do loop gives zero its one octet.
        char groups[10];
        int n = 0;
        do {
            groups[n++] = char(arc & 0x7F);
            arc >>= 7;
        } while (arc);
        while (n > 1)
            out.append(char(groups[--n] | 0x80));
        out.append(groups[0]);
    };
    put(arcs.at(0) * 40 + arcs.at(1));
    for (qsizetype i = 2; i < arcs.size(); ++i)
        put(arcs.at(i));
    return out;
}

}  // namespace cert::platform
