#pragma once

#include "tests/support/fixtures.h"

#include <QString>

// Trust-store fixtures: hashed certificate directories as the crypto library names them.
namespace testsupport {

// The library's subject hash of the certificate, as the eight hex digits its directories use.
QString subjectHashName(const TestCert& certificate);

// Writes each certificate as "<subject hash>.<n>" (PEM) into dir, n counting up per hash.
void writeHashedDirectory(const QString& dir, const QList<TestCert>& certificates);

}  // namespace testsupport
