// What a server says, on arbitrary bytes: the plain-text STARTTLS dialogue of each kind and the
// TLS client reading what follows, over loopback. The first byte picks the dialogue; the server
// sends the rest, closes its side and reads whatever the client says until it hangs up.

#include "cert/platform/tls_client.h"

#include <QByteArray>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

// A server that closes never leaves the client waiting: a client timeout is a fault.
constexpr int kClientTimeoutMs = 20000;
constexpr int kServerWaitMs = 30000;
constexpr std::size_t kMaxServerBytes = 65536;

struct Listener {
    int fd = -1;
    quint16 port = 0;
};

const Listener& listener() {
    static const Listener l = [] {
        Listener made;
        made.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (made.fd < 0 || ::bind(made.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(made.fd, 4) != 0 ||
            ::getsockname(made.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        made.port = ntohs(address.sin_port);
        return made;
    }();
    return l;
}

void serve(int listenFd, QByteArray said) {
    pollfd waiting{listenFd, POLLIN, 0};
    if (::poll(&waiting, 1, kServerWaitMs) != 1)
        std::abort();
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0)
        std::abort();
    qsizetype sent = 0;
    while (sent < said.size()) {
        const ssize_t n =
            ::send(fd, said.constData() + sent, std::size_t(said.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;  // the client hung up early
        sent += n;
    }
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    for (;;) {
        pollfd reading{fd, POLLIN, 0};
        if (::poll(&reading, 1, kServerWaitMs) != 1 || ::recv(fd, sink, sizeof sink, 0) <= 0)
            break;
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    using cert::platform::StartTls;
    constexpr StartTls kinds[] = {StartTls::None, StartTls::Smtp, StartTls::Imap, StartTls::Pop3,
                                  StartTls::Ftp};
    const Listener& l = listener();
    const QByteArray said(reinterpret_cast<const char*>(data) + 1,
                          qsizetype(std::min(size - 1, kMaxServerBytes)));
    std::thread server(serve, l.fd, said);

    cert::platform::TlsRequest request;
    request.host = QStringLiteral("127.0.0.1");
    request.port = l.port;
    request.serverName = QStringLiteral("dialogue.example");
    request.startTls = kinds[data[0] % std::size(kinds)];
    request.timeoutMs = kClientTimeoutMs;
    const cert::platform::TlsSession session = cert::platform::fetchServerChain(request);
    server.join();

    using cert::platform::TlsFailure;
    if ((session.failure == TlsFailure::None) != session.message.isEmpty())
        std::abort();
    if (session.failure == TlsFailure::None && session.chain.isEmpty())
        std::abort();
    if (session.failure == TlsFailure::Timeout || session.failure == TlsFailure::Refused)
        std::abort();
    return 0;
}
