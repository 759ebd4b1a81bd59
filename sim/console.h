// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Texts from a client can hold line breaks and terminal escape sequences. Written as they are,
// one command could forge several lines or repaint the user's terminal; this gives one line
// that shows every character: controls, format characters and lone surrogates as \n, \t or
// \uXXXX, and the backslash doubled so that the escapes stay unambiguous.
QString printableLine(QStringView text);

// Where the simulator tells its user what happens: stdout for the story, stderr for faults.
class Console {
public:
    explicit Console(bool quiet = false) : m_quiet(quiet) {}
    ~Console() { flush(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // One command as received, unless quiet. Held back until flush(): a pipelined panel sends
    // tens of thousands a second, and a write to a terminal for each would be the simulator's
    // floor.
    void command(int client, QStringView text);
    // Writes the commands held back. The server calls it before each batch of replies leaves,
    // so that whoever holds a reply can already read the command in the output.
    void flush();

    // These are written at once, after the commands held back.
    // A line about the traffic (clients coming and going), unless quiet.
    void traffic(const QString& line);
    void info(const QString& line);
    void problem(const QString& line);
    bool quiet() const { return m_quiet; }

private:
    bool m_quiet;
    QByteArray m_held;
};
