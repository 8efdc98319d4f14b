#pragma once

#include "tests/support/fixtures.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Certificate signing requests and revocation lists minted with OpenSSL at test time, dates
// relative to now.
namespace testsupport {

struct RequestSpec {
    QList<NameEntry> subject{{QStringLiteral("CN"), QStringLiteral("Requested")}};
    QList<std::pair<QString, QString>> subjectAltNames;  // ("DNS"|"IP"|"Email", value)
    QStringList keyUsage;                                // "digitalSignature", ...
    QString challengePassword;                           // an attribute when not empty
    bool breakSignature = false;  // flips a bit of the signature after signing
};

// A DER request for key, signed with it.
QByteArray makeRequest(const RequestSpec& spec, const TestKey& key);

struct RevokedSpec {
    QByteArray serial;  // big-endian
    QDateTime date = QDateTime::currentDateTimeUtc().addDays(-2);
    int reason = -1;  // CRLReason code; -1 writes none
};

struct CrlSpec {
    QDateTime thisUpdate = QDateTime::currentDateTimeUtc().addDays(-1);
    QDateTime nextUpdate = QDateTime::currentDateTimeUtc().addDays(7);
    long number = 1;
    long deltaOf = -1;    // writes a delta indicator naming this base number when >= 0
    QString freshestUrl;  // a freshest-list extension (where deltas are) when not empty
    QList<RevokedSpec> revoked;
    bool breakSignature = false;
};

// A DER CRL of the issuer certificate, signed with its key.
QByteArray makeCrl(const CrlSpec& spec, const TestCert& issuer, const TestKey& issuerKey);

// The big-endian serial of a certificate.
QByteArray serialOf(const TestCert& certificate);

// One PEM block of DER under the label, lines of 64.
QByteArray pemBlock(const QByteArray& label, const QByteArray& der);

}  // namespace testsupport
