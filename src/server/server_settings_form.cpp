// SPDX-License-Identifier: MIT
#include "server_settings_form.h"

#include "elided_line.h"
#include "key_id.h"
#include "server_settings.h"
#include "server_settings_finder.h"
#include "shown_text.h"
#include "spoken_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// What the page shows of the saved id, short enough for its line, and the whole story.
struct IdText {
    QString shown;
    QString told;
};

IdText idText(const ServerConfig& config)
{
    if (config.serverId.isEmpty())
        return {QStringLiteral("No id saved: a TLS key is trusted the first time"),
                QStringLiteral("No server id saved: a server that speaks TLS is trusted the "
                               "first time, and its key's id saved")};
    if (config.idIsKey)
        return {QStringLiteral("Key id %1").arg(config.serverId),
                QStringLiteral("Server id %1, proved by the server's key: a server at this "
                               "address with another key, or in plain text, gets nothing")
                    .arg(config.serverId)};
    return {QStringLiteral("Id %1, as announced (proves nothing)").arg(config.serverId),
            QStringLiteral("Server id %1, as announced: it proves nothing").arg(config.serverId)};
}

// A problem reads inside longer messages; shown alone it is a sentence.
QString sentence(const QString& problem)
{
    return problem.left(1).toUpper() + problem.mid(1) + u'.';
}

} // namespace

ServerSettingsForm::ServerSettingsForm(Controls controls, QObject* parent)
    : QObject(parent), m_controls(controls), m_what(controls.message.accessibleName()),
      m_line(new ElidedLine(controls.message))
{
    connect(&m_controls.apply, &QPushButton::clicked, this, &ServerSettingsForm::apply);
    for (QLineEdit* field : {&m_controls.host, &m_controls.port, &m_controls.coverPage})
        connect(field, &QLineEdit::returnPressed, this, &ServerSettingsForm::apply);
    m_finder = new FoundServerList(
        {m_controls.find, m_controls.found}, [this](const QString& text) { say(sentence(text)); },
        this);
    connect(m_finder, &FoundServerList::picked, this, &ServerSettingsForm::pick);
    connect(&m_controls.forget, &QPushButton::clicked, this, &ServerSettingsForm::forgetId);
}

void ServerSettingsForm::pick(const FoundServer& server)
{
    m_picked = server;
    m_controls.host.setText(server.address);
    m_controls.port.setText(QString::number(server.port));
    say(QStringLiteral("%1 at %2: Apply connects to it.")
            .arg(shown::drawnText(server.name), addressText(server.address, server.port)));
}

void ServerSettingsForm::show(const ServerConfig& config)
{
    m_shown = config;
    m_controls.host.setText(config.host);
    m_controls.port.setText(server_settings::portText(config.port));
    m_controls.coverPage.setText(config.coverPage.toString());
    showId(config);
}

void ServerSettingsForm::showId(const ServerConfig& config)
{
    m_shown.serverId = config.serverId;
    m_shown.idIsKey = config.idIsKey;
    const IdText text = idText(config);
    m_controls.id.setText(m_controls.id.fontMetrics().elidedText(
        text.shown, Qt::ElideRight, m_controls.id.contentsRect().width()));
    m_controls.id.setToolTip(text.told);
    m_controls.id.setAccessibleName(QStringLiteral("Server id: ") + text.told);
    m_controls.forget.setEnabled(!config.serverId.isEmpty());
}

void ServerSettingsForm::forgetId()
{
    ServerConfig chosen = m_shown;
    chosen.serverId.clear();
    chosen.idIsKey = false;
    showId(chosen);
    QString kept;
    if (chosen.settingsFile.isEmpty())
        kept = QStringLiteral("for this run (there is no settings file)");
    else if (!server_settings::saveServerId(chosen.settingsFile, chosen))
        kept = QStringLiteral("for this run only (could not save to %1)").arg(chosen.settingsFile);
    else
        kept = QStringLiteral("in %1").arg(chosen.settingsFile);
    say(QStringLiteral("Id forgotten %1: the next server that answers at %2 is trusted as the "
                       "first time, and its key saved.")
            .arg(kept, addressText(chosen.host, chosen.port)));
    m_shown = chosen;
    Q_EMIT serverChosen(chosen);
}

void ServerSettingsForm::apply()
{
    using namespace server_settings;
    const auto host = checkHost(m_controls.host.text());
    const auto port = checkPort(m_controls.port.text());
    const auto cover = checkCoverPage(m_controls.coverPage.text());
    for (const QString* problem : {&host.problem, &port.problem, &cover.problem}) {
        if (!problem->isEmpty()) {
            say(sentence(*problem));
            return;
        }
    }
    ServerConfig chosen = m_shown;
    chosen.host = *host.value;
    chosen.port = *port.value;
    chosen.coverPage = *cover.value;
    // The id goes with the address it was found at: a server typed in by hand has none.
    const auto at = [&](const QString& host, quint16 port) {
        return chosen.host == host && chosen.port == port;
    };
    if (!m_picked.id.isEmpty() && at(m_picked.address, m_picked.port)) {
        // A TLS server's announced id is its key's, which it must prove before it gets a
        // command; a plain one proves nothing.
        const bool keyId = m_picked.tls && key_id::isKeyId(m_picked.id);
        chosen.serverId = m_picked.tls && !keyId ? QString() : m_picked.id;
        chosen.idIsKey = keyId;
    } else if (!at(m_shown.host, m_shown.port)) {
        chosen.serverId.clear();
        chosen.idIsKey = false;
    }
    showId(chosen);
    choose(chosen);
}

void ServerSettingsForm::choose(ServerConfig chosen)
{
    using namespace server_settings;
    if (chosen.settingsFile.isEmpty())
        say(QStringLiteral("Used for this run; there is no settings file to save to."));
    else if (!saveServer(chosen.settingsFile, chosen))
        say(QStringLiteral("Could not save to %1; used for this run only.")
                .arg(chosen.settingsFile));
    else
        say(QStringLiteral("Saved to %1.").arg(chosen.settingsFile));
    m_shown = chosen;
    Q_EMIT serverChosen(chosen);
}

void ServerSettingsForm::say(const QString& text)
{
    m_line->setText(text);
    speakText(m_controls.message, m_what, text);
}
