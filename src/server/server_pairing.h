// SPDX-License-Identifier: MIT
#pragma once

#include "pairing_request.h"
#include "server_config.h"
#include "server_link.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QPushButton;
class QWidget;

// The "Pair…" button of the Options page, for a server that serves only the panels it knows by
// their own keys. It is enabled while the link says that the server in use does not know this
// panel, and that server has proved the key id saved for it. A click asks the user for the
// one-time code that the server shows, and offers it to that key alone (PairingRequest); the
// answer is said on the form's message line.
class ServerPairing : public QObject {
    Q_OBJECT
public:
    // The code the user typed; no value when they cancelled. Tests put their own in its place,
    // so that no test waits for a dialog.
    using CodePrompt = std::function<std::optional<QString>(QWidget* parent)>;
    using Say = std::function<void(const QString& text)>;

    ServerPairing(QPushButton& button, ServerLink& link, CodePrompt prompt, Say say,
                  QObject* parent = nullptr);

    // The server in use, its saved id, and the file of the panel's own key.
    void use(const ServerConfig& config, const QString& clientKeyFile);
    void setPrompt(CodePrompt prompt) { m_prompt = std::move(prompt); }

Q_SIGNALS:
    // The server knows this panel now: the link may connect at once instead of at its next try.
    void paired();

private:
    void update();
    void pair();
    void finish(PairingRequest::Outcome outcome, const QString& why);

    QPushButton& m_button;
    ServerLink& m_link;
    CodePrompt m_prompt;
    const Say m_say;
    ServerConfig m_config;
    QString m_clientKeyFile;
    QPointer<PairingRequest> m_request; // while one is under way
};

// A dialog that asks for the code.
ServerPairing::CodePrompt codeDialog();
