/*
 * Walks an encoded Name from the outside in, with one parser per nesting level, and hands each
 * attribute to the visitor once its type and value have been checked.
 */
#include "cert/platform/name_reader.h"

#include "cert/platform/oid_text.h"

namespace cert::platform {

bool parseName(der::Input name, NameVisitor visit, void* context, int* rdnCount) {
    der::Parser outer(name);
    der::Element sequence;
    if (!outer.read(der::kSequence, &sequence) || !outer.atEnd())
        return false;
    der::Parser rdns(sequence.content);
    int rdnIndex = 0;
    while (!rdns.atEnd()) {
        der::Element set;
        // An empty set breaks the SIZE rule, yet other readers take it: it names nothing.
        if (!rdns.read(der::kSet, &set))
            return false;
        der::Parser attributes(set.content);
        while (!attributes.atEnd()) {
            der::Element pair;
            if (!attributes.read(der::kSequence, &pair))
                return false;
            der::Parser fields(pair.content);
            der::Element type;
            NameAttribute attribute;
            // The pair must hold exactly two elements, and the type must be a valid OID. The depth
            // limit bounds how far a nested value is followed.
            if (!fields.read(der::kOid, &type) || !isValidOid(type.content) ||
                !fields.readAny(&attribute.value) || !fields.atEnd() ||
                !der::isWellFormed(attribute.value, der::kMaxDepth))
                return false;
            attribute.rdn = rdnIndex;
            attribute.type = type.content;
            if (visit)
                visit(attribute, context);
        }
        // Empty sets advance the index too, so attribute.rdn is a position among all RDNs, not
        // just those with attributes.
        ++rdnIndex;
    }
    // Written only on success; after a failure the caller's variable is unchanged.
    if (rdnCount)
        *rdnCount = rdnIndex;
    return true;
}

}  // namespace cert::platform
