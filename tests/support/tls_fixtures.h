#pragma once

#include "tests/support/fixtures.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <memory>
#include <thread>

// Servers and OCSP responses for tests of the TLS client: loopback only, one connection each,
// every wait bounded.
namespace testsupport {

// A DER OCSP response about leaf, signed by issuer, good or revoked.
QByteArray makeOcspResponse(const TestCert& leaf, const TestCert& issuer, const TestKey& issuerKey,
                            bool revoked);

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
quint16 unusedLoopbackPort();

// A server of our own on 127.0.0.1 for one connection: a plain-text dialogue up to STARTTLS (of
// SMTP, IMAP, POP3 or FTP) and then a TLS handshake with the certificates given; an SMTP server
// that refuses STARTTLS; or one that accepts and says nothing.
class LoopbackServer {
public:
    enum class Mode {
        SmtpStartTls,
        ImapStartTls,
        Pop3StartTls,
        FtpStartTls,
        SmtpRefusesTls,
        Silent
    };
    LoopbackServer(Mode mode, const TestCert& leaf, const QList<TestCert>& chain,
                   const TestKey& key);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    quint16 port() const { return port_; }
    // What the client said before the handshake, once the connection is over.
    QByteArray dialogue();

private:
    void serve(Mode mode, QByteArray leaf, QList<QByteArray> chain, QByteArray key);

    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    QByteArray heard_;
    std::thread thread_;
};

}  // namespace testsupport
