#pragma once

#include "tests/support/fixtures.h"

// Certificates that stress how the viewer lays out what it shows: deep issuer chains and names
// far longer than any real one.
namespace testsupport {

// root -> CA 1 -> ... -> leaf, depth certificates in all, root first in the list; every
// certificate signed by the one before it.
QList<TestCert> deepChain(int depth, const QString& prefix = QStringLiteral("Deep"));

// A self-signed leaf with this subject. Name attributes may be as long as the caller likes:
// the crypto library's length limits on name strings are lifted for this process.
TestCert certificateWithSubject(const QList<NameEntry>& subject);

}  // namespace testsupport
