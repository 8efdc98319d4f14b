/*
 * Connects to a TCP server, upgrades the connection through a STARTTLS dialogue where asked, runs
 * a TLS handshake without judging the certificates, and returns the served chain, the agreed
 * parameters and a stapled OCSP response if there is one. fetchServerChain drives the steps in
 * that order and stops at the first failure, copying its kind and message into the session. One
 * Deadline, made at the start, is passed to each step, so the timeout covers the whole run and not
 * each wait. The socket is non-blocking, and waiting on it goes through waitFor.
 */
#include "cert/platform/tls_client.h"

#include "cert/platform/openssl_handles.h"

#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace cert::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Longest line of a STARTTLS dialogue, and most lines of one reply.
constexpr qsizetype kMaxLine = 4096;
// A reply must end within this many lines, or a server that keeps sending continuation lines could
// hold the dialogue until the deadline.
constexpr int kMaxReplyLines = 64;

// A fixed end point on the steady clock, so changes to the wall clock neither shorten nor lengthen
// the wait.
class Deadline {
public:
    explicit Deadline(int ms) : end_(Clock::now() + std::chrono::milliseconds(ms)) {}
    int remainingMs() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        // Never negative, because poll takes a negative timeout as "wait for ever".
        return left > 0 ? int(left) : 0;
    }
    bool passed() const { return Clock::now() >= end_; }

private:
    Clock::time_point end_;
};

// Sole owner of a descriptor, closed on destruction; -1 means it holds none.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket& operator=(Socket&& other) noexcept {
        // Swapping hands the old descriptor to the other object, which closes it when it goes.
        // Assigning to an empty Socket leaves the source with -1 and nothing to close.
        std::swap(fd_, other.fd_);
        return *this;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

struct FreeAddresses {
    void operator()(addrinfo* list) const {
        if (list)
            freeaddrinfo(list);
    }
};
using AddressesPtr = std::unique_ptr<addrinfo, FreeAddresses>;

// getaddrinfo has no timeout of its own: it runs on a thread of its own, which is left to
// finish by itself when the deadline passes first.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
    addrinfo* result = nullptr;
    // Frees a result nobody collected, as when the lookup finishes after its caller has given up.
    ~Lookup() { FreeAddresses{}(result); }
};

bool isAddress(const QString& host) {
    const QByteArray text = host.toLatin1();
    // Sized for an IPv6 address, so the shorter IPv4 form fits as well; the parsed octets are not
    // used.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, text.constData(), buffer) == 1;
}

// A Unicode host name in the form DNS and SNI carry; addresses and ASCII names as they are.
QByteArray asciiName(const QString& host) {
    const QByteArray ace = QUrl::toAce(host);
    // An empty result means the name has no ASCII form; it is then passed on as UTF-8, and the
    // lookup decides.
    return ace.isEmpty() ? host.toUtf8() : ace;
}

// Hands the address list to the caller, or returns null with a getaddrinfo code in error. Running
// out of time is reported as EAI_AGAIN, which getaddrinfo can also return by itself, so the caller
// checks the deadline to tell the two apart.
AddressesPtr resolve(const QString& host, quint16 port, const Deadline& deadline, int* error) {
    auto lookup = std::make_shared<Lookup>();
    const QByteArray name = isAddress(host) ? host.toLatin1() : asciiName(host);
    const QByteArray service = QByteArray::number(port);
    // The thread may outlive this call, so it captures copies of the strings and a share of the
    // Lookup, and nothing by reference.
    std::thread([lookup, name, service] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type the list would repeat an address for each type it supports.
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* result = nullptr;
        const int status = getaddrinfo(name.constData(), service.constData(), &hints, &result);
        // Taken only after getaddrinfo returns; holding it during the lookup would keep the
        // waiting side from waking at its deadline.
        std::lock_guard lock(lookup->mutex);
        lookup->error = status;
        lookup->result = result;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    // The predicate covers a lookup that finished before the wait began, as well as spurious
    // wake-ups.
    if (!lookup->done.wait_for(lock, std::chrono::milliseconds(deadline.remainingMs()),
                               [&] { return lookup->finished; })) {
        *error = EAI_AGAIN;
        return nullptr;
    }
    *error = lookup->error;
    AddressesPtr out(lookup->result);
    // The list now belongs to out; left in place, it would be freed a second time by the Lookup's
    // destructor.
    lookup->result = nullptr;
    return out;
}

QString addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    // The address sits at a different offset in the two structures, so the family picks which one
    // to read. A family inet_ntop does not know yields an empty text.
    const void* raw =
        address->sa_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    if (!inet_ntop(address->sa_family, raw, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

// Waits until the socket is ready for events; false when the deadline passes first.
bool waitFor(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        // The time left is worked out anew on each turn, so interrupting signals cannot stretch
        // the wait.
        const int ready = ::poll(&entry, 1, deadline.remainingMs());
        // Ready also covers an error or a hang-up on the socket; the caller's next socket call
        // brings that to light.
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

struct Connection {
    Socket socket;
    TlsFailure failure = TlsFailure::None;
    QString message;
    QString address;
};

// Tries the resolved addresses in list order and keeps the first that connects. A failed attempt
// overwrites the failure and message of the one before, so when none connects the last reason is
// reported.
void connectTo(const TlsRequest& request, const Deadline& deadline, Connection* out) {
    int error = 0;
    const AddressesPtr addresses = resolve(request.host, request.port, deadline, &error);
    if (!addresses) {
        out->failure =
            error == EAI_AGAIN && deadline.passed() ? TlsFailure::Timeout : TlsFailure::Resolve;
        out->message = out->failure == TlsFailure::Timeout
                           ? QStringLiteral("the name did not resolve in time")
                           : QStringLiteral("the name does not resolve: %1")
                                 .arg(QString::fromLocal8Bit(gai_strerror(error)));
        return;
    }
    // Stands if no socket can be created for any address, since those are skipped without a
    // message of their own.
    out->failure = TlsFailure::Unreachable;
    out->message = QStringLiteral("no address to connect to");
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        Socket socket(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (socket.fd() < 0)
            continue;
        const QString address = addressText(a->ai_addr);
        int status = ::connect(socket.fd(), a->ai_addr, a->ai_addrlen);
        if (status != 0 && errno == EINPROGRESS) {
            // A timeout ends the whole search, because the deadline is shared and leaves no time
            // for further addresses.
            if (!waitFor(socket.fd(), POLLOUT, deadline)) {
                out->failure = TlsFailure::Timeout;
                out->message =
                    QStringLiteral("connecting to %1 did not finish in time").arg(address);
                return;
            }
            int socketError = 0;
            socklen_t length = sizeof socketError;
            // Becoming writable only says that the attempt is over; SO_ERROR tells how it ended.
            // Its value goes into errno so that immediate and delayed failures are read alike
            // below.
            getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &socketError, &length);
            errno = socketError;
            status = socketError == 0 ? 0 : -1;
        }
        if (status == 0) {
            out->socket = std::move(socket);
            out->failure = TlsFailure::None;
            out->message.clear();
            out->address = address;
            return;
        }
        // Saved at once, since building the message may change errno.
        const int reason = errno;
        out->failure = reason == ECONNREFUSED ? TlsFailure::Refused : TlsFailure::Unreachable;
        out->message =
            reason == ECONNREFUSED
                ? QStringLiteral("%1 refuses the connection (nothing listens there)").arg(address)
                : QStringLiteral("cannot connect to %1: %2")
                      .arg(address, QString::fromLocal8Bit(std::strerror(reason)));
    }
}

// The plain-text part of a STARTTLS exchange: lines read with the deadline.
class Dialogue {
public:
    Dialogue(int fd, const Deadline& deadline) : fd_(fd), deadline_(deadline) {}

    bool send(const QByteArray& line) {
        qsizetype sent = 0;
        while (sent < line.size()) {
            if (!waitFor(fd_, POLLOUT, deadline_))
                return fail(TlsFailure::Timeout, QStringLiteral("the server stopped reading"));
            // May take only part of the line, hence the loop over sent. MSG_NOSIGNAL turns a
            // closed connection into an error return instead of a SIGPIPE that would end the
            // process.
            const ssize_t n =
                ::send(fd_, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
            if (n <= 0 && errno != EAGAIN && errno != EINTR)
                return fail(TlsFailure::StartTls,
                            QStringLiteral("the server closed the connection"));
            if (n > 0)
                sent += n;
        }
        return true;
    }

    // One line without its line ending.
    bool readLine(QByteArray* line) {
        for (;;) {
            const qsizetype end = buffer_.indexOf('\n');
            if (end >= 0) {
                *line = buffer_.first(end);
                if (line->endsWith('\r'))
                    line->chop(1);
                // One read can bring several lines, and the rest stays for the next call. From
                // "220-a\r\n220 b\r\n" the first call returns "220-a" and leaves "220 b\r\n".
                buffer_.remove(0, end + 1);
                return true;
            }
            // Checked only while no line end is buffered. With reads of at most 1024 octets the
            // buffer stays within 4096 + 1024 = 5120.
            if (buffer_.size() > kMaxLine)
                return fail(TlsFailure::StartTls,
                            QStringLiteral("the server sent a line too long"));
            if (!waitFor(fd_, POLLIN, deadline_))
                return fail(TlsFailure::Timeout, QStringLiteral("the server said nothing in time"));
            char chunk[1024];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n == 0)
                return fail(TlsFailure::StartTls,
                            QStringLiteral("the server closed the connection"));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return fail(TlsFailure::StartTls, QStringLiteral("the connection failed"));
            if (n > 0)
                buffer_.append(chunk, n);
        }
    }

    // A reply whose lines start with code; a line "code-..." continues it, "code ..." ends it.
    bool expectReply(const QByteArray& code, const char* step) {
        QByteArray line;
        for (int i = 0; i < kMaxReplyLines; ++i) {
            if (!readLine(&line))
                return false;
            if (!line.startsWith(code))
                return fail(TlsFailure::StartTls,
                            QStringLiteral("the server refused %1").arg(QLatin1String(step)));
            // For code "250", "250-SIZE" reads on, while "250 OK" and a bare "250" end the reply.
            // The size test comes first so that at() is not called past the end of a bare code.
            if (line.size() == code.size() || line.at(code.size()) != '-')
                return true;
        }
        return fail(TlsFailure::StartTls, QStringLiteral("the server's reply does not end"));
    }

    // Reads lines until one starts with prefix (untagged IMAP lines come before the tagged one).
    bool expectLineStarting(const QByteArray& prefix, const QByteArray& good, const char* step) {
        QByteArray line;
        for (int i = 0; i < kMaxReplyLines; ++i) {
            if (!readLine(&line))
                return false;
            if (line.startsWith(prefix)) {
                // With prefix "a1 " and good "a1 OK", a line "* CAPABILITY" is skipped, "a1 OK"
                // succeeds and "a1 NO" is a refusal. An empty prefix matches any line, so the
                // first one decides.
                if (line.startsWith(good))
                    return true;
                return fail(TlsFailure::StartTls,
                            QStringLiteral("the server refused %1").arg(QLatin1String(step)));
            }
        }
        return fail(TlsFailure::StartTls, QStringLiteral("the server's reply does not end"));
    }

    TlsFailure failure = TlsFailure::None;
    QString message;

private:
    bool fail(TlsFailure f, const QString& text) {
        failure = f;
        message = text;
        return false;
    }

    int fd_;
    // Held by reference: the Deadline must outlive the Dialogue.
    const Deadline& deadline_;
    QByteArray buffer_;
};

// Runs the plain-text commands up to the point where the server expects a TLS handshake. The &&
// chains send a command only after the previous reply was accepted, and the first failing step
// leaves its failure and message in the Dialogue.
bool startTls(StartTls kind, Dialogue& d) {
    switch (kind) {
        case StartTls::None:
            // Nothing is read here, as with direct TLS the client speaks first.
            return true;
        case StartTls::Smtp:
            return d.expectReply("220", "the session") &&
                   d.send("EHLO tessaly-inspect.invalid\r\n") && d.expectReply("250", "EHLO") &&
                   d.send("STARTTLS\r\n") && d.expectReply("220", "STARTTLS");
        case StartTls::Imap:
            return d.expectLineStarting("* ", "* OK", "the session") && d.send("a1 STARTTLS\r\n") &&
                   d.expectLineStarting("a1 ", "a1 OK", "STARTTLS");
        case StartTls::Pop3:
            return d.expectLineStarting("", "+OK", "the session") && d.send("STLS\r\n") &&
                   d.expectLineStarting("", "+OK", "STLS");
        case StartTls::Ftp:
            return d.expectReply("220", "the session") && d.send("AUTH TLS\r\n") &&
                   d.expectReply("234", "AUTH TLS");
    }
    return false;
}

QString libraryReason() {
    // Takes the newest queued error and then empties the queue, so a second call would find no
    // reason.
    const unsigned long error = ERR_peek_last_error();
    const char* reason = error ? ERR_reason_error_string(error) : nullptr;
    clearOpenSslErrors();
    return reason ? QString::fromLatin1(reason) : QString();
}

}  // namespace

TlsSession fetchServerChain(const TlsRequest& request) {
    TlsSession session;
    // Counting starts before the name lookup.
    const Deadline deadline(request.timeoutMs);
    Connection connection;
    connectTo(request, deadline, &connection);
    session.address = connection.address;
    if (connection.failure != TlsFailure::None) {
        session.failure = connection.failure;
        session.message = connection.message;
        return session;
    }
    Dialogue dialogue(connection.socket.fd(), deadline);
    if (!startTls(request.startTls, dialogue)) {
        session.failure = dialogue.failure;
        session.message = dialogue.message;
        return session;
    }

    const SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        session.failure = TlsFailure::Handshake;
        session.message = QStringLiteral("the TLS library could not start");
        clearOpenSslErrors();
        return session;
    }
    // An inspector looks at what is served, however old: nothing is refused before it is seen.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // Level 0 lifts the library's limits on weak keys and ciphers, and a minimum version of 0
    // means the lowest one the library supports. The resulting chain is therefore unverified, and
    // a finished handshake says nothing about trust.
    SSL_CTX_set_security_level(context.get(), 0);
    SSL_CTX_set_min_proto_version(context.get(), 0);
    const SslPtr ssl(SSL_new(context.get()));
    // SSL_set_fd does not take over the descriptor; the Socket in connection still closes it.
    if (!ssl || SSL_set_fd(ssl.get(), connection.socket.fd()) != 1) {
        session.failure = TlsFailure::Handshake;
        session.message = QStringLiteral("the TLS library could not start");
        clearOpenSslErrors();
        return session;
    }
    const QString serverName = request.serverName.isEmpty() ? request.host : request.serverName;
    // SNI carries host names only, so literal addresses are left out. A separate serverName
    // changes just this field; the connection still goes to request.host.
    if (!serverName.isEmpty() && !isAddress(serverName))
        SSL_set_tlsext_host_name(ssl.get(), asciiName(serverName).constData());
    // Servers staple an OCSP response only when asked, so this must come before the handshake.
    SSL_set_tlsext_status_type(ssl.get(), TLSEXT_STATUSTYPE_ocsp);

    for (;;) {
        // The library reads the thread's error queue to tell why a call stopped.
        clearOpenSslErrors();
        // On a non-blocking socket this returns whenever it needs more data or room to write;
        // calling it again resumes the same handshake.
        const int result = SSL_connect(ssl.get());
        if (result == 1)
            break;
        const int error = SSL_get_error(ssl.get(), result);
        const short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                             : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                             : 0;
        // Neither reading nor writing would help, so the handshake has failed for good. The
        // library's own reason is preferred, with the SSL error code as the fallback.
        if (events == 0) {
            const QString reason = libraryReason();
            session.failure = TlsFailure::Handshake;
            session.message =
                reason.isEmpty()
                    ? QStringLiteral(
                          "the server does not complete a TLS handshake "
                          "(%1)")
                          .arg(error == SSL_ERROR_SYSCALL ? QStringLiteral("the connection closed")
                                                          : QStringLiteral("error %1").arg(error))
                    : QStringLiteral("the TLS handshake failed: %1").arg(reason);
            return session;
        }
        if (!waitFor(connection.socket.fd(), events, deadline)) {
            session.failure = TlsFailure::Timeout;
            session.message = QStringLiteral("the TLS handshake did not finish in time");
            clearOpenSslErrors();
            return session;
        }
    }

    // The stack belongs to ssl and is not freed here. On the client side it includes the server's
    // own certificate, in the order sent.
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl.get());
    const int count = chain ? sk_X509_num(chain) : 0;
    for (int i = 0; i < count; ++i) {
        unsigned char* der = nullptr;
        // With a null pointer passed in, i2d_X509 allocates the buffer itself, so each turn copies
        // it and frees it with OPENSSL_free.
        const int length = i2d_X509(sk_X509_value(chain, i), &der);
        if (length > 0)
            session.chain.append(QByteArray(reinterpret_cast<const char*>(der), length));
        OPENSSL_free(der);
    }
    session.protocol = QString::fromLatin1(SSL_get_version(ssl.get()));
    if (const char* cipher = SSL_get_cipher_name(ssl.get()))
        session.cipher = QString::fromLatin1(cipher);
    const int group = SSL_get_negotiated_group(ssl.get());
    // Zero means that no group was negotiated, as with plain RSA key exchange; the field then
    // stays empty.
    if (group > 0) {
        if (const char* name = SSL_group_to_name(ssl.get(), group))
            session.group = QString::fromLatin1(name);
    }
    const unsigned char* ocsp = nullptr;
    // The response stays inside ssl, so it is copied; without one the length is -1.
    const long ocspLength = SSL_get_tlsext_status_ocsp_resp(ssl.get(), &ocsp);
    if (ocsp && ocspLength > 0)
        session.stapledOcsp =
            QByteArray(reinterpret_cast<const char*>(ocsp), qsizetype(ocspLength));
    // Sends the closing alert without waiting for the server's; the result does not matter, as
    // everything has been read.
    SSL_shutdown(ssl.get());
    clearOpenSslErrors();
    if (session.chain.isEmpty()) {
        // Protocol, cipher and the other details stay filled in beside this failure.
        session.failure = TlsFailure::NoCertificate;
        session.message = QStringLiteral("the server sent no certificate");
    }
    return session;
}

}  // namespace cert::platform
