/*
 * Mints OCSP responses, picks free loopback ports and runs a one-connection server on its own
 * thread. The constructor opens the listener before starting the thread, so the port is known and
 * a client can connect at once. The thread waits for that client, plays a scripted plain-text
 * dialogue, then attempts a TLS handshake and closes; the silent and refusing modes end before
 * TLS. The dialogue is collected in heard_ without a lock, so it may be read only after the thread
 * has been joined.
 */
#include "tests/support/tls_fixtures.h"

#include "tests/support/fixtures_openssl.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <vector>

namespace testsupport {

namespace {

// No test connection lasts longer than this; a server left waiting gives up by itself.
constexpr int kServeMs = 20000;

template <auto Free>
using Deleter = LibraryFree<Free>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;

X509Ptr parse(const QByteArray& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

// The port in the address stays 0, which lets the kernel choose a free one; getsockname then
// reports it. The caller owns the descriptor. On failure the result is -1 and *port is untouched.
int loopbackListener(quint16* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Also true on hangup or error, so the recv that follows has to tell data from a closed
// connection.
bool readable(int fd, int ms) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, ms) > 0;
}

// Reads one line (up to LF) within the time left; empty on failure.
QByteArray readLine(int fd, QByteArray* heard) {
    QByteArray line;
    char c = 0;
    // Reads single octets so that nothing after the LF is taken from the socket, where TLS may
    // follow. The wait starts afresh for each octet, and a line cut short is still recorded and
    // returned.
    while (readable(fd, kServeMs) && ::recv(fd, &c, 1, 0) == 1) {
        line.append(c);
        if (c == '\n')
            break;
    }
    heard->append(line);
    return line;
}

// MSG_NOSIGNAL keeps a client that has already left from killing the test process with SIGPIPE.
void sendText(int fd, const char* text) {
    (void)!::send(fd, text, strlen(text), MSG_NOSIGNAL);
}

}  // namespace

QByteArray makeOcspResponse(const TestCert& leaf, const TestCert& issuer, const TestKey& issuerKey,
                            bool revoked) {
    const X509Ptr subject = parse(leaf.der());
    const X509Ptr signer = parse(issuer.der());
    OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
    // SHA-1 only forms the identifier, from the issuer's name and key; the signature below uses
    // SHA-256.
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), subject.get(), signer.get());
    // Starting a minute in the past keeps the response from looking not yet valid. It runs for a
    // day, and a revocation is dated an hour ago.
    ASN1_TIME* now = ASN1_TIME_set(nullptr, std::time(nullptr) - 60);
    ASN1_TIME* next = ASN1_TIME_set(nullptr, std::time(nullptr) + 86400);
    ASN1_TIME* when = ASN1_TIME_set(nullptr, std::time(nullptr) - 3600);
    OCSP_basic_add1_status(basic, id, revoked ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD,
                           revoked ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : 0,
                           revoked ? when : nullptr, now, next);
    // The digest is fixed, so issuerKey must be of a kind that signs with SHA-256, which Ed25519
    // does not. It must also match the issuer certificate.
    OCSP_basic_sign(basic, signer.get(), rawKey(issuerKey), EVP_sha256(), nullptr, 0);
    OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
    unsigned char* der = nullptr;
    const int length = i2d_OCSP_RESPONSE(response, &der);
    QByteArray out(reinterpret_cast<const char*>(der), length > 0 ? length : 0);
    OPENSSL_free(der);
    OCSP_RESPONSE_free(response);
    OCSP_BASICRESP_free(basic);
    OCSP_CERTID_free(id);
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);
    ASN1_TIME_free(when);
    return out;
}

// Returns 0 if no listener could be opened. Another process may take the port later, so use it
// soon.
quint16 unusedLoopbackPort() {
    quint16 port = 0;
    const int fd = loopbackListener(&port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

LoopbackServer::LoopbackServer(Mode mode, const TestCert& leaf, const QList<TestCert>& chain,
                               const TestKey& key) {
    listener_ = loopbackListener(&port_);
    QList<QByteArray> chainDer;
    for (const TestCert& c : chain)
        chainDer << c.der();
    // The thread gets its own copies of the DER bytes, so the certificates and key passed in need
    // not outlive the constructor.
    thread_ = std::thread(&LoopbackServer::serve, this, mode, leaf.der(), chainDer, key.pkcs8Der());
}

LoopbackServer::~LoopbackServer() {
    // Only the silent loop looks at stop_. In other modes, or before a client connects, the join
    // lasts until serve() finishes or times out.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
}

QByteArray LoopbackServer::dialogue() {
    // Blocks until the connection is over, so the client must be finished or running on another
    // thread. Later calls skip the join and return the same text.
    if (thread_.joinable())
        thread_.join();
    return heard_;
}

void LoopbackServer::serve(Mode mode, QByteArray leaf, QList<QByteArray> chain, QByteArray key) {
    if (listener_ < 0 || !readable(listener_, kServeMs))
        return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Every blocking read of the handshake gives up in time.
    timeval limit{kServeMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (mode == Mode::Silent) {
        // Holds the connection open, saying nothing, until the client gives up or the test ends.
        char c = 0;
        const auto start = std::chrono::steady_clock::now();
        while (!stop_ &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kServeMs)) {
            // Peeking leaves the data in place; a result of 0 means the client closed. The 50 ms
            // wait bounds how late stop_ is noticed.
            if (readable(fd, 50) && ::recv(fd, &c, 1, MSG_PEEK) == 0)
                break;
            // Pending input is discarded, as it would otherwise make each poll return at once and
            // the loop spin.
            if (readable(fd, 0)) {
                char sink[512];
                if (::recv(fd, sink, sizeof sink, 0) <= 0)
                    break;
            }
        }
        ::close(fd);
        return;
    }
    // What the server says, then the line it waits for; the last answer has no line after it.
    struct Step {
        const char* say;
        const char* expect;
    };
    std::vector<Step> script;
    switch (mode) {
        case Mode::SmtpStartTls:
        case Mode::SmtpRefusesTls:
            script = {
                {"220-test.invalid ESMTP\r\n220 ready\r\n", "EHLO"},
                {"250-test.invalid\r\n250 STARTTLS\r\n", "STARTTLS"},
                {mode == Mode::SmtpRefusesTls ? "454 TLS not available\r\n" : "220 go ahead\r\n",
                 nullptr}};
            break;
        // The tag a1 is fixed in the script, so a client using another tag is cut off.
        case Mode::ImapStartTls:
            // Untagged lines before the tagged answer are passed over.
            script = {{"* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n", "a1 STARTTLS"},
                      {"* NOTE untagged\r\na1 OK begin TLS\r\n", nullptr}};
            break;
        case Mode::Pop3StartTls:
            script = {{"+OK POP3 ready\r\n", "STLS"}, {"+OK begin TLS\r\n", nullptr}};
            break;
        case Mode::FtpStartTls:
            script = {{"220-Welcome\r\n220 FTP ready\r\n", "AUTH TLS"},
                      {"234 AUTH TLS ok\r\n", nullptr}};
            break;
        case Mode::Silent:
            break;
    }
    // Only the start of a line is compared: "EHLO host" satisfies "EHLO". On a mismatch the
    // connection closes, but heard_ keeps the line.
    for (const Step& step : script) {
        sendText(fd, step.say);
        if (step.expect && !readLine(fd, &heard_).startsWith(step.expect)) {
            ::close(fd);
            return;
        }
    }
    if (mode == Mode::SmtpRefusesTls) {
        ::close(fd);
        return;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    const X509Ptr certificate = parse(leaf);
    const auto* p = reinterpret_cast<const unsigned char*>(key.constData());
    const KeyPtr privateKey(d2i_AutoPrivateKey(nullptr, &p, long(key.size())));
    SSL_CTX_use_certificate(context, certificate.get());
    SSL_CTX_use_PrivateKey(context, privateKey.get());
    for (const QByteArray& der : chain) {
        X509Ptr extra = parse(der);
        // The context takes its own reference, so extra can be released on each round.
        SSL_CTX_add1_chain_cert(context, extra.get());
    }
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate makes SSL_accept fail, which is not reported here.
    if (readable(fd, kServeMs) && SSL_accept(ssl) == 1)
        SSL_shutdown(ssl);
    // SSL_set_fd does not hand over the descriptor, so it is still open after this and closed
    // separately.
    SSL_free(ssl);
    SSL_CTX_free(context);
    ERR_clear_error();
    ::close(fd);
}

}  // namespace testsupport
