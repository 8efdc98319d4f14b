#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Fetches the certificates a TLS server sends, through the crypto library's TLS client, with no
// verification that could end the handshake: what the server sends, in the order sent, is the
// result. One attempt, never retried; every step (resolving, connecting, the plain-text
// STARTTLS dialogue, the handshake) ends within the timeout.
namespace cert::platform {

enum class StartTls { None, Smtp, Imap, Pop3, Ftp };

struct TlsRequest {
    QString host;  // a name, an IPv4 address, or an IPv6 address without brackets
    quint16 port = 443;
    QString serverName;  // sent as SNI unless empty or an address
    StartTls startTls = StartTls::None;
    int timeoutMs = 10000;
};

enum class TlsFailure {
    None,
    Resolve,        // the name does not resolve
    Refused,        // nothing listens there
    Unreachable,    // no route, or another connect error
    Timeout,        // a step did not finish in time (a server that says nothing, say)
    StartTls,       // the server refused or garbled the STARTTLS dialogue
    Handshake,      // the server does not speak TLS, or the handshake failed
    NoCertificate,  // the handshake finished without a certificate
};

struct TlsSession {
    TlsFailure failure = TlsFailure::None;
    QString message;          // a sentence saying what failed; empty on success
    QString address;          // the address connected to
    QList<QByteArray> chain;  // DER, in the order sent
    QString protocol;         // "TLSv1.3"
    QString cipher;           // "TLS_AES_256_GCM_SHA384"
    QString group;            // key exchange group ("X25519"); empty when none is known
    QByteArray stapledOcsp;   // the OCSP response the server stapled; empty when none
};

TlsSession fetchServerChain(const TlsRequest& request);

}  // namespace cert::platform
