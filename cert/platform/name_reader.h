#pragma once

// Platform-internal: the structure of an encoded Name, shared by the certificate parser (which
// refuses a certificate whose names are malformed) and the name formatter. Never include this
// outside cert/platform/.

#include "cert/platform/der_input.h"

namespace cert::platform {

// One AttributeTypeAndValue, with the index of the RDN it belongs to.
struct NameAttribute {
    int rdn = 0;
    der::Input type;     // OBJECT IDENTIFIER content
    der::Element value;  // the value element as encoded
};

// Name ::= CHOICE { rdnSequence RDNSequence }
// RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
// RelativeDistinguishedName ::= SET SIZE (1..MAX) OF AttributeTypeAndValue
// AttributeTypeAndValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY DEFINED BY type }
// The element must span `name` exactly. An RDN may be empty. The value may be of any type; a
// constructed one must be well formed. visit (when not null) is called for each attribute in
// encoded order; a failure may come after some calls. rdnCount (when not null) receives the
// number of RDNs, empty ones included.
using NameVisitor = void (*)(const NameAttribute& attribute, void* context);
[[nodiscard]] bool parseName(der::Input name, NameVisitor visit, void* context,
                             int* rdnCount = nullptr);

}  // namespace cert::platform
