// SPDX-License-Identifier: MIT
#include "house.h"

#include "command_text.h"

#include <limits>

namespace {

// The trailing blank belongs to the prefix: deviceName() puts the number right behind it and
// deviceNumber() cuts exactly this length off again.
const QLatin1String kGeneratedDevice("Device ");
const QLatin1String kGeneratedCode("CODE_");
// The limit for numbers whose real range is checked later, by deviceName() or codeName().
constexpr int kAnyNumber = std::numeric_limits<int>::max();

} // namespace

// A filled m_devices is what marks a built-in house: the lookups then read the list and leave
// m_generated alone.
House House::builtIn()
{
    House house;
    house.m_units = 2;
    const QStringList tv = {QStringLiteral("POWER"),    QStringLiteral("VOL_UP"),
                            QStringLiteral("VOL_DOWN"), QStringLiteral("MUTE"),
                            QStringLiteral("CH_UP"),    QStringLiteral("CH_DOWN"),
                            QStringLiteral("INPUT")};
    house.m_devices = {
        {QStringLiteral("cdj"),
         {QStringLiteral("POWER"), QStringLiteral("PLAY"), QStringLiteral("STOP"),
          QStringLiteral("NEXT"), QStringLiteral("PREV"), QStringLiteral("EJECT")}},
        {QStringLiteral("Living Room TV"), tv},
        {QStringLiteral("Living Room Amp"),
         {QStringLiteral("POWER"), QStringLiteral("VOL_UP"), QStringLiteral("VOL_DOWN"),
          QStringLiteral("MUTE"), QStringLiteral("INPUT_CD"), QStringLiteral("INPUT_TV")}},
        {QStringLiteral("Kitchen Radio, DAB"),
         {QStringLiteral("POWER"), QStringLiteral("VOL_UP"), QStringLiteral("VOL_DOWN"),
          QStringLiteral("PRESET_1"), QStringLiteral("PRESET_2")}},
        {QStringLiteral("Bedroom Fan"),
         {QStringLiteral("POWER"), QStringLiteral("SPEED_UP"), QStringLiteral("SPEED_DOWN"),
          QStringLiteral("OSCILLATE")}},
        {QStringLiteral("Projector"),
         {QStringLiteral("POWER"), QStringLiteral("INPUT"), QStringLiteral("FREEZE")}},
    };
    return house;
}

// Leaves m_devices empty, which switches the lookups to the counts in m_generated and to names
// composed from a number.
House House::generated(const HouseSize& size)
{
    House house;
    house.m_units = size.units;
    house.m_generated = size;
    return house;
}

// Queries are matched with regard to case. The prefixes end in a blank, so a query word without
// its argument falls through to the empty reply.
QString House::answer(const QString& query) const
{
    if (query == QLatin1String("NumDovras"))
        return QString::number(m_units);
    if (query == QLatin1String("NumDevices"))
        return QString::number(deviceCount());

    const QLatin1String deviceNameQuery("GetDeviceName ");
    const QLatin1String numCodesQuery("GetNumCodes ");
    const QLatin1String codeNameQuery("GetCodeName ");
    if (query.startsWith(deviceNameQuery)) {
        // Text that is no number gives no value here; 0 or a number past the last device becomes
        // an empty text in deviceName().
        const auto number =
            decimalNumber(QStringView(query).mid(deviceNameQuery.size()), kAnyNumber);
        return number ? deviceName(*number) : QString();
    }
    if (query.startsWith(numCodesQuery)) {
        // The test for a known device must come before codeCount(), which uses the number as a
        // list index without checking it.
        const int device = deviceNumber(query.mid(numCodesQuery.size()));
        return device > 0 ? QString::number(codeCount(device)) : QString();
    }
    if (query.startsWith(codeNameQuery)) {
        // Device names may hold commas themselves; the code number follows the last one.
        const QString rest = query.mid(codeNameQuery.size());
        // "Kitchen Radio, DAB,4" splits into the device "Kitchen Radio, DAB" and code 4, which is
        // PRESET_1. Splitting at the first comma would look for a device "Kitchen Radio".
        const qsizetype comma = rest.lastIndexOf(u',');
        if (comma < 0)
            return {};
        // Nothing is trimmed, so a blank before the comma would make the name unknown.
        const int device = deviceNumber(rest.left(comma));
        const auto code = decimalNumber(QStringView(rest).mid(comma + 1), kAnyNumber);
        return device > 0 && code ? codeName(device, *code) : QString();
    }
    return {};
}

int House::deviceCount() const
{
    return m_devices.isEmpty() ? m_generated.devices : int(m_devices.size());
}

QString House::deviceName(int number) const
{
    // Numbers count from 1, while the list below is indexed from 0; this check keeps number - 1
    // inside it.
    if (number < 1 || number > deviceCount())
        return {};
    if (!m_devices.isEmpty())
        return m_devices.at(number - 1).name;
    return kGeneratedDevice + QString::number(number);
}

int House::deviceNumber(const QString& name) const
{
    if (m_devices.isEmpty()) {
        if (!name.startsWith(kGeneratedDevice))
            return 0;
        // The number is limited to the device count here. "Device 0" fails the comparison below,
        // because deviceName(0) is empty.
        const auto number =
            decimalNumber(QStringView(name).mid(kGeneratedDevice.size()), deviceCount());
        // "Device 07" is not a name this house gave out.
        return number && deviceName(*number) == name ? *number : 0;
    }
    // Names must match exactly; were two devices to share a name, the first would answer.
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices.at(i).name == name)
            return i + 1;
    }
    return 0;
}

int House::codeCount(int device) const
{
    // A built-in house needs a device number already known to be valid. A generated one ignores
    // it, since its devices all have the same number of codes.
    return m_devices.isEmpty() ? m_generated.codes : int(m_devices.at(device - 1).codes.size());
}

QString House::codeName(int device, int code) const
{
    // The device must be valid before this call, as codeCount() indexes with it; only the code
    // number is checked here.
    if (code < 1 || code > codeCount(device))
        return {};
    if (!m_devices.isEmpty())
        return m_devices.at(device - 1).codes.at(code - 1);
    return kGeneratedCode + QString::number(code);
}
