// SPDX-License-Identifier: MIT
#pragma once

#include "wire_format.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class QSslSocket;

// Offers a one-time pairing code (pairing_wire.h) to the server at host:port, on a connection
// of its own: TLS alone, the panel's own key presented, and the code written only once the
// server has proved the key id `keyId` and said that it does not know this panel. A plain
// server, another key, or anything else gets nothing. The connection is closed once the server
// has answered; the link's own connection then finds the panel paired. One use.
class PairingRequest : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Paired,        // the server took the code and now knows the panel's key
        AlreadyPaired, // the server greeted: it knows this panel already; no code was sent
        Refused,       // the server did not take the code: wrong, expired or used up
        Failed,        // no answer to the code: `why` says what went wrong
    };
    Q_ENUM(Outcome)

    PairingRequest(const QString& host, quint16 port, const QString& keyId,
                   const QString& clientKeyFile, const QString& code,
                   std::chrono::milliseconds timeout, QObject* parent = nullptr);
    ~PairingRequest() override;

    // Finishes later, never inside this call.
    void start();

Q_SIGNALS:
    // Once.
    void finished(PairingRequest::Outcome outcome, const QString& why);

private:
    enum class Phase { Invitation, Handshake, Greeting, Answer };

    void onReadyRead();
    void takeInvitation(const QByteArray& line);
    void onEncrypted();
    void takeLine(const QByteArray& line);
    void finish(Outcome outcome, const QString& why = {});

    const QString m_host;
    const quint16 m_port;
    const QString m_keyId;
    const QString m_clientKeyFile;
    const QString m_code;
    QSslSocket* m_socket = nullptr;
    wire::LineReader m_reader;
    QTimer m_timeout;
    Phase m_phase = Phase::Invitation;
    bool m_done = false;
};
