// SPDX-License-Identifier: MIT
#include "server_settings_form.h"

#include "elided_line.h"
#include "server_settings.h"
#include "server_settings_finder.h"
#include "spoken_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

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
}

void ServerSettingsForm::pick(const FoundServer& server)
{
    m_picked = server;
    m_controls.host.setText(server.address);
    m_controls.port.setText(QString::number(server.port));
    say(QStringLiteral("%1 at %2: Apply connects to it.")
            .arg(server.name, addressText(server.address, server.port)));
}

void ServerSettingsForm::show(const ServerConfig& config)
{
    m_shown = config;
    m_controls.host.setText(config.host);
    m_controls.port.setText(server_settings::portText(config.port));
    m_controls.coverPage.setText(config.coverPage.toString());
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
    if (!m_picked.id.isEmpty() && at(m_picked.address, m_picked.port))
        chosen.serverId = m_picked.id;
    else if (!at(m_shown.host, m_shown.port))
        chosen.serverId.clear();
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
