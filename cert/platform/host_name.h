#pragma once

#include "cert/platform/certificate.h"

#include <QString>

// Whether a certificate is good for a host name or an IP address, by the crypto library's rules
// for server names: the DNS and IP entries of the alternative names (the subject's common name
// only when there are none), a wildcard only as a whole leftmost label.
namespace cert::platform {

enum class HostMatch {
    Covered,
    NotCovered,
    InvalidName,  // the name is no host name or address the rules can compare
    Unreadable,   // the library cannot read the certificate
};

// name may be Unicode (it is compared in ACE form), end in one dot, or be an IPv6 address in
// brackets.
HostMatch matchHostName(const Certificate& certificate, const QString& name);

}  // namespace cert::platform
