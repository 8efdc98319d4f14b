#pragma once

#include "cert/index_iterator.h"
#include "cert/packed_string_list.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace cert {

struct CertExtension {
    QString oid;  // dotted
    bool critical = false;

    friend bool operator==(const CertExtension& a, const CertExtension& b) {
        return a.oid == b.oid && a.critical == b.critical;
    }
    friend bool operator!=(const CertExtension& a, const CertExtension& b) { return !(a == b); }
};

// The extensions a certificate lists, kept packed: the OIDs' characters in one buffer and a
// flag octet each. A certificate may carry tens of thousands of extensions; as a list of records
// each would cost some ninety bytes, here it costs its characters and five. Reads like the
// QList it replaces; a value type with implicit sharing.
class ExtensionList {
public:
    using value_type = CertExtension;
    using const_iterator = IndexIterator<ExtensionList>;

    ExtensionList() = default;
    ExtensionList(std::initializer_list<CertExtension> extensions);

    qsizetype size() const { return oids_.size(); }
    bool isEmpty() const { return oids_.isEmpty(); }
    // An empty record when i is out of range.
    CertExtension at(qsizetype i) const;

    void append(const CertExtension& extension);
    ExtensionList& operator<<(const CertExtension& extension) {
        append(extension);
        return *this;
    }
    void clear();
    // Gives back the room that growing the buffers left unused.
    void squeeze();

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const ExtensionList& a, const ExtensionList& b) {
        return a.oids_ == b.oids_ && a.critical_ == b.critical_;
    }
    friend bool operator!=(const ExtensionList& a, const ExtensionList& b) { return !(a == b); }

private:
    PackedStringList oids_;
    QByteArray critical_;  // 1 for a critical extension, 0 otherwise, one octet each
};

}  // namespace cert
