// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct HouseSize {
    int units = 0;
    int devices = 0;
    int codes = 0; // per device
};

// The server's interface units and the devices behind them with their IR code names, as the
// direct queries report them. The queries name no unit, so every unit shows the same devices.
class House {
public:
    // Two units; the jukebox "cdj" among a few household devices, one name holding a comma.
    static House builtIn();
    // Names are made up on demand ("Device 7", "CODE_3"), so a large house costs no memory.
    static House generated(const HouseSize& size);

    // The reply to a direct query, given without its "WS_SS_CMD dovrax " prefix; an empty text
    // for any query, number or name that the house does not know.
    QString answer(const QString& query) const;

private:
    struct Device {
        QString name;
        QStringList codes;
    };

    int deviceCount() const;
    QString deviceName(int number) const;        // empty when unknown
    int deviceNumber(const QString& name) const; // 0 when unknown
    int codeCount(int device) const;
    QString codeName(int device, int code) const;

    int m_units = 0;
    QList<Device> m_devices; // built-in
    HouseSize m_generated;   // used when m_devices is empty
};
