/*
 * Keeps each name as a packed value plus an index into a short list of distinct kinds, and
 * rebuilds the pair on reading. Everything enters through append, which keeps values and kind
 * indices equally long, so one position addresses both.
 */
#include "cert/alt_name_list.h"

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
    // first() and last() on an empty list ask for 0 and -1, which get an empty kind here.
    if (i < 0 || i >= kindIndices_.size())
        return {};
    return kinds_.at(kindIndices_.at(i));
}

QString AltNameList::valueAt(qsizetype i) const {
    return values_.at(i);
}

void AltNameList::append(const QString& kind, const QString& value) {
    const qsizetype before = values_.size();
    values_.append(value);
    if (values_.size() == before)
        return;  // refused as too long; the kind is not recorded either
    // Appending kinds DNS, DNS, IP to an empty list leaves kinds_ as DNS, IP and kindIndices_ as
    // 0, 0, 1.
    qsizetype kindIndex = kinds_.indexOf(kind);
    if (kindIndex < 0) {
        kindIndex = kinds_.size();
        kinds_.append(kind);
    }
    kindIndices_.append(quint32(kindIndex));
}

// kinds_ is left out, as it grows per distinct kind, not per name.
void AltNameList::squeeze() {
    values_.squeeze();
    kindIndices_.squeeze();
}

QList<AltNameList::value_type> AltNameList::toList() const {
    return collectElements<QList<AltNameList::value_type>>(*this);
}

bool operator==(const AltNameList& a, const AltNameList& b) {
    return sameElements(a, b);
}

bool operator==(const AltNameList& a, const QList<AltNameList::value_type>& b) {
    return sameElements(a, b);
}

char* toString(const AltNameList& names) {
    QStringList parts;
    for (const auto& [kind, value] : names)
        parts << kind + QLatin1Char('=') + value;
    // QTest frees the text with delete[], which qstrdup allocates with.
    return qstrdup(parts.join(QLatin1String("; ")).toUtf8().constData());
}

}  // namespace cert
