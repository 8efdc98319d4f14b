#include "cert/platform/oid_text.h"

#include <QStringList>
#include <QVarLengthArray>

namespace cert::platform {

namespace {

// An arc of any size as decimal digits: base-10^9 limbs, least significant first. Arcs above
// 64 bits are legal and occur in UUID-based identifiers (2.25.<128-bit number>).
class BigArc {
public:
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
        if (arcStart && content[i] == 0x80)
            return false;
        arcStart = !(content[i] & 0x80);
    }
    return true;
}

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
    const QStringList arcs = dotted.split(QLatin1Char('.'));
    if (arcs.size() < 2)
        return {};
    QList<quint64> values;
    for (const QString& arc : arcs) {
        bool ok = false;
        const quint64 value = arc.toULongLong(&ok);
        // Digits only: toULongLong would take a sign or blanks.
        if (!ok || arc.isEmpty() || arc.front() == QLatin1Char('+') ||
            arc.front() == QLatin1Char(' ') || (arc.size() > 1 && arc.front() == QLatin1Char('0')))
            return {};
        values.append(value);
    }
    if (values.at(0) > 2 || (values.at(0) < 2 && values.at(1) > 39) ||
        values.at(1) > ~quint64(0) - 80)
        return {};
    QByteArray out;
    const auto put = [&out](quint64 value) {
        char groups[10];
        int n = 0;
        do {
            groups[n++] = char(value & 0x7F);
            value >>= 7;
        } while (value);
        while (n > 1)
            out.append(char(groups[--n] | 0x80));
        out.append(groups[0]);
    };
    put(values.at(0) * 40 + values.at(1));
    for (qsizetype i = 2; i < values.size(); ++i)
        put(values.at(i));
    return out;
}

}  // namespace cert::platform
