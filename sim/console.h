// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

class QSocketNotifier;

// Texts from a client can hold line breaks and terminal escape sequences. Written as they are,
// one command could forge several lines or repaint the user's terminal; this gives one line
// that shows every character: controls, format characters and lone surrogates as \n, \t or
// \uXXXX, and the backslash doubled so that the escapes stay unambiguous.
QString printableLine(QStringView text);

// Where the simulator tells its user what happens: stdout for the story, stderr for faults.
class Console {
public:
    explicit Console(bool quiet = false);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A terminal or a pipe can take the story more slowly than a pipelined panel makes it. A
    // simulator that waits for it serves at the terminal's pace, and a signal to stop is seen
    // only once the terminal caught up, seconds later. From this call on, what the terminal
    // cannot take at once waits in memory (up to a bound; lines beyond it are counted and
    // left out), and what still waits when the simulator stops is left out. A file is written
    // as before. Needs a running event loop.
    void writeWithoutWaiting();

    // One command as received, unless quiet. Held back until flush(): a write to a terminal for
    // each would be the simulator's floor.
    void command(int client, QStringView text);
    // Writes the commands held back. The server calls it before each batch of replies leaves,
    // so that whoever holds a reply can already read the command in a file of the output.
    void flush();

    // These are written at once, after the commands held back.
    // A line about the traffic (clients coming and going), unless quiet.
    void traffic(const QString& line);
    void info(const QString& line);
    void problem(const QString& line);
    bool quiet() const { return m_quiet; }

private:
    void writeHeld();

    bool m_quiet;
    QByteArray m_held;
    qsizetype m_written = 0; // of m_held, by a descriptor that never waits
    int m_stdout = -1;       // a descriptor of our own that never waits, or -1: stdio
    std::unique_ptr<QSocketNotifier> m_writable;
    qint64 m_leftOut = 0; // lines left out since the terminal fell behind
};
