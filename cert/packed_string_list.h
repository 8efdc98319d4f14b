#pragma once

#include "cert/index_iterator.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace cert {

// A list of strings kept packed: one text buffer and the end offset of each string. A decoded
// extension can list thousands of entries and a file can carry a thousand such certificates; as
// a QStringList each entry would cost some seventy bytes, here it costs its characters and four.
// The buffer holds one byte a character while every string is Latin-1 (as the values read from
// certificates are) and switches to UTF-16 for good at the first that is not. Reads like the
// QStringList it replaces and converts to and from one; a value type with implicit sharing.
class PackedStringList {
public:
    using value_type = QString;

    using const_iterator = IndexIterator<PackedStringList>;

    PackedStringList() = default;
    PackedStringList(std::initializer_list<QString> strings);
    PackedStringList(const QStringList& strings);  // NOLINT: converts like the list it replaces

    qsizetype size() const { return ends_.size(); }
    bool isEmpty() const { return ends_.isEmpty(); }
    // An empty string when i is out of range.
    QString at(qsizetype i) const;
    QString first() const { return at(0); }
    QString last() const { return at(size() - 1); }
    bool contains(const QString& string) const;
    QString join(const QString& separator) const { return toStringList().join(separator); }
    QString join(QChar separator) const { return toStringList().join(separator); }

    void append(const QString& string);
    PackedStringList& operator<<(const QString& string) {
        append(string);
        return *this;
    }
    // Gives back the room that growing the buffers left unused.
    void squeeze();

    QStringList toStringList() const;
    operator QStringList() const { return toStringList(); }  // NOLINT

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    friend bool operator==(const PackedStringList& a, const PackedStringList& b);
    friend bool operator!=(const PackedStringList& a, const PackedStringList& b) {
        return !(a == b);
    }
    friend bool operator==(const PackedStringList& a, const QStringList& b);
    friend bool operator==(const QStringList& a, const PackedStringList& b) { return b == a; }

private:
    qsizetype textSize() const { return wide_ ? wideText_.size() : latin1Text_.size(); }
    QByteArray latin1Text_;
    QString wideText_;
    QList<quint32> ends_;  // where each string ends; it starts where the previous one ends
    bool wide_ = false;
};

// For test failure messages.
char* toString(const PackedStringList& strings);

}  // namespace cert
