// SPDX-License-Identifier: MIT
#include "pairing_desk.h"

#include "key_id.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDigits = 8;

// The list goes under another name, mode 0600 from its creation, then takes the real name: a
// panel paired is never lost to a half-written file.
bool writePrivately(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

} // namespace

QByteArray codeDigits(const QString& typed)
{
    QByteArray digits;
    for (const QChar c : typed) {
        if (c == u' ' || c == u'-')
            continue;
        // Anything but an ASCII digit makes a code that matches none.
        digits.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    }
    return digits;
}

PairingDesk::PairingDesk(QString pairedFile, Limits limits, ShowCode show,
                         std::function<Clock::time_point()> now)
    : m_file(std::move(pairedFile)), m_limits(limits), m_show(std::move(show)),
      m_now(std::move(now))
{
}

QString PairingDesk::open()
{
    QFile file(m_file);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(m_file, file.errorString());
        const QList<QByteArray> lines = file.read(1024 * 1024).split('\n');
        for (const QByteArray& line : lines) {
            const QString id = QString::fromLatin1(line.trimmed());
            if (key_id::isKeyId(id))
                m_paired.insert(id);
            else if (!id.isEmpty())
                return QStringLiteral("%1 holds a line that is no key id: \"%2\"")
                    .arg(m_file, id.left(40));
        }
    }
    renew();
    return {};
}

bool PairingDesk::knows(const QString& keyId) const
{
    return m_paired.contains(keyId);
}

bool PairingDesk::offer(const QString& keyId, const QString& code)
{
    renewIfExpired();
    const QByteArray digits = codeDigits(code);
    // The length is no secret (every code has eight digits); the digits are compared whole.
    const bool right = digits.size() == m_code.size() &&
                       CRYPTO_memcmp(digits.constData(), m_code.constData(), size_t(kDigits)) == 0;
    if (!right || !key_id::isKeyId(keyId)) {
        if (++m_wrong >= m_limits.wrongTries)
            renew();
        return false;
    }
    m_paired.insert(keyId);
    save();
    renew();
    return true;
}

void PairingDesk::renewIfExpired()
{
    if (m_now() >= m_expiry)
        renew();
}

void PairingDesk::renew()
{
    m_code.clear();
    for (int i = 0; i < kDigits; ++i)
        m_code.append(char('0' + QRandomGenerator::system()->bounded(10)));
    m_expiry = m_now() + m_limits.validity;
    m_wrong = 0;
    if (m_show)
        m_show(QString::fromLatin1(m_code.left(4) + '-' + m_code.mid(4)), m_limits.validity);
}

bool PairingDesk::save()
{
    QStringList ids(m_paired.cbegin(), m_paired.cend());
    ids.sort();
    if (writePrivately(m_file, ids.join(u'\n').toLatin1() + '\n')) {
        m_saveError.clear();
        return true;
    }
    m_saveError = QStringLiteral("cannot keep the paired panels in %1; the panel is paired for "
                                 "this run only")
                      .arg(m_file);
    return false;
}
