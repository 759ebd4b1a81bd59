// SPDX-License-Identifier: MIT
#include "key_id.h"

#include <QCryptographicHash>

namespace key_id {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int kBase = 32;
constexpr qsizetype kHalf = 13; // base32 characters before each check character
constexpr qsizetype kGroup = 7;

int valueOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
        return u - u'A';
    if (u >= u'2' && u <= u'7')
        return 26 + (u - u'2');
    return -1;
}

// Luhn mod N over the base32 alphabet: it catches every single wrong character and most
// swaps of two neighbours.
QChar checkCharacter(QStringView text)
{
    int factor = 2;
    int sum = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        int addend = factor * valueOf(text[i]);
        factor = factor == 2 ? 1 : 2;
        sum += addend / kBase + addend % kBase;
    }
    return QLatin1Char(kAlphabet[(kBase - sum % kBase) % kBase]);
}

QString base32(const QByteArray& bytes, qsizetype characters)
{
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5 && out.size() < characters) {
            out += QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    return out;
}

} // namespace

QString fromPublicKey(const QByteArray& subjectPublicKeyInfoDer)
{
    const QByteArray digest =
        QCryptographicHash::hash(subjectPublicKeyInfoDer, QCryptographicHash::Sha256);
    const QString data = base32(digest, 2 * kHalf);
    QString checked;
    for (qsizetype half = 0; half < 2; ++half) {
        const QStringView part = QStringView(data).sliced(half * kHalf, kHalf);
        checked += part;
        checked += checkCharacter(part);
    }
    QString id;
    for (qsizetype at = 0; at < checked.size(); at += kGroup) {
        if (!id.isEmpty())
            id += u'-';
        id += checked.mid(at, kGroup);
    }
    return id;
}

bool isKeyId(const QString& text)
{
    if (text.size() != kLength)
        return false;
    QString checked;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = (i + 1) % (kGroup + 1) == 0;
        if (dash != (text[i] == u'-'))
            return false;
        if (dash)
            continue;
        if (valueOf(text[i]) < 0)
            return false;
        checked += text[i];
    }
    for (qsizetype half = 0; half < 2; ++half) {
        const QStringView part = QStringView(checked).sliced(half * (kHalf + 1), kHalf);
        if (checkCharacter(part) != checked[half * (kHalf + 1) + kHalf])
            return false;
    }
    return true;
}

} // namespace key_id
