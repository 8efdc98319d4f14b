#pragma once

#include "cert/platform/ocsp_response.h"
#include "cert/platform/tls_client.h"
#include "tools/file_report.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

// tessaly-inspect --connect: a server's chain, as sent, through the usual report, and what a
// deployer needs to know about it.
namespace inspect {

class JsonWriter;

struct Deployment {
    QString target;  // HOST:PORT as asked
    cert::platform::TlsRequest request;
    cert::platform::TlsSession session;
    FileReport report;  // the chain sent, as a file of it would be reported
    int sentCount = 0;  // certificates sent, duplicates included
    int leafIndex = -1;
    QList<int> path;       // from the leaf up through the certificates sent
    bool inOrder = false;  // leaf first, each next one the issuer of the one before
    bool intermediateMissing = false;
    QString missingIssuer;   // the name the top of the sent path names as its issuer
    QStringList issuerUrls;  // the CA issuers addresses the top names (never fetched)
    bool reachesTrustedRoot = false;
    QList<int> rootsSent;  // self-signed certificates among those sent
    QList<int> unrelated;  // certificates sent that are on no path of the leaf
    QList<int> expiring;   // on the path, expiring within the window or expired
    int expiringDays = 30;
    std::optional<cert::platform::OcspStatus> ocsp;
    QStringList findings;  // one plain sentence each
};

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; false with a message for anything else.
bool parseTarget(const QString& text, cert::platform::TlsRequest* request, QString* error);

Deployment inspectServer(const QString& target, const cert::platform::TlsRequest& request,
                         cert::TrustScope trust, int expiringDays,
                         const QList<cert::platform::CrlPtr>& lists);

// Exit status: 5 the server could not be reached in time, 6 it spoke no usable TLS or sent no
// certificate, 4 a finding, else the report's.
int deploymentExitStatus(const Deployment& deployment);
inline constexpr int kExitUnreachable = 5;
inline constexpr int kExitNoTls = 6;

void writeDeploymentText(std::FILE* out, const Deployment& deployment, bool withTree);
void writeDeploymentJson(std::FILE* out, const Deployment& deployment, bool withTree);

}  // namespace inspect
