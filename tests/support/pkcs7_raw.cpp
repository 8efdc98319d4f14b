/*
 * Nests DER writer calls from the inside out and joins the caller's certificate elements unparsed,
 * so malformed ones survive unchanged into the result.
 */
#include "tests/support/pkcs7_raw.h"

#include "tests/support/der_writer.h"

namespace testsupport {

using namespace derw;

namespace {

QByteArray setOf(const QList<QByteArray>& children) {
    return tlv(0x31, children.isEmpty() ? QByteArray() : children.join());
}

}  // namespace

QByteArray rawPkcs7Of(const QList<QByteArray>& elements, const QList<QByteArray>& signerInfos) {
    QList<QByteArray> fields{integer(1),
                             setOf({sequence({oid(QStringLiteral("2.16.840.1.101.3.4.2.1"))})}),
                             sequence({oid(QStringLiteral("1.2.840.113549.1.7.1"))})};
    // An empty list drops this field altogether, while signerInfos below is written even when
    // empty, as an empty SET.
    if (!elements.isEmpty())
        fields << tlv(0xA0, elements.join());
    fields << setOf(signerInfos);
    return sequence({oid(QStringLiteral("1.2.840.113549.1.7.2")), explicitZero(sequence(fields))});
}

}  // namespace testsupport
