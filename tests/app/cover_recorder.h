// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A cover page server that counts the requests for /cover.asp, so that a test sees where the
// panel's web view asked for its page. It answers on the test's own event loop.
class CoverRecorder : public QObject {
public:
    bool listen(const QHostAddress& address = QHostAddress::LocalHost)
    {
        // Connected before listen(), so that no connection arrives unhandled. Call listen() once:
        // a second call would connect a second handler.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, which url() then reads back; url() is therefore
        // of use only after this succeeds.
        return m_server.listen(address, 0);
    }

    QUrl url() const
    {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(m_server.serverAddress().toString());
        url.setPort(m_server.serverPort());
        url.setPath(QStringLiteral("/cover.asp"));
        return url;
    }

    int requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request can arrive in pieces, so the bytes gather per socket until the blank line
            // that ends the head.
            m_pending[socket] += socket->readAll();
            const QByteArray& head = m_pending[socket];
            if (!head.contains("\r\n\r\n"))
                return;
            // The blank or question mark after the path keeps /cover.aspx from counting. Other
            // requests get the same answer uncounted.
            if (head.startsWith("GET /cover.asp ") || head.startsWith("GET /cover.asp?"))
                ++m_requests;
            m_pending.remove(socket);
            const QByteArray body = "<html><body>cover</body></html>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: "
                          "no-store\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes only after the written answer has gone out.
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
    int m_requests = 0;
};
