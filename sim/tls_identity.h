// SPDX-License-Identifier: MIT
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// The simulator's TLS identity: a key pair made once and kept in its state folder, and a
// self-signed certificate for it, made afresh at each start (a panel trusts the key, never the
// certificate's names or dates). The id is the key's (key_id.h).
struct TlsIdentity {
    QSslKey privateKey;
    QSslCertificate certificate;
    QString id;
    QString error; // why there is none, in one line; empty when there is one
};

// The key at `path` (PEM, PKCS #8), made there with mode 0600 when there is none yet. A key
// file that others may read is refused, as ssh refuses one: it can no longer be trusted.
TlsIdentity keptTlsIdentity(const QString& path);
