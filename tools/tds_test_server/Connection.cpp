// A client connection: the transport, the tokens of an answer, the login, the SQL batch and the
// transaction manager.

#include "tools/tds_test_server/Connection.h"

#include "tools/tds_test_server/TdsText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace tds_test_server::detail {

// Each connection takes the next spid from the shared counter; a value above 32000 is replaced by
// 51. The spid goes into bytes 4 and 5 of every packet header that send writes.
Connection::Connection(ServerCore& server, int fd) : m_server(server), m_fd(fd) {
    m_session.spid = server.nextSpid++;
    if (m_session.spid > 32000)
        m_session.spid = 51;
    m_session.nocount = server.options.nocountAtLogin;
    // While a request is under way the client sends nothing but an attention: anything to read, or a
    // socket closed, ends a statement's wait for a lock.
    m_session.cancelRequested = [this] {
        // A stopped server, or decrypted bytes already buffered but not yet consumed, counts as a
        // cancel without touching the socket. Otherwise a zero-timeout poll reports readable data,
        // a hang-up or an error; any nonzero result, including -1 from a failed poll, counts as a
        // cancel.
        if (!m_server.running || !m_decrypted.empty())
            return true;
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    };
}

void Connection::run() {
    // The connection's own round trip, which a network spends on the TCP handshake before the client
    // can send its first message.
    if (m_server.options.latency.count() > 0)
        std::this_thread::sleep_for(m_server.options.latency);
    try {
        serve();
    } catch (const ProtocolError&) {
        // A malformed or truncated message ends the connection, as a real server would.
    }
    // Runs both after serve returns and after a ProtocolError, so the engine's session state is
    // released however the connection ended.
    m_server.engine->endSession(m_session);
}

std::string Connection::lowerAscii(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only the first six characters after leading whitespace are compared, lowercased. For example, "
// SELECT 1" gives "select" and 0xC1, and "selected" would match too. Empty or all-blank text, or
// any other first word, gives 0.
std::uint16_t Connection::commandOf(const std::string& statement) {
    std::size_t i = 0;
    while (i < statement.size() && std::isspace(static_cast<unsigned char>(statement[i])))
        ++i;
    const std::string word = lowerAscii(statement.substr(i, 6));
    if (word == "select")
        return 0xC1;
    if (word == "insert")
        return 0xC3;
    if (word == "delete")
        return 0xC4;
    if (word == "update")
        return 0xC5;
    return 0;
}

// Up to n bytes as they arrive on the socket; 0 when the client went away.
std::size_t Connection::receiveSome(char* buf, std::size_t n) {
    for (;;) {
        // Every byte read from the socket passes through here. This includes raw TLS records,
        // which are handed to keepReceived before they are decrypted.
        const ssize_t got = ::recv(m_fd, buf, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A negative result other than EINTR is treated the same as an orderly close: both return
        // 0.
        if (got <= 0)
            return 0;
        m_server.keepReceived(buf, static_cast<std::size_t>(got));
        return static_cast<std::size_t>(got);
    }
}

bool Connection::receiveAll(char* buf, std::size_t n) {
    if (m_tls) {
        // Under TLS, one raw read can yield more or less plaintext than asked for. Reads repeat
        // until n bytes are buffered. Any surplus stays in m_decrypted for the next call, and
        // cancelRequested checks for it.
        while (m_decrypted.size() < n) {
            char raw[16384];
            const std::size_t got = receiveSome(raw, sizeof raw);
            if (got == 0)
                return false;
            m_tls->feed(std::string(raw, got));
            m_decrypted += m_tls->read();
            sendRaw(m_tls->takeOutgoing()); // alerts, if any
        }
        std::copy_n(m_decrypted.data(), n, buf);
        m_decrypted.erase(0, n);
        return true;
    }
    // Without TLS, recv may return fewer bytes than asked, so the loop advances the buffer until
    // all n bytes have arrived.
    while (n > 0) {
        const std::size_t got = receiveSome(buf, n);
        if (got == 0)
            return false;
        buf += got;
        n -= got;
    }
    return true;
}

bool Connection::readMessage(std::uint8_t& type, std::string& payload) {
    payload.clear();
    while (true) {
        char header[8];
        if (!receiveAll(header, 8))
            return false;
        type = static_cast<std::uint8_t>(header[0]);
        const std::uint8_t status = static_cast<std::uint8_t>(header[1]);
        // Bytes 2 and 3 hold the big-endian length of the packet, header included. For example,
        // 0x02 0x08 is 520, which leaves 512 payload bytes. A value under 8 cannot hold the header
        // itself.
        const std::size_t length =
            (static_cast<unsigned char>(header[2]) << 8) | static_cast<unsigned char>(header[3]);
        if (length < 8)
            throw ProtocolError("bad packet length");
        const std::size_t old = payload.size();
        // The cap applies to the joined payload of all packets in the message, not to one packet.
        if (old + length - 8 > kMaxMessage)
            throw ProtocolError("message too long");
        payload.resize(old + length - 8);
        // A client that goes away mid-message leaves a partly filled payload, and false is
        // returned.
        if (!receiveAll(payload.data() + old, length - 8))
            return false;
        // Bit 0x01 of the status marks the last packet of a message. Until it arrives, packets
        // keep being appended, and the type of the last packet is the one reported.
        if (status & 0x01)
            return true;
    }
}

void Connection::sendRaw(const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL makes a closed peer produce an error here instead of a SIGPIPE. The error
        // is then turned into a ProtocolError, which run catches.
        const ssize_t sent = ::send(m_fd, p, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            throw ProtocolError("client went away");
        p += sent;
        left -= static_cast<std::size_t>(sent);
    }
}

void Connection::send(std::uint8_t type, const std::string& data) {
    if (m_server.options.latency.count() > 0)
        std::this_thread::sleep_for(m_server.options.latency);
    // Each packet carries at most the negotiated packet size minus the 8-byte header. For example,
    // with 4096 and 10000 bytes of data, three packets carry 4088, 4088 and 1824 bytes, and only
    // the third has status 0x01.
    const std::size_t chunk = m_packetSize - 8;
    std::size_t offset = 0;
    std::uint8_t packetId = 1;
    std::string out;
    // A do-while, so empty data still produces one 8-byte packet marked as last.
    do {
        const std::size_t n = std::min(chunk, data.size() - offset);
        const bool last = offset + n >= data.size();
        std::string packet;
        packet.reserve(n + 8);
        packet += static_cast<char>(type);
        packet += static_cast<char>(last ? 0x01 : 0x00);
        packet += static_cast<char>(((n + 8) >> 8) & 0xFF);
        packet += static_cast<char>((n + 8) & 0xFF);
        packet += static_cast<char>((m_session.spid >> 8) & 0xFF);
        packet += static_cast<char>(m_session.spid & 0xFF);
        // The packet id starts at 1 for each message and wraps within its single byte.
        packet += static_cast<char>(packetId++);
        packet += '\0';
        packet.append(data, offset, n);
        out += packet;
        offset += n;
    } while (offset < data.size());
    // All packets of the message are encrypted in one write, then sent together.
    if (m_tls) {
        m_tls->write(out);
        out = m_tls->takeOutgoing();
    }
    sendRaw(out);
}

void Connection::serve() {
    std::uint8_t type = 0;
    std::string payload;
    bool loggedIn = false;
    // Records what pre-login agreed: None, LoginOnly, Full or Refused. Strict mode fixes it to
    // Full before any message is read.
    Negotiated encryption = Negotiated::None;
    if (m_server.options.encryption == Encryption::Strict) {
        if (!strictHandshake())
            return;
        encryption = Negotiated::Full;
    }
    // Until login, only pre-login messages and then the login itself are accepted. After login,
    // each request is answered in full before the next message is read.
    while (m_server.running && readMessage(type, payload)) {
        ++m_server.requests;
        if (!loggedIn) {
            if (type == PreLogin) {
                const Negotiated answered = preLogin(payload);
                // Under Strict, the pre-login answer is still sent, inside TLS, but its outcome is
                // ignored because the session is already encrypted.
                if (m_server.options.encryption == Encryption::Strict)
                    continue; // already in TLS
                encryption = answered;
                if (encryption == Negotiated::Refused)
                    return;
                // The TLS handshake then runs inside pre-login packets, and the login that follows
                // is read through it.
                if (encryption != Negotiated::None && !tlsHandshake())
                    return;
                continue;
            }
            // A client that agreed to encrypt and then sends its login in the clear is refused.
            if (encryption != Negotiated::None && !m_tls)
                return;
            // Encrypting the login only: its answer and everything after go in the clear.
            if (encryption == Negotiated::LoginOnly) {
                // The login payload has already been read and decrypted by readMessage, so
                // dropping TLS here affects only what follows, starting with the login's own
                // answer.
                m_tls.reset();
                m_decrypted.clear();
            }
            // Refused logins are checked before the login is parsed, so such a client gets no
            // answer at all. Any first message other than a login, or a failed login, also ends
            // the connection.
            if (type != Login7 || loginsRefused() || !login(payload))
                return;
            loggedIn = true;
            continue;
        }
        if (type == Attention) {
            // Every request is answered in full, or cancelled while it waited for a lock, before the
            // next is read, so only the acknowledgement is left to send.
            Writer w;
            done(w, Done, DoneAttn, 0, 0);
            send(TabularResult, w.b);
            continue;
        }
        // Attentions are answered before this check, so they are never dropped and never counted
        // as requests.
        if (dropNow())
            return;
        try {
            if (type == SqlBatch)
                sqlBatch(payload);
            else if (type == Rpc)
                rpc(payload);
            else if (type == TransactionManager)
                transactionManager(payload);
            else
                return;
        } catch (const Cancelled&) {
            // Cancelled while it waited for a lock: the attention that follows gets its acknowledgement.
        }
    }
}

void Connection::message(Writer& w, const Message& m) {
    // A severity above 10 is sent as an error token; anything lower is sent as an informational
    // token.
    w.lengthPrefixed(m.severity > 10 ? ErrorToken : InfoToken, [&] {
        w.u32(static_cast<std::uint32_t>(m.number));
        w.u8(static_cast<std::uint32_t>(m.state));
        w.u8(static_cast<std::uint32_t>(m.severity));
        w.usVarChar(m.text);
        w.bVarChar(kServerName);
        w.bVarChar("");
        // The trailing line number is always 1. It is four bytes from TDS 7.2 on and two bytes
        // before that.
        if (tds72())
            w.u32(1);
        else
            w.u16(1);
    });
}

void Connection::done(Writer& w, std::uint8_t token, std::uint16_t status, std::uint16_t command,
                      std::uint64_t count) {
    w.u8(token);
    w.u16(status);
    w.u16(command);
    // From TDS 7.2 the row count is eight bytes. Below that, the count is truncated to 32 bits.
    if (tds72())
        w.u64(count);
    else
        w.u32(static_cast<std::uint32_t>(count));
}

void Connection::envChange(Writer& w, std::uint8_t type, const std::string& newValue,
                           const std::string& oldValue) {
    w.lengthPrefixed(EnvChange, [&] {
        w.u8(type);
        w.bVarChar(newValue);
        w.bVarChar(oldValue);
    });
}

void Connection::envChangeBytes(Writer& w, std::uint8_t type, std::string_view newValue,
                                std::string_view oldValue) {
    // Unlike envChange, the values are raw bytes with a one-byte byte count. This suits the
    // collation and transaction descriptors.
    w.lengthPrefixed(EnvChange, [&] {
        w.u8(type);
        w.u8(static_cast<std::uint32_t>(newValue.size()));
        w.bytes(newValue);
        w.u8(static_cast<std::uint32_t>(oldValue.size()));
        w.bytes(oldValue);
    });
}

std::string Connection::descriptor() const {
    std::string d(8, '\0');
    // The session's transactionId is written little-endian. For example, 0x0102 gives the bytes 02
    // 01 followed by six zeros.
    for (int k = 0; k < 8; ++k)
        d[static_cast<std::size_t>(k)] = static_cast<char>((m_session.transactionId >> (8 * k)) & 0xFF);
    return d;
}

void Connection::transactionEvents(Writer& w, const StatementOutcome& out) {
    // Below TDS 7.2, transaction changes are not reported. From 7.2, a begin carries the
    // descriptor as the new value (type 8), while a commit (9) or rollback (10) carries it as the
    // old value.
    if (!tds72())
        return;
    for (auto e : out.transactionEvents) {
        if (e == TransactionEvent::Begin)
            envChangeBytes(w, 8, descriptor(), {});
        else if (e == TransactionEvent::Commit)
            envChangeBytes(w, 9, {}, descriptor());
        else if (e == TransactionEvent::Rollback)
            envChangeBytes(w, 10, {}, descriptor());
    }
}

std::vector<WireType> Connection::typesOf(const StatementOutcome& out) const {
    std::vector<WireType> types;
    for (std::size_t c = 0; c < out.columns.size(); ++c)
        types.push_back(wireTypeFor(out.columns[c], out.rows, c, tds72()));
    return types;
}

void Connection::metadata(Writer& w, const std::vector<ColumnInfo>& columns,
                          const std::vector<WireType>& types) {
    w.u8(ColMetadata);
    w.u16(static_cast<std::uint32_t>(columns.size()));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // The user type is four bytes from TDS 7.2 and two bytes before that. It is always zero
        // here.
        if (tds72())
            w.u32(0);
        else
            w.u16(0);
        std::uint16_t flags = 0;
        if (columns[c].nullable)
            flags |= 0x0001;
        if (columns[c].identity)
            flags |= 0x0010;
        w.u16(flags);
        // types must have one entry per column, in the same order, because it is indexed by c.
        writeTypeInfo(w, types[c], tds72());
        w.bVarChar(columns[c].name);
    }
}

void Connection::rowTokens(Writer& w, const std::vector<WireType>& types,
                           const std::vector<std::vector<Cell>>& rows, std::size_t first, std::size_t count) {
    // The range is clipped to the rows that exist. Each row must hold at least as many cells as
    // there are types.
    for (std::size_t r = first; r < first + count && r < rows.size(); ++r) {
        w.u8(RowToken);
        for (std::size_t c = 0; c < types.size(); ++c)
            writeValue(w, types[c], rows[r][c]);
    }
}

void Connection::resultSet(Writer& w, const StatementOutcome& out) {
    const auto types = typesOf(out);
    metadata(w, out.columns, types);
    rowTokens(w, types, out.rows, 0, out.rows.size());
}

// Writes an output parameter holding a four-byte nullable integer. The parameter name is empty and
// the ordinal is given by the caller.
void Connection::returnInt(Writer& w, std::uint16_t ordinal, std::int64_t value) {
    w.u8(ReturnValue);
    w.u16(ordinal);
    w.bVarChar("");
    w.u8(0x01); // output parameter
    if (tds72())
        w.u32(0);
    else
        w.u16(0);
    w.u16(0x0001);
    writeTypeInfo(w, WireType{TypeIntN, 4}, tds72());
    Cell c;
    c.kind = Cell::Int;
    c.i = value;
    writeValue(w, WireType{TypeIntN, 4}, c);
}

// Writes the statements' tokens; true when one of them failed.
bool Connection::outcomes(Writer& w, const std::vector<StatementOutcome>& outs, bool inProcedure,
                          std::uint16_t command) {
    bool anyError = false;
    for (std::size_t k = 0; k < outs.size(); ++k) {
        const auto& out = outs[k];
        // For each statement, tokens go in this order: a database change, transaction changes, the
        // result set, its messages, and finally its done token.
        if (out.databaseChanged)
            envChange(w, 1, "master", "master");
        transactionEvents(w, out);
        if (out.hasResultSet)
            resultSet(w, out);
        for (const auto& m : out.messages)
            message(w, m);
        std::uint16_t status = 0;
        if (out.hasCount)
            status |= DoneCount;
        if (out.error)
            status |= DoneError;
        // Inside a procedure every done token gets DoneMore. In a batch, every statement but the
        // last does. For example, with three outcomes the first two are marked.
        if (inProcedure || k + 1 < outs.size())
            status |= DoneMore;
        // A statement that produced a result set reports command 0xC1. Any other statement reports
        // the command of the whole request.
        done(w, inProcedure ? DoneInProc : Done, status, out.hasResultSet ? 0xC1 : command,
             out.hasCount ? static_cast<std::uint64_t>(out.count) : 0);
        anyError = anyError || out.error;
    }
    return anyError;
}

void Connection::sendError(std::uint8_t doneToken, const Message& m) {
    Writer w;
    message(w, m);
    // Ending a procedure with an error also writes return status -6 before the DoneProc token.
    if (doneToken == DoneProc) {
        w.u8(ReturnStatus);
        w.u32(static_cast<std::uint32_t>(-6));
    }
    done(w, doneToken, DoneError, 0, 0);
    send(TabularResult, w.b);
}

// The handshake inside pre-login packets: each of the client's packets carries TLS records, and the
// server's records go back in packets of the same type, until the handshake completes. From then on
// records go straight over the socket.
bool Connection::tlsHandshake() {
    // m_tls stays empty during the handshake, so send writes the handshake records in plain
    // pre-login packets. It is set only after the handshake completes, and from then on every
    // message is encrypted.
    m_tls.reset();
    auto session = std::make_unique<TlsSession>(*m_server.tls);
    std::uint8_t type = 0;
    std::string payload;
    for (;;) {
        // Any message other than pre-login, or a disconnect, ends the handshake and the
        // connection.
        if (!readMessage(type, payload) || type != PreLogin)
            return false;
        session->feed(payload);
        const bool complete = session->handshake();
        const std::string out = session->takeOutgoing();
        if (!out.empty())
            send(PreLogin, out);
        if (complete)
            break;
    }
    m_tls = std::move(session);
    return true;
}

// Strict encryption: the TLS handshake comes first, straight over the socket; a client that starts with a
// pre-login packet in the clear is no TLS client, and the connection ends.
bool Connection::strictHandshake() {
    auto session = std::make_unique<TlsSession>(*m_server.tls);
    for (;;) {
        char raw[16384];
        const std::size_t got = receiveSome(raw, sizeof raw);
        if (got == 0)
            return false;
        session->feed(std::string(raw, got));
        const bool complete = session->handshake();
        // sendRaw does nothing for an empty string, so a round with no records to send costs
        // nothing.
        sendRaw(session->takeOutgoing());
        if (complete)
            break;
    }
    // Setting m_tls now makes receiveAll and send encrypt everything from the first pre-login
    // message on.
    m_tls = std::move(session);
    return true;
}

// The answer to the client's encryption request, as SQL Server gives it: without a certificate, "not
// supported"; with one, the login at least is encrypted unless the client cannot encrypt, and the whole
// session when either side asks for it. A client that cannot encrypt is told that encryption is required
// and the connection ends.
Connection::Negotiated Connection::preLogin(const std::string& payload) {
    enum : std::uint8_t { EncryptOff = 0, EncryptOn = 1, EncryptNotSupported = 2, EncryptRequired = 3 };
    std::uint8_t requested = EncryptOff;
    // The client's option table holds five-byte entries: a token, a big-endian offset and a
    // big-endian length. It ends at a 0xFF token, and offsets are counted from the start of the
    // payload.
    for (std::size_t i = 0; i < payload.size() && static_cast<std::uint8_t>(payload[i]) != 0xFF; i += 5) {
        if (i + 5 > payload.size())
            throw ProtocolError("bad pre-login");
        const std::size_t offset =
            (static_cast<unsigned char>(payload[i + 1]) << 8) | static_cast<unsigned char>(payload[i + 2]);
        const std::size_t length =
            (static_cast<unsigned char>(payload[i + 3]) << 8) | static_cast<unsigned char>(payload[i + 4]);
        if (offset + length > payload.size())
            throw ProtocolError("bad pre-login");
        // Only the first byte of option 0x01 is read. If the option repeats, the last one wins,
        // and a missing option leaves Off.
        if (payload[i] == 0x01 && length >= 1)
            requested = static_cast<std::uint8_t>(payload[offset]);
    }
    const bool cannot = requested == EncryptNotSupported;
    const bool wants = requested == EncryptOn || requested == EncryptRequired;
    std::uint8_t answer = EncryptNotSupported;
    Negotiated outcome = Negotiated::None;
    // Worked cases. LoginOnly with a client at Off gives answer Off and outcome LoginOnly. Forced
    // with a client at Off gives Required and Full. Forced with a client that cannot encrypt gives
    // Required and Refused.
    switch (m_server.options.encryption) {
    case Encryption::None:
        break;
    case Encryption::LoginOnly:
        if (!cannot) {
            answer = wants ? EncryptOn : EncryptOff;
            outcome = wants ? Negotiated::Full : Negotiated::LoginOnly;
        }
        break;
    case Encryption::Forced:
    case Encryption::Strict:
        answer = wants ? EncryptOn : EncryptRequired;
        outcome = cannot ? Negotiated::Refused : Negotiated::Full;
        break;
    }
    Writer w;
    struct Option {
        std::uint8_t token;
        std::string data;
    };
    const Option options[] = {
        {0x00, productVersion() + std::string("\x00\x00", 2)}, // version, sub-build 0
        {0x01, std::string(1, static_cast<char>(answer))},
        {0x02, std::string("\x00", 1)}, // instance: matched
        {0x03, std::string()},          // thread id
        {0x04, std::string("\x00", 1)}, // no MARS
    };
    // The answer's table has five entries of five bytes plus the terminator, so data starts at 26.
    // Version sits at 26, encryption at 32, instance at 33, the empty thread id at 34 and MARS
    // also at 34, for 35 bytes in all.
    std::size_t offset = std::size(options) * 5 + 1;
    for (const auto& o : options) {
        w.u8(o.token);
        w.u8(offset >> 8);
        w.u8(offset & 0xFF);
        w.u8(o.data.size() >> 8);
        w.u8(o.data.size() & 0xFF);
        offset += o.data.size();
    }
    w.u8(0xFF);
    for (const auto& o : options)
        w.bytes(o.data);
    send(TabularResult, w.b);
    return outcome;
}

// Major, minor and build (big-endian) of the product that the newest TDS version stands for.
std::string Connection::productVersion() const {
    // Any other setting, 0x73 and 0x74 included, takes the default.
    switch (m_server.options.maxTdsVersion) {
    case 0x71:
        return std::string("\x08\x00\x07\xF7", 4); // 8.0.2039
    case 0x72:
        return std::string("\x09\x00\x13\x88", 4); // 9.0.5000
    default:
        return std::string("\x0A\x32\x06\x40", 4); // 10.50.1600
    }
}

// A login field is an offset and a character count, both two bytes, at a fixed place in the login
// record. It returns the raw UTF-16LE bytes, two per character, still undecoded.
std::string Connection::loginString(const std::string& payload, std::size_t at) {
    Reader r(payload);
    r.skip(at);
    const std::uint16_t offset = r.u16();
    const std::uint16_t chars = r.u16();
    Reader s(payload);
    s.skip(offset);
    return std::string(s.bytes(chars * 2u));
}

bool Connection::login(const std::string& payload) {
    Reader r(payload);
    r.u32(); // length
    const std::uint32_t version = r.u32();
    const std::uint32_t requestedPacketSize = r.u32();
    // The high byte of the version normally holds the major. For example, 0x74000004 gives 0x74. A
    // value whose high byte falls outside 0x70 to 0x7F, such as 0x04000074, has its low byte used
    // instead.
    std::uint32_t major = version >> 24;
    if (major < 0x70 || major > 0x7F)
        major = version & 0xFF; // a client that sends the version the other way round
    if (payload.size() < 94)
        throw ProtocolError("short login");
    const std::string user = text::utf16leToUtf8(loginString(payload, 40));
    std::string password = loginString(payload, 44);
    // Each password byte is XORed with 0xA5 and has its two nibbles swapped before the UTF-16 text
    // is decoded.
    for (auto& c : password) {
        auto b = static_cast<unsigned char>(c) ^ 0xA5;
        c = static_cast<char>(((b << 4) & 0xF0) | ((b >> 4) & 0x0F));
    }
    password = text::utf16leToUtf8(password);
    const std::string database = text::utf16leToUtf8(loginString(payload, 68));

    // The lower of the client's version and the server's maximum is used, with the maximum held to
    // 0x71 through 0x74. For example, a 0x74 client against a maximum of 0x72 speaks 0x72.
    m_version =
        std::min<std::uint32_t>(major, std::clamp<std::uint32_t>(m_server.options.maxTdsVersion, 0x71, 0x74));
    // The packet size is set before any answer is sent, so the login reply is already split with
    // it. Sizes outside 512 to 32767 keep the current value.
    if (requestedPacketSize >= 512 && requestedPacketSize <= 32767)
        m_packetSize = requestedPacketSize;
    m_session.user = user;

    if (m_version < 0x71) {
        // The version is raised to 0x71 first, so that the error and done tokens below are written
        // in the 7.1 layout.
        m_version = 0x71;
        sendError(Done, Message{18452, 1, 14, "Login failed. This test server speaks TDS 7.1 to 7.4 only."});
        return false;
    }
    if (user != m_server.options.user || password != m_server.options.password) {
        sendError(Done, Message{18456, 1, 14, "Login failed for user '" + user + "'."});
        return false;
    }
    // Only an empty database name or master, in any letter case, is accepted.
    if (!database.empty() && lowerAscii(database) != "master") {
        sendError(Done, Message{4060, 1, 11,
                                "Cannot open database \"" + database +
                                    "\" requested by the login. The login failed."});
        return false;
    }

    Writer w;
    envChange(w, 1, "master", "master");
    message(w, Message{5701, 2, 0, "Changed database context to 'master'."});
    envChangeBytes(w, 7, std::string_view(reinterpret_cast<const char*>(kCollation), 5), {});
    envChange(w, 2, "us_english", "");
    message(w, Message{5703, 1, 0, "Changed language setting to us_english."});
    w.lengthPrefixed(LoginAck, [&] {
        w.u8(1); // T-SQL
        std::uint32_t ack = 0x74000004;
        if (m_version == 0x71)
            ack = 0x71000001;
        else if (m_version == 0x72)
            ack = 0x72090002;
        else if (m_version == 0x73)
            ack = 0x730B0003;
        // The TDS version in the login acknowledgement is written big-endian, most significant
        // byte first.
        for (int k = 3; k >= 0; --k)
            w.u8((ack >> (8 * k)) & 0xFF);
        w.bVarChar("Microsoft SQL Server");
        w.bytes(productVersion());
    });
    // Old and new values are the same packet size, confirming what was settled above.
    envChange(w, 4, std::to_string(m_packetSize), std::to_string(m_packetSize));
    done(w, Done, 0, 0, 0);
    send(TabularResult, w.b);
    return true;
}

void Connection::skipAllHeaders(Reader& r) {
    if (!tds72())
        return;
    const std::uint32_t total = r.u32();
    // The total includes its own four bytes. For example, a total of 22 skips 18 more. A total
    // below 4, or one longer than what remains, is rejected.
    if (total < 4 || total - 4 > r.remaining())
        throw ProtocolError("bad headers");
    r.skip(total - 4);
}

bool Connection::loginsRefused() {
    // The refusal flag is shared across connections, so it is read under the server mutex.
    std::lock_guard<std::mutex> lock(m_server.mutex);
    return m_server.refuseLogins;
}

// True when the connection is to be dropped instead of answering.
bool Connection::dropNow() {
    std::lock_guard<std::mutex> lock(m_server.mutex);
    // A new drop generation restarts this connection's request count at zero.
    if (m_generation != m_server.dropGeneration) {
        m_generation = m_server.dropGeneration;
        m_requests = 0;
    }
    // A negative dropAfter disables dropping. With dropAfter 2, two requests are answered and the
    // third is dropped. With dropOnce, the first connection to reach the limit resets it to -1, so
    // later requests are answered.
    if (m_server.dropAfter >= 0 && m_requests >= m_server.dropAfter) {
        if (m_server.dropOnce)
            m_server.dropAfter = -1;
        return true;
    }
    ++m_requests;
    return false;
}

void Connection::sqlBatch(const std::string& payload) {
    Reader r(payload);
    skipAllHeaders(r);
    // The text is UTF-16LE, so a trailing odd byte is left out by masking the length to an even
    // count.
    const std::string sql = text::utf16leToUtf8(r.bytes(r.remaining() & ~std::size_t{1}));
    const auto injected = m_server.injectedFor(sql, sql);
    const auto outs = m_server.engine->execute(m_session, sql, {}, injected);
    Writer w;
    outcomes(w, outs, false, commandOf(sql));
    // A batch that yields no statements still gets a final done token, so the client sees the end
    // of the answer.
    if (outs.empty())
        done(w, Done, 0, 0, 0);
    send(TabularResult, w.b);
}

void Connection::transactionManager(const std::string& payload) {
    Reader r(payload);
    skipAllHeaders(r);
    const std::uint16_t request = r.u16();
    StatementOutcome out;
    std::string what;
    // A commit or rollback may carry a one-byte name length in characters, the name in UTF-16, and
    // a flags byte. Bit 0x01 of that byte asks for a new transaction to begin at once.
    auto beginsNew = [&]() {
        if (r.atEnd())
            return false;
        r.skip(r.u8() * 2u); // name
        return !r.atEnd() && (r.u8() & 0x01) != 0;
    };
    switch (request) {
    case 5: // TM_BEGIN_XACT
        what = "TM_BEGIN_XACT";
        if (auto fault = m_server.faultFor(what)) {
            sendError(Done, Message{fault->number, 1, 16, fault->message});
            return;
        }
        out = m_server.engine->beginTransaction(m_session);
        break;
    case 7:   // TM_COMMIT_XACT
    case 8: { // TM_ROLLBACK_XACT
        const bool beginNew = beginsNew();
        // The fault is looked up by this label. For example, a commit that begins anew is looked
        // up as "TM_COMMIT_XACT TM_BEGIN_XACT".
        what = request == 7 ? "TM_COMMIT_XACT" : "TM_ROLLBACK_XACT";
        if (beginNew)
            what += " TM_BEGIN_XACT";
        if (auto fault = m_server.faultFor(what)) {
            sendError(Done, Message{fault->number, 1, 16, fault->message});
            return;
        }
        out = request == 7 ? m_server.engine->commitTransaction(m_session, beginNew)
                           : m_server.engine->rollbackTransaction(m_session, beginNew);
        break;
    }
    default:
        m_server.faultFor("TM request " + std::to_string(request));
        // Request codes other than 5, 7 and 8 get error 50000, ending with a done token marked as
        // an error.
        sendError(Done, Message{50000, 1, 16, "This transaction manager request is not supported."});
        return;
    }
    Writer w;
    // The single outcome goes through the same writer as batches, with command 0, so transaction
    // changes and messages appear before the done token.
    outcomes(w, {out}, false, 0);
    send(TabularResult, w.b);
}

} // namespace tds_test_server::detail
