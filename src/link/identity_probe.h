// SPDX-License-Identifier: MIT
#pragma once

#include "wire_format.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class QSslSocket;

// Asks the server at host:port to prove a key id, as the link would, and sends it nothing: the
// TCP connection, the invitation read, the TLS handshake, the key compared, and the connection
// closed. A plain server, another key, or anything else fails. One use.
class IdentityProbe : public QObject {
    Q_OBJECT
public:
    IdentityProbe(const QString& host, quint16 port, const QString& keyId,
                  std::chrono::milliseconds timeout, QObject* parent = nullptr);
    ~IdentityProbe() override;

    void start();

Q_SIGNALS:
    // Once: whether the server proved the id, and if not, why, in plain words.
    void finished(bool proved, const QString& why);

private:
    void onReadyRead();
    void onEncrypted();
    void finish(bool proved, const QString& why);

    const QString m_host;
    const quint16 m_port;
    const QString m_keyId;
    QSslSocket* m_socket = nullptr;
    wire::LineReader m_reader;
    QTimer m_timeout;
    bool m_handshaking = false;
    bool m_done = false;
};
