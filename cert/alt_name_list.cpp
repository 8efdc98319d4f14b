#include "cert/alt_name_list.h"

#include <QByteArray>

#include <algorithm>
#include <limits>

namespace cert {

AltNameList::AltNameList(std::initializer_list<value_type> names) {
    for (const value_type& name : names)
        append(name);
}

AltNameList::AltNameList(const QList<value_type>& names) {
    for (const value_type& name : names)
        append(name);
}

QString AltNameList::kindAt(qsizetype i) const {
    if (i < 0 || i >= records_.size())
        return {};
    return kinds_.at(records_.at(i).kind);
}

QString AltNameList::valueAt(qsizetype i) const {
    if (i < 0 || i >= records_.size())
        return {};
    const qsizetype begin = i == 0 ? 0 : records_.at(i - 1).end;
    const qsizetype length = qsizetype(records_.at(i).end) - begin;
    if (wide_)
        return wideText_.mid(begin, length);
    return QString::fromLatin1(QByteArrayView(latin1Text_).sliced(begin, length));
}

void AltNameList::append(const QString& kind, const QString& value) {
    // Values never come near this: they are read from a file of at most a few megabytes.
    if (textSize() + value.size() > std::numeric_limits<qint32>::max())
        return;
    qsizetype kindIndex = kinds_.indexOf(kind);
    if (kindIndex < 0) {
        kindIndex = kinds_.size();
        kinds_.append(kind);
    }
    if (!wide_) {
        const bool latin1 =
            std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() < 0x100; });
        if (latin1) {
            latin1Text_.append(value.toLatin1());
        } else {
            wide_ = true;
            wideText_ = QString::fromLatin1(latin1Text_);
            latin1Text_ = QByteArray();
        }
    }
    if (wide_)
        wideText_.append(value);
    records_.append(Record{quint32(textSize()), quint32(kindIndex)});
}

void AltNameList::squeeze() {
    latin1Text_.squeeze();
    wideText_.squeeze();
    records_.squeeze();
}

QList<AltNameList::value_type> AltNameList::toList() const {
    QList<value_type> out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(at(i));
    return out;
}

bool operator==(const AltNameList& a, const AltNameList& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i))
            return false;
    }
    return true;
}

bool operator==(const AltNameList& a, const QList<AltNameList::value_type>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i))
            return false;
    }
    return true;
}

char* toString(const AltNameList& names) {
    QStringList parts;
    for (const auto& [kind, value] : names)
        parts << kind + QLatin1Char('=') + value;
    // QTest frees the text with delete[], which qstrdup allocates with.
    return qstrdup(parts.join(QLatin1String("; ")).toUtf8().constData());
}

}  // namespace cert
