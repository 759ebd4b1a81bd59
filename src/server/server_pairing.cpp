// SPDX-License-Identifier: MIT
#include "server_pairing.h"

#include <QInputDialog>
#include <QPushButton>

using namespace std::chrono_literals;

ServerPairing::ServerPairing(QPushButton& button, ServerLink& link, CodePrompt prompt, Say say,
                             QObject* parent)
    : QObject(parent), m_button(button), m_link(link), m_prompt(std::move(prompt)),
      m_say(std::move(say))
{
    connect(&m_button, &QPushButton::clicked, this, &ServerPairing::pair);
    connect(&m_link, &ServerLink::statusChanged, this, &ServerPairing::update);
    update();
}

void ServerPairing::use(const ServerConfig& config, const QString& clientKeyFile)
{
    m_config = config;
    m_clientKeyFile = clientKeyFile;
    update();
}

void ServerPairing::update()
{
    const LinkStatus status = m_link.status();
    // The code goes only to a key whose id is saved, which the user can compare with the one
    // that the server shows beside the code.
    const bool pairable = status.refusal == LinkStatus::Refusal::NotPaired && m_config.idIsKey &&
                          !status.keyId.isEmpty() && status.keyId == m_config.serverId;
    m_button.setEnabled(pairable && !m_request);
}

void ServerPairing::pair()
{
    if (m_request)
        return;
    const std::optional<QString> typed = m_prompt(m_button.window());
    const QString code = typed ? typed->trimmed() : QString();
    if (code.isEmpty())
        return;
    m_request = new PairingRequest(m_config.host, m_config.port, m_config.serverId, m_clientKeyFile,
                                   code, 10s, this);
    connect(m_request, &PairingRequest::finished, this, &ServerPairing::finish);
    update();
    m_say(QStringLiteral("Pairing with the server\u2026"));
    m_request->start();
}

void ServerPairing::finish(PairingRequest::Outcome outcome, const QString& why)
{
    m_request->deleteLater();
    m_request = nullptr;
    switch (outcome) {
    case PairingRequest::Outcome::Paired:
        m_say(QStringLiteral("Paired."));
        Q_EMIT paired();
        break;
    case PairingRequest::Outcome::AlreadyPaired:
        m_say(QStringLiteral("The server knows this panel already."));
        Q_EMIT paired();
        break;
    case PairingRequest::Outcome::Refused:
        m_say(QStringLiteral("The server refused the code: type the one it shows now."));
        break;
    case PairingRequest::Outcome::Failed:
        m_say(QStringLiteral("Not paired: %1.").arg(why));
        break;
    }
    update();
}

ServerPairing::CodePrompt codeDialog()
{
    return [](QWidget* parent) -> std::optional<QString> {
        bool ok = false;
        const QString code = QInputDialog::getText(
            parent, QStringLiteral("Pair with the server"),
            QStringLiteral("The pairing code that the server shows:"), QLineEdit::Normal, {}, &ok);
        return ok ? std::optional<QString>(code) : std::nullopt;
    };
}
