/*
 * Lays strings end to end in one buffer and cuts them out again by their recorded end offsets.
 * Both constructors go through append, which alone decides between the narrow and the wide buffer;
 * reading and searching follow that choice.
 */
#include "cert/packed_string_list.h"

#include <algorithm>
#include <limits>

namespace cert {

PackedStringList::PackedStringList(std::initializer_list<QString> strings) {
    for (const QString& string : strings)
        append(string);
}

PackedStringList::PackedStringList(const QStringList& strings) {
    for (const QString& string : strings)
        append(string);
}

QString PackedStringList::at(qsizetype i) const {
    // Also serves last() on an empty list, which asks for index -1.
    if (i < 0 || i >= ends_.size())
        return {};
    // For "ab", "" and "cde" the ends are 2, 2 and 5, so index 1 has length 0 and index 2 starts
    // at 2 with length 3.
    const qsizetype begin = i == 0 ? 0 : ends_.at(i - 1);
    const qsizetype length = qsizetype(ends_.at(i)) - begin;
    if (wide_)
        return wideText_.mid(begin, length);
    return QString::fromLatin1(QByteArrayView(latin1Text_).sliced(begin, length));
}

bool PackedStringList::contains(const QString& string) const {
    for (qsizetype i = 0; i < size(); ++i) {
        if (at(i) == string)
            return true;
    }
    return false;
}

void PackedStringList::append(const QString& string) {
    // Strings never come near this: they are read from a file of at most a few megabytes.
    if (textSize() + string.size() > std::numeric_limits<qint32>::max())
        return;
    if (!wide_) {
        const bool latin1 = std::all_of(string.cbegin(), string.cend(),
                                        [](QChar c) { return c.unicode() < 0x100; });
        if (latin1) {
            latin1Text_.append(string.toLatin1());
        } else {
            // Latin-1 widens one byte to one UTF-16 unit, so the offsets already in ends_ stay
            // right.
            wide_ = true;
            wideText_ = QString::fromLatin1(latin1Text_);
            latin1Text_ = QByteArray();
        }
    }
    if (wide_)
        wideText_.append(string);
    // Must follow the text append, since the end is read from the buffer's new size; an empty
    // string repeats the previous end.
    ends_.append(quint32(textSize()));
}

void PackedStringList::squeeze() {
    latin1Text_.squeeze();
    wideText_.squeeze();
    ends_.squeeze();
}

QStringList PackedStringList::toStringList() const {
    return collectElements<QStringList>(*this);
}

bool operator==(const PackedStringList& a, const PackedStringList& b) {
    return sameElements(a, b);
}

bool operator==(const PackedStringList& a, const QStringList& b) {
    return sameElements(a, b);
}

char* toString(const PackedStringList& strings) {
    // QTest frees the text with delete[], which qstrdup allocates with.
    return qstrdup(strings.join(QLatin1String("; ")).toUtf8().constData());
}

}  // namespace cert
