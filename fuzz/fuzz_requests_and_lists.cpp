// Certificate requests and revocation lists on arbitrary bytes: recognition, description, and a
// revocation check of a certificate against whatever list the bytes make.

#include "cert/crl.h"
#include "cert/platform/crl_object.h"
#include "cert/platform/request_object.h"
#include "cert/request.h"
#include "cert/revocation.h"
#include "cert/side_objects.h"

#include <QByteArray>
#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    cert::SideObjects side;
    const bool kept = cert::addDerSideObject(side, bytes);
    if (kept != (side.requests.size() + side.crls.size() == 1))
        std::abort();
    const cert::RequestInfo request = cert::describeRequest(bytes, -1);
    if (request.readable != !side.requests.isEmpty())
        std::abort();
    cert::CertBundle bundle;
    const cert::CrlInfo list =
        cert::describeCrl(bytes, bundle, QDateTime::fromSecsSinceEpoch(1700000000));
    if (list.readable != !side.crls.isEmpty() || list.revoked.size() > cert::kMaxRevokedShown ||
        list.revokedCount < list.revoked.size())
        std::abort();
    return 0;
}
