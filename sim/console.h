// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Texts from a client can hold line breaks and terminal escape sequences. Written as they are,
// one command could forge several lines or repaint the user's terminal; this gives one line
// that shows every character: controls, format characters and lone surrogates as \n, \t or
// \uXXXX, and the backslash doubled so that the escapes stay unambiguous.
QString printableLine(const QString& text);

// Where the simulator tells its user what happens: stdout for the story, stderr for faults.
class Console {
public:
    explicit Console(bool quiet = false) : m_quiet(quiet) {}

    // One command as received, unless quiet.
    void command(int client, const QString& text) const;
    // A line about the traffic (clients coming and going), unless quiet.
    void traffic(const QString& line) const;
    void info(const QString& line) const;
    void problem(const QString& line) const;
    bool quiet() const { return m_quiet; }

private:
    bool m_quiet;
};
