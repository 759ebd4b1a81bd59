// SPDX-License-Identifier: MIT
#include "tls_identity.h"

#include "key_id.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

struct Freer {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};
template <typename T> using Owned = std::unique_ptr<T, Freer>;

QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

QByteArray privateKeyPem(EVP_PKEY* key)
{
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        return {};
    return bioBytes(bio.get());
}

QByteArray publicKeyDer(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    if (size <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return bytes;
}

// Self-signed, and valid from a day ago (a panel's clock may be behind) to the end of 9999:
// nobody checks the dates of a pinned key, and a certificate that expires would only break a
// library that does.
QByteArray certificatePem(EVP_PKEY* key, const QByteArray& commonName)
{
    Owned<X509> certificate(X509_new());
    if (!certificate)
        return {};
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 60 * 60);
    ASN1_TIME_set_string(X509_getm_notAfter(certificate.get()), "99991231235959Z");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.constData()), -1,
                               -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key);
    if (X509_sign(certificate.get(), key, EVP_sha256()) <= 0)
        return {};
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), certificate.get()))
        return {};
    return bioBytes(bio.get());
}

// Written under another name with mode 0600 from its creation, then linked to the real name: no
// moment in which the key is in a file that others may read, no half-written key under the real
// name, and a key that another caller wrote there meanwhile is never replaced (`raced`).
QString writeKeyFile(const QString& path, const QByteArray& pem, bool& raced)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make the folder %1").arg(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // A name of its own for each writer, so that two never write into one file.
    const QByteArray temporary = QFile::encodeName(
        path + QStringLiteral(".new-%1").arg(QRandomGenerator::system()->generate64(), 0, 16));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(temporary));
    bool written = ::write(fd, pem.constData(), size_t(pem.size())) == pem.size();
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    const bool linked =
        written && ::link(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    raced = written && !linked && errno == EEXIST;
    ::unlink(temporary.constData());
    if (!linked && !raced)
        return QStringLiteral("cannot write %1").arg(path);
    return {};
}

Owned<EVP_PKEY> readKey(const QString& path, QString& error)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        error = QStringLiteral("cannot read %1").arg(path);
        return nullptr;
    }
    if ((info.st_mode & 077) != 0) {
        error = QStringLiteral("the key %1 may be read by others (mode %2): it is not used; "
                               "remove it to make a new one (a new id), or chmod 600 it")
                    .arg(path, QString::number(info.st_mode & 0777, 8));
        return nullptr;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    const QByteArray pem = file.read(64 * 1024);
    Owned<BIO> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // A damaged key is not replaced behind the user's back: panels know its id.
    if (!key)
        error = QStringLiteral("%1 holds no private key; remove it to make a new one (a new id)")
                    .arg(path);
    return key;
}

} // namespace

TlsIdentity keptTlsIdentity(const QString& path, const QString& commonName)
{
    TlsIdentity identity;
    Owned<EVP_PKEY> key;
    bool raced = false;
    if (!QFileInfo::exists(path)) {
        // P-256: made in well under a millisecond, and every TLS library speaks it.
        key.reset(EVP_EC_gen("P-256"));
        const QByteArray pem = key ? privateKeyPem(key.get()) : QByteArray();
        if (pem.isEmpty()) {
            identity.error = QStringLiteral("cannot make a key pair");
            return identity;
        }
        identity.error = writeKeyFile(path, pem, raced);
        if (!identity.error.isEmpty())
            return identity;
    }
    if (!key || raced) {
        key = readKey(path, identity.error);
        if (!key)
            return identity;
    }
    const QByteArray certificate = certificatePem(key.get(), commonName.toUtf8());
    identity.privateKey = QSslKey(privateKeyPem(key.get()), QSsl::Ec, QSsl::Pem);
    identity.certificate = QSslCertificate(certificate, QSsl::Pem);
    identity.id = key_id::fromPublicKey(publicKeyDer(key.get()));
    if (identity.privateKey.isNull() || identity.certificate.isNull())
        identity.error = QStringLiteral("cannot make a certificate for the key in %1").arg(path);
    return identity;
}
