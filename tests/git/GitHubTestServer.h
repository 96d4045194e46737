/*
 * Plays an HTTP server for code under test over a real loopback socket. Each new connection feeds
 * onData, which gathers bytes per socket until a whole request is there, stores it in requests,
 * asks the handler for a Response, writes it and closes. All of this happens in event loop
 * callbacks, so a test must keep that loop turning while it waits, and should call respond before
 * the first request, as without a handler the answer is a 500.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace corvane::test {

// A small HTTP/1.1 server on 127.0.0.1 standing in for GitHub: records every request and answers
// from a handler. Runs on the test's event loop.
class GitHubTestServer : public QObject
{
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first header of that name wins, whatever its case. A missing header and an empty one
        // both give an empty array; headerIndex tells them apart with -1.
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers) {
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            }
            return {};
        }
        int headerIndex(const QByteArray &name) const
        {
            for (int i = 0; i < headers.size(); ++i) {
                if (headers.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
                    return i;
            }
            return -1;
        }
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    GitHubTestServer()
    {
        // Port 0 lets the system pick a free port, so servers in parallel test runs do not
        // collide. port() and base() mean something only once this has succeeded.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString base(const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2").arg(host).arg(port());
    }

    void respond(std::function<Response(const Request &)> handler) { m_handler = std::move(handler); }
    void respond(int status, const QByteArray &body)
    {
        m_handler = [status, body](const Request &) { return Response { status, body, {} }; };
    }

    QList<Request> requests;

private:
    void onData(QTcpSocket *socket)
    {
        // A request may arrive in pieces. An incomplete one stays in this buffer and the function
        // returns, to be called again when more data comes.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        int contentLength = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
            if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = line.mid(colon + 1).trimmed().toInt();
        }
        // With the blank line found at 50 and a Content-Length of 10, the request is whole at 64
        // bytes: 50, the four separator bytes and 10. Without that header the length is 0.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        // The body is copied out before the next line removes the hash entry that buffer refers
        // to.
        request.body = buffer.mid(headerEnd + 4, contentLength);
        m_buffers.remove(socket);
        requests.append(request);

        const Response response = m_handler ? m_handler(request) : Response { 500, "no handler", {} };
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        out += "Content-Type: application/json; charset=utf-8\r\n";
        for (const auto &h : response.headers)
            out += h.first + ": " + h.second + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size())
            + "\r\nConnection: close\r\n\r\n";
        out += response.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    std::function<Response(const Request &)> m_handler;
};

} // namespace corvane::test
