/*
 * Makes a self-signed certificate and runs OpenSSL's server side over in-memory BIOs rather than a
 * socket. selfSignedCertificate returns PEM text, which TlsContext parses into the SSL_CTX each
 * TlsSession is made from. The owner drives a session: feed() the client's bytes and call
 * handshake() until it returns true, then use read() and write(). After each step the owner
 * collects takeOutgoing() and sends it, since nothing here touches the network. Construction
 * failures throw std::runtime_error, and session failures throw ProtocolError.
 */
#include "tools/tds_test_server/Tls.h"

#include "tools/tds_test_server/Wire.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <stdexcept>

namespace tds_test_server {
namespace {

// Takes the oldest queued OpenSSL error and clears the rest, so a stale entry cannot appear in a
// later message. With an empty queue, only `what` is returned.
std::string lastError(const std::string& what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return what + ": " + text;
}

// Frees a non-null pointer with Free at scope end, so the object is released whether the scope
// ends normally or by an exception.
template <typename T, void (*Free)(T*)> struct Owned {
    T* p = nullptr;
    ~Owned() {
        if (p)
            Free(p);
    }
};

// Writes the object through the given PEM writer into a memory BIO. The bytes are copied out
// before the BIO is freed, because BIO_get_mem_data only points into it.
std::string pem(int (*write)(BIO*, void*), void* object) {
    Owned<BIO, BIO_free_all> bio{BIO_new(BIO_s_mem())};
    if (!bio.p || !write(bio.p, object))
        throw std::runtime_error(lastError("cannot write PEM"));
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.p, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

bool isIpAddress(const std::string& name) {
    // Sixteen bytes hold either an IPv4 or an IPv6 address.
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

} // namespace

// names.front() becomes the common name, and every entry goes into the subject alternative names.
Certificate selfSignedCertificate(const std::vector<std::string>& names) {
    if (names.empty())
        throw std::invalid_argument("a certificate needs a name");
    // P-256 keys take a millisecond to make, where RSA keys take a noticeable part of a second.
    Owned<EVP_PKEY, EVP_PKEY_free> key{EVP_EC_gen("P-256")};
    if (!key.p)
        throw std::runtime_error(lastError("cannot make a key"));
    Owned<X509, X509_free> cert{X509_new()};
    // Version value 2 means an X.509 v3 certificate, which the extensions below require.
    X509_set_version(cert.p, 2);
    // The serial is the current time in seconds.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.p), static_cast<long>(::time(nullptr)));
    // Valid from an hour before now until 7 * 24 * 3600 = 604800 seconds, seven days, after it.
    X509_gmtime_adj(X509_getm_notBefore(cert.p), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.p), 7L * 24 * 3600);
    X509_set_pubkey(cert.p, key.p);
    X509_NAME* subject = X509_get_subject_name(cert.p);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(names.front().c_str()), -1, -1, 0);
    // Issuer equals subject, so the certificate names itself as signer.
    X509_set_issuer_name(cert.p, subject);
    std::string alternatives;
    for (const auto& name : names)
        alternatives +=
            (alternatives.empty() ? "" : ",") + std::string(isIpAddress(name) ? "IP:" : "DNS:") + name;
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // The certificate acts as both issuer and subject while the extensions are built, matching the
    // self-signature.
    X509V3_set_ctx(&v3, cert.p, cert.p, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair<int, std::string>{NID_subject_alt_name, alternatives},
                                     {NID_basic_constraints, "critical,CA:TRUE"},
                                     {NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
        Owned<X509_EXTENSION, X509_EXTENSION_free> ext{X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str())};
        if (!ext.p || !X509_add_ext(cert.p, ext.p, -1))
            throw std::runtime_error(lastError("cannot add a certificate extension"));
    }
    // Signed last, after every field and extension is set, because a later change would not be
    // covered by the signature.
    if (!X509_sign(cert.p, key.p, EVP_sha256()))
        throw std::runtime_error(lastError("cannot sign the certificate"));
    Certificate out;
    out.certificatePem =
        pem([](BIO* b, void* o) { return PEM_write_bio_X509(b, static_cast<X509*>(o)); }, cert.p);
    // The key is written unencrypted, with no cipher and no passphrase.
    out.privateKeyPem = pem(
        [](BIO* b, void* o) {
            return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(o), nullptr, nullptr, 0, nullptr,
                                            nullptr);
        },
        key.p);
    return out;
}

namespace detail {

TlsContext::TlsContext(const Certificate& certificate) {
    m_ctx = SSL_CTX_new(TLS_server_method());
    if (!m_ctx)
        throw std::runtime_error(lastError("cannot make a TLS context"));
    // SQL Server before TDS 8.0 speaks TLS up to 1.2; a session ticket sent after the handshake would
    // land in the middle of the clear session that follows a login-only handshake.
    SSL_CTX_set_max_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(m_ctx, SSL_OP_NO_TICKET);
    Owned<BIO, BIO_free_all> certBio{BIO_new_mem_buf(certificate.certificatePem.data(),
                                                     static_cast<int>(certificate.certificatePem.size()))};
    Owned<BIO, BIO_free_all> keyBio{BIO_new_mem_buf(certificate.privateKeyPem.data(),
                                                    static_cast<int>(certificate.privateKeyPem.size()))};
    Owned<X509, X509_free> cert{PEM_read_bio_X509(certBio.p, nullptr, nullptr, nullptr)};
    Owned<EVP_PKEY, EVP_PKEY_free> key{PEM_read_bio_PrivateKey(keyBio.p, nullptr, nullptr, nullptr)};
    // The context takes its own references to cert and key, so the locals can be freed at scope
    // end either way. SSL_CTX_check_private_key confirms that the key matches the certificate.
    if (!cert.p || !key.p || SSL_CTX_use_certificate(m_ctx, cert.p) != 1 ||
        SSL_CTX_use_PrivateKey(m_ctx, key.p) != 1 || SSL_CTX_check_private_key(m_ctx) != 1) {
        const std::string why = lastError("the certificate or its key is not usable");
        // The destructor does not run when a constructor throws, so the context is freed here.
        SSL_CTX_free(m_ctx);
        throw std::runtime_error(why);
    }
}

TlsContext::~TlsContext() {
    SSL_CTX_free(m_ctx);
}

TlsSession::TlsSession(const TlsContext& context) {
    m_ssl = SSL_new(context.get());
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    // BIO_free and SSL_free accept null, so whichever allocations succeeded are released.
    if (!m_ssl || !m_in || !m_out) {
        BIO_free(m_in);
        BIO_free(m_out);
        SSL_free(m_ssl);
        throw std::runtime_error(lastError("cannot start a TLS session"));
    }
    // From here m_ssl owns both BIOs, which is why the destructor frees only m_ssl.
    SSL_set_bio(m_ssl, m_in, m_out);
    // Server role: the first handshake step waits for the client's hello.
    SSL_set_accept_state(m_ssl);
}

TlsSession::~TlsSession() {
    SSL_free(m_ssl);
}

void TlsSession::feed(const std::string& bytes) {
    // A short write into the memory BIO is raised as a ProtocolError.
    if (!bytes.empty() && BIO_write(m_in, bytes.data(), static_cast<int>(bytes.size())) != int(bytes.size()))
        throw ProtocolError("TLS buffer full");
}

bool TlsSession::handshake() {
    const int rc = SSL_do_handshake(m_ssl);
    if (rc == 1)
        return true;
    const int error = SSL_get_error(m_ssl, rc);
    // WANT_READ means more client bytes must be fed first. Any handshake reply already sits in the
    // outgoing BIO, so takeOutgoing() is due after every call.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return false;
    throw ProtocolError(lastError("TLS handshake failed"));
}

std::string TlsSession::read() {
    std::string plain;
    char buffer[16384];
    for (;;) {
        // Reads until the fed bytes hold no complete record. A partial record stays buffered for
        // the next feed().
        const int n = SSL_read(m_ssl, buffer, sizeof buffer);
        if (n > 0) {
            plain.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_WANT_READ)
            return plain;
        // Any other result, a close by the client included, throws.
        throw ProtocolError(lastError("TLS session ended"));
    }
}

void TlsSession::write(const std::string& plain) {
    // Empty data produces no record and returns before SSL_write.
    if (plain.empty())
        return;
    if (SSL_write(m_ssl, plain.data(), static_cast<int>(plain.size())) != int(plain.size()))
        throw ProtocolError(lastError("TLS write failed"));
}

std::string TlsSession::takeOutgoing() {
    std::string bytes;
    char buffer[16384];
    int n;
    // Drains everything pending, and returns an empty string when nothing is.
    while ((n = BIO_read(m_out, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

} // namespace detail
} // namespace tds_test_server
