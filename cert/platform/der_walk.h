#pragma once

// Platform-internal: the few DER steps the trust store and the chain engine need on their own
// (finding a certificate's subject in a trust bundle, reading key identifiers), on the layer's
// DER parser. Never include this outside cert/platform/.

#include "cert/platform/der_input.h"

#include <QByteArrayView>

namespace cert::platform::der {

inline Input inputOf(QByteArrayView bytes) {
    return Input(reinterpret_cast<const quint8*>(bytes.data()), bytes.size());
}

inline QByteArrayView viewOf(const Input& input) {
    return QByteArrayView(input.chars(), input.size);
}

// The content of the single element that makes up the whole of input, when it has this tag.
[[nodiscard]] inline bool only(QByteArrayView input, quint8 tag, QByteArrayView* content) {
    Parser parser(inputOf(input));
    Element element;
    if (!parser.read(tag, &element) || !parser.atEnd())
        return false;
    *content = viewOf(element.content);
    return true;
}

// The first element of input, when it has this tag.
[[nodiscard]] inline bool first(QByteArrayView input, quint8 tag, QByteArrayView* content) {
    Parser parser(inputOf(input));
    Element element;
    if (!parser.read(tag, &element))
        return false;
    *content = viewOf(element.content);
    return true;
}

// Certificate ::= SEQUENCE { tbsCertificate TBSCertificate, ... }
// TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber INTEGER,
//     signature AlgorithmIdentifier, issuer Name, validity Validity, subject Name, ... }
// Finds the certificate at the start of input (whole element) and its subject Name element.
[[nodiscard]] inline bool certificateSubject(QByteArrayView input, QByteArrayView* certificate,
                                             QByteArrayView* subject) {
    Parser top(inputOf(input));
    Element outer;
    if (!top.read(kSequence, &outer))
        return false;
    Parser body(outer.content);
    Element tbs;
    if (!body.read(kSequence, &tbs))
        return false;
    Parser fields(tbs.content);
    Element field;
    if (fields.peek(kContextSpecific | kConstructed | 0) && !fields.readAny(&field))
        return false;
    // serial, signature algorithm, issuer, validity, then the subject
    if (!fields.read(kInteger, &field))
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!fields.read(kSequence, &field))
            return false;
    }
    *certificate = viewOf(outer.whole);
    *subject = viewOf(field.whole);
    return true;
}

}  // namespace cert::platform::der
