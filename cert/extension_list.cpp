/*
 * Keeps two parallel buffers, OID texts and flag octets, in which the same position belongs to the
 * same extension; append and clear must therefore change both, and at joins them into a record.
 */
#include "cert/extension_list.h"

namespace cert {

ExtensionList::ExtensionList(std::initializer_list<CertExtension> extensions) {
    for (const CertExtension& extension : extensions)
        append(extension);
}

CertExtension ExtensionList::at(qsizetype i) const {
    if (i < 0 || i >= size())
        return {};
    return {oids_.at(i), critical_.at(i) != 0};
}

void ExtensionList::append(const CertExtension& extension) {
    oids_.append(extension.oid);
    critical_.append(char(extension.critical ? 1 : 0));
}

void ExtensionList::clear() {
    oids_ = PackedStringList();
    critical_.clear();
}

void ExtensionList::squeeze() {
    oids_.squeeze();
    critical_.squeeze();
}

}  // namespace cert
