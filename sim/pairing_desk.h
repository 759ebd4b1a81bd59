// SPDX-License-Identifier: MIT
#pragma once

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>

// Which panels the simulator serves when it serves only paired ones, known by their keys' ids
// (key_id.h) in a file of its state folder, and the one-time code that pairs another.
//
// There is one code at a time, of eight digits from the system's random source. It is void once
// it has paired a panel, once its validity has passed, or after the wrong tries allowed, and a
// new one is made and shown at once. Every code not taken gets the same answer, whatever the
// reason, and codes are compared in constant time: an offer tells nothing but yes or no.
class PairingDesk {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::chrono::milliseconds validity = std::chrono::minutes(5);
        int wrongTries = 5; // per code
    };
    // `show` gets each new code, for the person who pairs; nothing else ever sees it.
    using ShowCode = std::function<void(const QString& code, std::chrono::milliseconds validFor)>;

    PairingDesk(QString pairedFile, Limits limits, ShowCode show,
                std::function<Clock::time_point()> now = &Clock::now);

    // Reads the paired ids, and makes and shows the first code. An error in one line, or empty.
    QString open();
    bool knows(const QString& keyId) const;
    // True when `code` is the code in force: the panel of `keyId` is paired from then on. A
    // panel that presented no key (an empty id) is never paired.
    bool offer(const QString& keyId, const QString& code);
    // Makes a new code when the one in force has expired; the server calls it when it expires.
    void renewIfExpired();
    // When the code in force expires.
    Clock::time_point expiry() const { return m_expiry; }
    // Why the last paired id could not be kept in the file; empty when it was.
    QString saveError() const { return m_saveError; }

private:
    void renew();
    bool save();

    const QString m_file;
    const Limits m_limits;
    const ShowCode m_show;
    const std::function<Clock::time_point()> m_now;
    QSet<QString> m_paired;
    QByteArray m_code; // digits only
    Clock::time_point m_expiry;
    int m_wrong = 0;
    QString m_saveError;
};

// The digits of a code as the user typed it: blanks and dashes between groups are dropped.
QByteArray codeDigits(const QString& typed);
