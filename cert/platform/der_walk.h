#pragma once

// Platform-internal: the few steps of a DER walk this layer needs on its own (finding a
// certificate's subject in a trust bundle, reading key identifiers), without the full reader.
// Never include this outside cert/platform/.

#include <QByteArrayView>

namespace cert::platform::der {

// One element: its identifier octet, the whole element and its content octets.
struct Element {
    unsigned char tag = 0;
    QByteArrayView whole;
    QByteArrayView content;
};

// Reads the element at the start of input (single identifier octet, definite length of at
// most four octets) and moves input past it. False when the header or the content does not fit.
[[nodiscard]] inline bool next(QByteArrayView* input, Element* out) {
    const qsizetype size = input->size();
    if (size < 2)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(input->data());
    if ((p[0] & 0x1F) == 0x1F)
        return false;  // multi-octet tags never occur in the structures read here
    qsizetype header = 2;
    quint64 length = p[1];
    if (p[1] & 0x80) {
        const int octets = p[1] & 0x7F;
        if (octets == 0 || octets > 4 || size < 2 + octets)
            return false;
        length = 0;
        for (int i = 0; i < octets; ++i)
            length = (length << 8) | p[2 + i];
        header += octets;
    }
    if (length > quint64(size - header))
        return false;
    out->tag = p[0];
    out->whole = input->first(header + qsizetype(length));
    out->content = out->whole.sliced(header);
    *input = input->sliced(header + qsizetype(length));
    return true;
}

// The content of the single element that makes up the whole of input, when it has this tag.
[[nodiscard]] inline bool only(QByteArrayView input, unsigned char tag, QByteArrayView* content) {
    Element element;
    if (!next(&input, &element) || element.tag != tag || !input.isEmpty())
        return false;
    *content = element.content;
    return true;
}

// Certificate ::= SEQUENCE { tbsCertificate TBSCertificate, ... }
// TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber INTEGER,
//     signature AlgorithmIdentifier, issuer Name, validity Validity, subject Name, ... }
// Finds the certificate at the start of input (whole element) and its subject Name element.
[[nodiscard]] inline bool certificateSubject(QByteArrayView input, QByteArrayView* certificate,
                                             QByteArrayView* subject) {
    Element outer;
    if (!next(&input, &outer) || outer.tag != 0x30)
        return false;
    QByteArrayView body = outer.content;
    Element tbs;
    if (!next(&body, &tbs) || tbs.tag != 0x30)
        return false;
    QByteArrayView fields = tbs.content;
    Element field;
    if (!next(&fields, &field))
        return false;
    if (field.tag == 0xA0 && !next(&fields, &field))  // the version
        return false;
    const unsigned char expected[] = {0x02, 0x30, 0x30, 0x30, 0x30};  // serial .. subject
    for (int i = 0;; ++i) {
        if (field.tag != expected[i])
            return false;
        if (i == 4)
            break;
        if (!next(&fields, &field))
            return false;
    }
    *certificate = outer.whole;
    *subject = field.whole;
    return true;
}

}  // namespace cert::platform::der
