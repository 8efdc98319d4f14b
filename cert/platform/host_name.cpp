/*
 * Compares a certificate with a server name in two steps: the tidied name is tried as an address
 * literal, and only if it does not parse as one is it converted to ACE and checked as a DNS name.
 */
#include "cert/platform/host_name.h"

#include "cert/platform/certificate_impl.h"

#include <QUrl>

#include <openssl/x509v3.h>

namespace cert::platform {

namespace {

// Longest name handed to the library; DNS names are at most 253 characters.
constexpr qsizetype kMaxHostNameLength = 1024;

}  // namespace

HostMatch matchHostName(const Certificate& certificate, const QString& name) {
    QString host = name.trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // A lone "." becomes empty here and is refused below.
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.isEmpty() || host.size() > kMaxHostNameLength)
        return HostMatch::InvalidName;
    X509* x509 = x509Of(certificate);
    if (!x509)
        return HostMatch::Unreadable;

    const QByteArray ascii = host.toLatin1();
    // An address literal is compared with the IP entries only, never with DNS names.
    const int ip = X509_check_ip_asc(x509, ascii.constData(), 0);
    clearOpenSslErrors();
    if (ip == 1)
        return HostMatch::Covered;
    // A negative result, such as for text that is no address, falls through to the DNS check.
    if (ip == 0)
        return HostMatch::NotCovered;

    const QByteArray ace = QUrl::toAce(host, QUrl::AceTransitionalProcessing);
    if (ace.isEmpty() || ace.contains('\0') || ace.startsWith('.') || ace.contains(".."))
        return HostMatch::InvalidName;
    const int matched = X509_check_host(x509, ace.constData(), size_t(ace.size()),
                                        X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
    clearOpenSslErrors();
    if (matched == 1)
        return HostMatch::Covered;
    if (matched == 0)
        return HostMatch::NotCovered;
    return HostMatch::InvalidName;
}

}  // namespace cert::platform
