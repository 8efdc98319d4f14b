#pragma once

#include "cert/platform/ocsp_response.h"
#include "cert/platform/tls_client.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What tessaly-inspect --connect adds to the report of a server's chain: the connection and
// the findings on the chain sent, as the JSON report's connection member gives them.
namespace inspect {

class JsonWriter;

struct ConnectionReport {
    QString target;      // HOST:PORT as asked
    QString serverName;  // the name sent, else the host
    cert::platform::TlsFailure failure = cert::platform::TlsFailure::None;
    QString message;  // what failed; empty on success
    QString address;
    QString protocol;
    QString cipher;
    QString group;
    int sent = 0;  // certificates sent, duplicates included
    int leafIndex = -1;
    QList<int> path;
    bool inOrder = false;
    bool intermediateMissing = false;
    QString missingIssuer;
    QStringList issuerUrls;
    bool reachesTrustedRoot = false;
    QList<int> rootsSent;
    QList<int> unrelated;
    QList<int> expiring;
    int expiringDays = 30;
    std::optional<cert::platform::OcspStatus> ocsp;  // when the server stapled a response
    QStringList findings;
};

// Machine names: "None", "Refused", "Timeout", ... and "Good", "Revoked", ...
QString tlsFailureName(cert::platform::TlsFailure failure);
QString ocspStateName(cert::platform::OcspState state);

// The connection member's object, members in key order.
void writeConnectionJson(JsonWriter& out, const ConnectionReport& connection);

}  // namespace inspect
