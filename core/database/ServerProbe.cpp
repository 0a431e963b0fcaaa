/*
 * Asks a SQL Server host questions directly over sockets, outside the ODBC driver. instancePort()
 * asks the SQL Server Browser over UDP for a named instance's TCP port. examine() opens its own
 * TCP connection and sends a pre-login carrying the encryption byte FreeTDS would send, then maps
 * the answer to an Encryption value. When the session would encrypt, it also runs an OpenSSL
 * handshake through memory BIOs wrapped in pre-login packets to check the certificate, all under
 * one deadline. Examination runs examine() on a thread and hands the finding to a poller or to
 * queued callbacks, and a process-wide counter lets waitForExaminations() block until each one has
 * reported.
 */
#include "core/database/ServerProbe.h"

#include "core/database/Database.h"
#include "core/database/SilenceWatch.h"
#include "core/files/UniqueFd.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace database::probe {
namespace {

using Clock = std::chrono::steady_clock;

// Owns the result list of getaddrinfo() and frees it on every way out of the function, throws
// included; a null list is left alone.
struct AddressList {
    addrinfo* list = nullptr;
    ~AddressList() {
        if (list)
            ::freeaddrinfo(list);
    }
};

// Milliseconds left until the deadline as poll() takes them. The value is clamped at 0 so that a
// passed deadline makes poll() return at once; a negative timeout would make it wait with no
// limit.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// True once fd is ready for events; false when the deadline passes (poll returns 0) or poll fails.
// An interrupted poll() is retried with the remaining time recomputed, so signals do not stretch
// the wait past the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, remainingMs(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

// The value of `key` in the Browser's "key;value;" list, or nothing.
std::optional<QString> browserValue(const QStringList& fields, const QString& key) {
    // Steps over name/value pairs from even indices, so a value that happens to equal a key name
    // is never taken for a key. The i + 1 bound skips a lone trailing field, such as the empty one
    // after the final ";".
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        if (fields.at(i).compare(key, Qt::CaseInsensitive) == 0)
            return fields.at(i + 1);
    return std::nullopt;
}

// A TCP port as the Browser writes it, decimal digits only; 0 for anything else.
int tcpPort(const QString& text) {
    // Five characters at most keeps toInt() in range. "65536" passes the digit test and is then
    // rejected by the bound below, and "0" comes back as 0, which callers read as no port.
    if (text.isEmpty() || text.size() > 5)
        return 0;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return 0;
    const int port = text.toInt();
    return port <= 65535 ? port : 0;
}

DatabaseError browserError(const QString& text) {
    return DatabaseError(text, 0, QStringLiteral("08001"));
}

// The pre-login's encryption byte as FreeTDS sends it for its setting.
enum : unsigned char { EncryptOff = 0, EncryptOn = 1, EncryptNotSupported = 2, EncryptRequired = 3 };

// Maps the lowercased setting to the byte sent: "off" sends EncryptNotSupported, "require" sends
// EncryptOn, and "request" (the only other value examine() lets through) sends EncryptOff.
unsigned char requestedByte(const QString& encryption) {
    if (encryption == QLatin1String("off"))
        return EncryptNotSupported;
    if (encryption == QLatin1String("require"))
        return EncryptOn;
    return EncryptOff;
}

// Prefixes an 8-byte header: the type, status 0x01 (the last packet of its message), the total
// length including the header as big-endian 16 bits, then four fixed bytes. For example, a 33-byte
// payload gives length 41, written as the bytes 0x00 0x29.
std::string packet(unsigned char type, const std::string& payload) {
    std::string p;
    const std::size_t length = payload.size() + 8;
    p += static_cast<char>(type);
    p += '\x01';
    p += static_cast<char>(length >> 8);
    p += static_cast<char>(length & 0xFF);
    p += std::string("\0\0\x01\0", 4);
    return p + payload;
}

// Loops because a non-blocking send may take only part of the buffer. MSG_NOSIGNAL turns a closed
// peer into an error return instead of SIGPIPE. A wait that runs out, or any error, fails the
// whole send.
bool sendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly n bytes or fails. A return of 0 (the peer closed) counts as failure, as does the
// deadline.
bool receiveAll(int fd, char* buffer, std::size_t n, Clock::time_point deadline) {
    while (n > 0) {
        if (!waitFor(fd, POLLIN, deadline))
            return false;
        const ssize_t got = ::recv(fd, buffer, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// One whole message (its packets' payloads joined), or nothing.
std::optional<std::string> receiveMessage(int fd, Clock::time_point deadline) {
    // Joins payloads until a packet whose status has bit 0x01 set. A length field under 8 cannot
    // even cover the header and ends the read with nothing.
    std::string payload;
    for (;;) {
        char header[8];
        if (!receiveAll(fd, header, 8, deadline))
            return std::nullopt;
        const std::size_t length =
            (static_cast<unsigned char>(header[2]) << 8) | static_cast<unsigned char>(header[3]);
        if (length < 8)
            return std::nullopt;
        std::string part(length - 8, '\0');
        if (!receiveAll(fd, part.data(), part.size(), deadline))
            return std::nullopt;
        payload += part;
        if (header[1] & 0x01)
            return payload;
    }
}

std::string preLoginRequest(unsigned char encryption) {
    // version (6 bytes), encryption (1), instance (an empty name), thread id (4), terminator.
    const std::string data = std::string("\x09\x00\x00\x00\x00\x00", 6) + static_cast<char>(encryption) +
                             std::string(1, '\0') + std::string(4, '\0');
    std::string options;
    const unsigned char tokens[] = {0x00, 0x01, 0x02, 0x03};
    const unsigned short lengths[] = {6, 1, 1, 4};
    // The option table holds four 5-byte entries (token, big-endian offset, big-endian length) and
    // the 0xFF terminator, 21 bytes in all, and offsets count from the payload's start. So the
    // version sits at 21, encryption at 27, instance at 28 and thread id at 29: 12 data bytes, 33
    // payload bytes.
    unsigned short offset = 4 * 5 + 1;
    for (int i = 0; i < 4; ++i) {
        options += static_cast<char>(tokens[i]);
        options += static_cast<char>(offset >> 8);
        options += static_cast<char>(offset & 0xFF);
        options += static_cast<char>(lengths[i] >> 8);
        options += static_cast<char>(lengths[i] & 0xFF);
        offset = static_cast<unsigned short>(offset + lengths[i]);
    }
    options += '\xFF';
    return packet(0x12, options + data);
}

// Walks the server's option entries five bytes at a time until the 0xFF terminator or the end.
// Token 0x01, the encryption option as preLoginRequest() also sends it, yields the byte at its
// offset. The offset is checked against the payload size, so an answer pointing past its end gives
// nothing.
std::optional<unsigned char> encryptionAnswer(const std::string& payload) {
    for (std::size_t i = 0; i + 5 <= payload.size() && static_cast<unsigned char>(payload[i]) != 0xFF;
         i += 5) {
        const std::size_t offset =
            (static_cast<unsigned char>(payload[i + 1]) << 8) | static_cast<unsigned char>(payload[i + 2]);
        const std::size_t length =
            (static_cast<unsigned char>(payload[i + 3]) << 8) | static_cast<unsigned char>(payload[i + 4]);
        if (payload[i] == 0x01 && length >= 1 && offset < payload.size())
            return static_cast<unsigned char>(payload[offset]);
    }
    return std::nullopt;
}

// A TCP connection within the deadline; -1 with the reason otherwise.
int connectTo(const QString& host, int port, Clock::time_point deadline, QString& why) {
    // Tries each resolved address in order until one connects; `why` keeps only the last failure.
    // The sockets are non-blocking so that the connect can be bounded by the deadline.
    AddressList addresses;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    const int rc =
        ::getaddrinfo(host.toLocal8Bit().constData(), std::to_string(port).c_str(), &hints, &addresses.list);
    if (rc != 0) {
        why = QStringLiteral("the host \"%1\" is unknown (%2)")
                  .arg(host, QString::fromLocal8Bit(::gai_strerror(rc)));
        return -1;
    }
    for (addrinfo* a = addresses.list; a; a = a->ai_next) {
        // Made while the driver connects: the silence watch must not take it for the driver's.
        const int fd = SilenceWatch::openOwnSocket(
            a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // An in-progress connect is done once the socket is writable, and SO_ERROR then tells
        // whether it succeeded. When the wait runs out, poll() leaves errno at EINPROGRESS, which
        // the else branch reports as no answer in time.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && waitFor(fd, POLLOUT, deadline))) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0)
                return fd;
            why = QString::fromLocal8Bit(std::strerror(error));
        } else {
            why = errno == EINPROGRESS ? QStringLiteral("no answer in time")
                                       : QString::fromLocal8Bit(std::strerror(errno));
        }
        // A failed socket is closed the way it was opened, through SilenceWatch, before the next
        // address is tried.
        SilenceWatch::closeOwnSocket(fd);
    }
    return -1;
}

// A socket of connectTo(), closed as it was made.
class OwnSocket {
public:
    // Holds -1 when connectTo() failed; the destructor then closes nothing.
    explicit OwnSocket(int fd) : m_fd(fd) {}
    ~OwnSocket() {
        if (m_fd >= 0)
            SilenceWatch::closeOwnSocket(m_fd);
    }
    OwnSocket(const OwnSocket&) = delete;
    OwnSocket& operator=(const OwnSocket&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Frees p with the given OpenSSL free function on scope exit, so each early return in tlsCheck()
// releases what was made; a null p is left alone.
template <typename T, void (*Free)(T*)> struct Owned {
    T* p = nullptr;
    ~Owned() {
        if (p)
            Free(p);
    }
};

// The TLS handshake inside pre-login packets, as FreeTDS runs it, with the checks FreeTDS makes: the
// certificate against the CA file, and its name against the host, only when a CA file is configured.
// The problem in words, or empty; the server's certificate once the handshake went through.
QString tlsCheck(int fd, const QString& host, const TlsSettings& settings, Clock::time_point deadline,
                 QByteArray& certificate) {
    Owned<SSL_CTX, SSL_CTX_free> ctx{SSL_CTX_new(TLS_client_method())};
    if (!ctx.p)
        return QStringLiteral("TLS could not be set up here to check the server");
    // An empty CA file turns off both checks, the hostname check included. "system", in any letter
    // case, loads the system's default CA paths instead of a file.
    const bool checks = !settings.caFile.isEmpty();
    const bool system = settings.caFile.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0;
    if (checks && (system ? SSL_CTX_set_default_verify_paths(ctx.p) != 1
                          : SSL_CTX_load_verify_locations(ctx.p, settings.caFile.toLocal8Bit().constData(),
                                                          nullptr) != 1)) {
        // Clears OpenSSL's thread-local error queue so the failed load does not show up later as
        // the reason of another error.
        ERR_clear_error();
        return QStringLiteral("the CA file \"%1\" (ca file) cannot be read as PEM certificates")
            .arg(settings.caFile);
    }
    Owned<SSL, SSL_free> ssl{SSL_new(ctx.p)};
    // Memory BIOs keep OpenSSL off the socket: it writes TLS records into `out` and reads them
    // from `in`, so the code can carry them inside pre-login packets. SSL_set_bio hands both BIOs
    // to ssl, which frees them with itself.
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.p, in, out);
    SSL_set_connect_state(ssl.p);
    // No verify mode is set, so OpenSSL finishes the handshake even with a certificate that fails.
    // The verdict is read afterwards, which lets the certificate be captured for the log in every
    // case.
    if (checks && settings.checkHostname) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl.p);
        const QByteArray name = host.toUtf8();
        in6_addr address{};
        // in6_addr is large enough for either family. An IP literal is matched against the
        // certificate's IP addresses, and any other name against its DNS names.
        if (::inet_pton(AF_INET, name.constData(), &address) == 1 ||
            ::inet_pton(AF_INET6, name.constData(), &address) == 1)
            X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
        else
            X509_VERIFY_PARAM_set1_host(param, name.constData(), 0);
    }
    for (;;) {
        // Each round drains whatever OpenSSL wrote and sends it before looking at rc. That way the
        // last flight still goes out when the handshake completes in this very call.
        const int rc = SSL_do_handshake(ssl.p);
        std::string outgoing;
        char buffer[16384];
        int n;
        while ((n = BIO_read(out, buffer, sizeof buffer)) > 0)
            outgoing.append(buffer, static_cast<std::size_t>(n));
        if (!outgoing.empty() && !sendAll(fd, packet(0x12, outgoing), deadline))
            return QStringLiteral("the server ended the TLS handshake");
        if (rc == 1)
            break;
        // Only WANT_READ means the handshake awaits the server. Anything else is a failure,
        // reported with OpenSSL's first queued reason.
        if (SSL_get_error(ssl.p, rc) != SSL_ERROR_WANT_READ) {
            const unsigned long code = ERR_get_error();
            ERR_clear_error();
            const char* reason = code ? ERR_reason_error_string(code) : nullptr;
            return QStringLiteral("the TLS handshake failed (%1); a server that offers only TLS 1.0 needs "
                                  "enable tls v1 = yes in FreeTDS's configuration")
                .arg(reason ? QString::fromLatin1(reason) : QStringLiteral("no reason given"));
        }
        // The server's records arrive as one pre-login message and are fed whole to the `in` BIO
        // for the next round.
        const auto incoming = receiveMessage(fd, deadline);
        if (!incoming)
            return QStringLiteral("the server ended the TLS handshake");
        BIO_write(in, incoming->data(), static_cast<int>(incoming->size()));
    }
    ERR_clear_error();
    if (X509* peer = SSL_get1_peer_certificate(ssl.p)) {
        // The first i2d_X509 call, with a null output, only measures the DER length; the second
        // writes into the resized array through its own copy of the pointer, which it advances.
        // SSL_get1 took a reference, which X509_free drops.
        const int length = i2d_X509(peer, nullptr);
        if (length > 0) {
            certificate.resize(length);
            auto* bytes = reinterpret_cast<unsigned char*>(certificate.data());
            i2d_X509(peer, &bytes);
        }
        X509_free(peer);
    }
    // Without a CA file the handshake alone counts as passed, whatever the certificate.
    if (!checks)
        return {};
    const long verdict = SSL_get_verify_result(ssl.p);
    if (verdict == X509_V_OK)
        return {};
    const QString reason = QString::fromLatin1(X509_verify_cert_error_string(verdict));
    // Name mismatches get a message pointing at check certificate hostname; every other verdict is
    // put down to the CA file.
    if (verdict == X509_V_ERR_HOSTNAME_MISMATCH || verdict == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return QStringLiteral("the server's certificate is not made out to \"%1\" (%2); the check is \"check "
                              "certificate hostname\"")
            .arg(host, reason);
    return QStringLiteral("the server's certificate is not trusted by the CA file \"%1\" (%2); the check is "
                          "\"ca file\"")
        .arg(settings.caFile, reason);
}

} // namespace

int instancePort(const QString& host, const QString& instance, std::chrono::milliseconds wait) {
    AddressList addresses;
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    const int rc = ::getaddrinfo(host.toLocal8Bit().constData(), "1434", &hints, &addresses.list);
    if (rc != 0)
        throw browserError(QStringLiteral("SQL Server Browser: the host \"%1\" is unknown (%2)")
                               .arg(host, QString::fromLocal8Bit(::gai_strerror(rc))));
    // Only the first resolved address is asked.
    const addrinfo* a = addresses.list;
    files::UniqueFd socket(::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Connected, so that a host with nothing on UDP port 1434 that says so is known at once.
    if (socket.get() < 0 || ::connect(socket.get(), a->ai_addr, a->ai_addrlen) != 0)
        throw browserError(QStringLiteral("SQL Server Browser: cannot reach %1: %2")
                               .arg(host, QString::fromLocal8Bit(std::strerror(errno))));
    // The question is the byte 0x04, then the instance name in the local 8-bit encoding, then a
    // terminating NUL.
    const std::string request = '\x04' + instance.toLocal8Bit().toStdString() + '\0';
    const auto deadline = Clock::now() + wait;
    const QString typePort =
        QStringLiteral(
            "Type the instance's TCP port instead, as %1,port (SQL Server Configuration Manager shows it).")
            .arg(host);
    // A connected UDP socket reports an ICMP port unreachable as ECONNREFUSED on a later send or
    // recv, which is how this case is told apart from silence.
    const auto refused = [&] {
        return browserError(QStringLiteral("SQL Server Browser: %1 refused the question at once: nothing "
                                           "listens on its UDP port 1434 (the host answered \"port "
                                           "unreachable\"). The SQL Server Browser service is not running "
                                           "there, or a firewall rejects UDP port 1434. %2")
                                .arg(host, typePort));
    };
    // The answer's length field counts up to 65,535 bytes: a server with many instances or long
    // version texts answers with more than one page.
    std::vector<char> buffer(3 + 65535);
    // Asks again each round. Within a round, every datagram that arrives until a second has passed
    // (or the deadline, if sooner) is examined, so late answers to earlier questions still count.
    while (Clock::now() < deadline) {
        if (::send(socket.get(), request.data(), request.size(), 0) < 0 && errno == ECONNREFUSED)
            throw refused();
        const auto retry = std::min(deadline, Clock::now() + std::chrono::seconds(1));
        while (waitFor(socket.get(), POLLIN, retry)) {
            const ssize_t n = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == ECONNREFUSED)
                throw refused();
            // Skips datagrams too short for the 3-byte header or whose first byte is not 0x05.
            if (n < 3 || buffer[0] != 0x05)
                continue;
            // The length is little-endian in bytes 1 and 2 and is clamped to what actually
            // arrived: n = 100 with a length field of 200 gives size 97.
            const std::size_t length =
                static_cast<unsigned char>(buffer[1]) | (static_cast<unsigned char>(buffer[2]) << 8);
            const qsizetype size = qsizetype(std::min<std::size_t>(length, std::size_t(n) - 3));
            const QStringList fields = QString::fromLocal8Bit(buffer.data() + 3, size).split(u';');
            const auto name = browserValue(fields, QStringLiteral("InstanceName"));
            // Answers for other instances are skipped; the name is compared without regard to
            // case.
            if (!name || name->compare(instance, Qt::CaseInsensitive) != 0)
                continue;
            const auto port = browserValue(fields, QStringLiteral("tcp"));
            if (!port)
                throw browserError(QStringLiteral("SQL Server Browser on %1: the instance \"%2\" does not "
                                                  "accept TCP connections (TCP/IP is turned off for it)")
                                       .arg(host, instance));
            const int number = tcpPort(*port);
            if (number == 0)
                throw browserError(QStringLiteral("SQL Server Browser on %1 answered with a bad port for the "
                                                  "instance \"%2\": \"tcp;%3\" is no TCP port (1 to 65535). "
                                                  "%4")
                                       .arg(host, instance, *port, typePort));
            return number;
        }
    }
    // Reached only when the deadline passes without a matching answer; a wait of 3000 ms is
    // written as 3 seconds.
    throw browserError(
        QStringLiteral(
            "SQL Server Browser: no answer from %1 (UDP port 1434) for the instance \"%2\" within %3 "
            "s. The SQL Server Browser service is not running there, a firewall drops UDP port "
            "1434, or the server has no instance of that name. %4")
            .arg(host, instance)
            .arg(double(wait.count()) / 1000.0)
            .arg(typePort));
}

Finding examine(const QString& host, int port, const TlsSettings& settings, std::chrono::milliseconds wait) {
    Finding finding;
    // FreeTDS 1.3 knows these three, in any letter case; any other value, an empty one too, makes it
    // refuse its configuration as a whole, so nothing reaches the server.
    const QString level = settings.encryption.toLower();
    // Checked before any network work, so a NotValid finding opens no connection.
    if (level != QLatin1String("off") && level != QLatin1String("request") &&
        level != QLatin1String("require")) {
        finding.encryption = Encryption::NotValid;
        return finding;
    }
    try {
        // One deadline covers the connect, the pre-login and the TLS handshake, so the whole
        // examination waits at most `wait`.
        const auto deadline = Clock::now() + wait;
        QString why;
        // OwnSocket closes the socket on every return below, the catch included.
        const OwnSocket socket(connectTo(host, port, deadline, why));
        if (socket.get() < 0) {
            finding.detail = QStringLiteral("cannot connect to %1,%2: %3").arg(host).arg(port).arg(why);
            return finding;
        }
        const unsigned char asked = requestedByte(level);
        std::optional<std::string> reply;
        if (sendAll(socket.get(), preLoginRequest(asked), deadline))
            reply = receiveMessage(socket.get(), deadline);
        // A failed send, no reply, or a reply without an encryption option all end here as Unknown
        // with a detail.
        const auto answer = reply ? encryptionAnswer(*reply) : std::nullopt;
        if (!answer) {
            finding.detail =
                QStringLiteral("the server at %1,%2 did not answer the pre-login; a SQL Server set to strict "
                               "encryption (TDS 8.0) answers only after TLS, which FreeTDS 1.3 cannot speak")
                    .arg(host)
                    .arg(port);
            return finding;
        }
        // An answer of NotSupported gives Missing when the client sent EncryptOn and None
        // otherwise. A client that sent NotSupported meeting Required gives Refused. Any other
        // answer gives LoginOnly for Off and Session for the rest. For example, "request" (sent as
        // Off) against Required gives Session.
        if (*answer == EncryptNotSupported)
            finding.encryption = asked == EncryptOn ? Encryption::Missing : Encryption::None;
        else if (asked == EncryptNotSupported && *answer == EncryptRequired)
            finding.encryption = Encryption::Refused;
        else
            finding.encryption = *answer == EncryptOff ? Encryption::LoginOnly : Encryption::Session;
        const bool encrypts =
            finding.encryption == Encryption::LoginOnly || finding.encryption == Encryption::Session;
        // The handshake runs only when the session would encrypt, and its certificate lands in the
        // finding even when a check fails.
        if (encrypts)
            finding.tlsProblem = tlsCheck(socket.get(), host, settings, deadline, finding.certificate);
    } catch (const std::exception& e) {
        finding.detail = QString::fromUtf8(e.what());
    }
    return finding;
}

namespace {

// Examinations that have not yet told what they found.
std::mutex runningMutex;
// Counts Examinations constructed whose thread has not yet handed out its finding. It is guarded
// by runningMutex, and every change is notified.
std::condition_variable runningChanged;
int running = 0;

} // namespace

Examination::Examination(const QString& host, int port, const TlsSettings& settings,
                         std::chrono::milliseconds wait) {
    const auto changeRunning = [](int by) {
        const std::lock_guard<std::mutex> lock(runningMutex);
        running += by;
        runningChanged.notify_all();
    };
    // Counted before the thread starts, so waitForExaminations() called right after construction
    // already waits for this one. If std::thread cannot start, the count is undone and the error
    // passed on.
    changeRunning(1);
    try {
        // The thread captures `this`; the destructor's join keeps the object alive until the
        // thread ends.
        m_thread = std::thread([this, host, port, settings, wait, changeRunning] {
            const Finding finding = examine(host, port, settings, wait);
            std::vector<std::function<void(const Finding&)>> later;
            {
                // The finding is stored and the queued callbacks taken out in one locked step,
                // under the same mutex as findingOr(). So each caller either has its callback
                // queued in time to be called here or gets the finding returned: never both, never
                // neither.
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_finding = finding;
                later.swap(m_later);
            }
            // Called outside the lock, so a callback may call findingOr() or finished() without
            // deadlocking on the non-recursive mutex.
            for (const auto& tell : later)
                tell(finding);
            // Counted down only after the callbacks ran, so waitForExaminations() returns only
            // once what they write is done.
            changeRunning(-1);
        });
    } catch (...) {
        changeRunning(-1);
        throw;
    }
}

Examination::~Examination() {
    // Blocks until the thread, its callbacks included, has finished.
    m_thread.join();
}

// When the finding is already there, `later` is dropped without being called; otherwise it is
// queued and an empty optional returned.
std::optional<Finding> Examination::findingOr(std::function<void(const Finding&)> later) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_finding)
        m_later.push_back(std::move(later));
    return m_finding;
}

bool Examination::finished() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_finding.has_value();
}

void waitForExaminations() {
    std::unique_lock<std::mutex> lock(runningMutex);
    // The predicate keeps the wait going through spurious wakeups and through changes that leave
    // running above zero.
    runningChanged.wait(lock, [] { return running == 0; });
}

QString describe(const Finding& finding, const TlsSettings& settings) {
    const QString setting = QStringLiteral("encryption = %1").arg(settings.encryption);
    QString text;
    switch (finding.encryption) {
    // Unknown and NotValid return at once; the other cases fall through to have a TLS problem
    // appended when there is one.
    case Encryption::Unknown:
        return QStringLiteral("unknown (%1)").arg(finding.detail);
    case Encryption::None:
        text =
            settings.encryption == QLatin1String("off")
                ? QStringLiteral("none: FreeTDS's configuration turns it off (%1), so the password crossed "
                                 "the network in the clear")
                      .arg(setting)
                : QStringLiteral("none: the server offers no encryption (%1), so the password crossed the "
                                 "network in the clear")
                      .arg(setting);
        break;
    case Encryption::LoginOnly:
        text =
            QStringLiteral("login only: the login packet in TLS, the rest of the session in the clear (%1; "
                           "encryption = require encrypts the whole session)")
                .arg(setting);
        break;
    case Encryption::Session:
        text = QStringLiteral("whole session in TLS (%1)").arg(setting);
        break;
    case Encryption::Refused:
        text =
            QStringLiteral("refused: the server forces encryption and FreeTDS's configuration turns it off "
                           "(%1); set encryption = request or require")
                .arg(setting);
        break;
    case Encryption::NotValid:
        return QStringLiteral("not valid: FreeTDS takes off, request or require, and refuses its whole "
                              "configuration for \"%1\" (\"Local configuration error\"), so nothing was sent "
                              "to the server; correct the setting")
            .arg(setting);
    case Encryption::Missing:
        text =
            QStringLiteral("missing: FreeTDS's configuration requires encryption (%1) and the server offers "
                           "none; turn on encryption on the server (a certificate for SQL Server) or, on a "
                           "trusted network only, set encryption = request")
                .arg(setting);
        break;
    }
    if (!finding.tlsProblem.isEmpty())
        text += QStringLiteral("; TLS check failed: ") + finding.tlsProblem;
    return text;
}

} // namespace database::probe
