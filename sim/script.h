// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

class Jukebox;
class Library;
class Speaker;

// The server's script behind the "WS_TIRO_CMD disc_panel:" channel. It answers every command
// with one pushed text of its own source, so that the panel's event log shows it at work, and
// tells the simulator's user what it does (volume, spoken texts).
class Script : public QObject {
    Q_OBJECT
public:
    static inline const QString kSource = QStringLiteral("TIRO");

    // The speaker may be null: texts are then only reported.
    Script(const Library& library, Jukebox& jukebox, Speaker* speaker, QObject* parent = nullptr);

    // A command of the script channel, without its prefix.
    void handleCommand(const QString& command);

    int volume() const { return m_volume; }
    bool muted() const { return m_muted; }

Q_SIGNALS:
    void pushed(const QString& text);
    // A line for the simulator's user; client texts in it are not yet made printable.
    void report(const QString& line);

private:
    void changeVolume(int step);
    void search(const QString& text);
    void loadPlaylist(const QString& name);

    const Library& m_library;
    Jukebox& m_jukebox;
    Speaker* m_speaker;
    int m_volume = 50;
    bool m_muted = false;
};
