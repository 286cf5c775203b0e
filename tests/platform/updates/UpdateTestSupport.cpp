/*
 * Gives the update tests an Ed25519 key pair for signing, a local HTTP server with prepared
 * responses, and builders for feed XML. The server collects each socket's data until the request
 * header is complete, then picks a response by path and sends it whole, byte by byte or not at
 * all. It works from socket signals, so requests are served only while events are being processed.
 */
#include "UpdateTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace qf::test {

// The raw handle does not free itself; the destructor of TestSigningKey does.
struct TestSigningKey::Impl {
    EVP_PKEY* key = nullptr;
};

TestSigningKey::TestSigningKey()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
}

TestSigningKey::~TestSigningKey()
{
    EVP_PKEY_free(m_impl->key);
}

QByteArray TestSigningKey::publicKey() const
{
    QByteArray raw(32, '\0');
    // Passed in as the buffer's capacity and overwritten with the number of bytes written.
    std::size_t length = 32;
    EVP_PKEY_get_raw_public_key(m_impl->key, reinterpret_cast<unsigned char*>(raw.data()), &length);
    return raw;
}

QString TestSigningKey::publicKeyBase64() const
{
    return QString::fromLatin1(publicKey().toBase64());
}

QByteArray TestSigningKey::sign(const QByteArray& message) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    QByteArray signature(64, '\0');
    std::size_t length = 64;
    // Ed25519 does its own hashing, so no digest is named and the whole message goes into a single
    // EVP_DigestSign call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_impl->key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), static_cast<std::size_t>(message.size()));
    EVP_MD_CTX_free(ctx);
    return signature.toBase64() + "\n";
}

TestHttpServer::TestHttpServer()
{
    // Port 0 lets the system pick a free port, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the loop drains them all.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl TestHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void TestHttpServer::serve(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    // This ends the life of the buffer reference, so the request line had to be copied out first.
    m_buffers.remove(socket);
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    ++m_requests[path];
    const auto found = m_responses.constFind(path);
    const Response response = found != m_responses.constEnd() ? *found : Response{404, "not found", true};
    // The socket stays open without a reply, leaving the client to give up by itself.
    if (!response.answers)
        return;
    // A negative declared length means the real body size; 100 with a 5-byte body promises 95
    // bytes that never come.
    const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
    const QByteArray header = "HTTP/1.1 " + QByteArray::number(response.status)
                              + (response.status == 200 ? " OK" : " Error") + "\r\nContent-Type: application/octet-stream"
                              + (response.location.isEmpty() ? QByteArray() : "\r\nLocation: " + response.location)
                              + "\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    if (response.trickleMs > 0) {
        socket->write(header);
        // As a child of the socket, the timer stops when the connection is deleted.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, body = response.body, sent = qsizetype(0)]() mutable {
            if (sent < body.size())
                socket->write(body.mid(sent++, 1));
        });
        timer->start(response.trickleMs);
        return;
    }
    socket->write(header + response.body);
    if (response.declaredLength < 0)
        socket->disconnectFromHost();
}

QByteArray feedItem(const QByteArray& version, const QByteArray& channel, const QByteArray& link)
{
    QByteArray item = "<item><title>Quirefold " + version + "</title>";
    // Null omits the element, while an empty but non-null version still writes an empty one.
    if (!version.isNull())
        item += "<quirefold:version>" + version + "</quirefold:version>";
    if (!channel.isEmpty())
        item += "<quirefold:channel>" + channel + "</quirefold:channel>";
    return item + "<link>" + link + "</link></item>";
}

QByteArray feedWithItems(const QList<QByteArray>& items)
{
    // Declares the quirefold prefix, without which the elements from feedItem would not be
    // namespace-well-formed.
    QByteArray feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<rss version=\"2.0\" xmlns:quirefold=\"urn:quirefold:updates\"><channel><title>Quirefold</title>";
    for (const QByteArray& item : items)
        feed += item;
    return feed + "</channel></rss>\n";
}

}  // namespace qf::test
