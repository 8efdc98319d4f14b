#pragma once

#include "cert/index_iterator.h"
#include "cert/packed_string_list.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

namespace cert {

// The subject alternative names of one certificate: (kind, value) pairs in encoded order. A list
// of string pairs costs about a hundred bytes a name, and one file can carry a million names, so
// the values are kept packed (PackedStringList) with a small kind index per name; pairs are made
// when they are read. A value type with implicit sharing, like the Qt containers it replaces.
class AltNameList {
public:
    using value_type = std::pair<QString, QString>;

    using const_iterator = IndexIterator<AltNameList>;

    AltNameList() = default;
    AltNameList(std::initializer_list<value_type> names);
    AltNameList(const QList<value_type>& names);  // NOLINT: converts like the list it replaces

    qsizetype size() const { return kindIndices_.size(); }
    bool isEmpty() const { return kindIndices_.isEmpty(); }
    QString kindAt(qsizetype i) const;
    QString valueAt(qsizetype i) const;
    value_type at(qsizetype i) const { return {kindAt(i), valueAt(i)}; }
    value_type first() const { return at(0); }
    value_type last() const { return at(size() - 1); }

    void append(const QString& kind, const QString& value);
    void append(const value_type& name) { append(name.first, name.second); }
    AltNameList& operator<<(const value_type& name) {
        append(name);
        return *this;
    }
    // Gives back the room that growing the buffers left unused.
    void squeeze();

    QList<value_type> toList() const;
    operator QList<value_type>() const { return toList(); }  // NOLINT

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    friend bool operator==(const AltNameList& a, const AltNameList& b);
    friend bool operator!=(const AltNameList& a, const AltNameList& b) { return !(a == b); }
    friend bool operator==(const AltNameList& a, const QList<value_type>& b);
    friend bool operator==(const QList<value_type>& a, const AltNameList& b) { return b == a; }

private:
    PackedStringList values_;
    QList<quint32> kindIndices_;  // one per name, into kinds_
    QStringList kinds_;           // the distinct kinds, a handful at most
};

// For test failure messages.
char* toString(const AltNameList& names);

}  // namespace cert
