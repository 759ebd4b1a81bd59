// SPDX-License-Identifier: MIT
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A TLS identity of the simulator or of the panel: a key pair made once and kept in its state
// folder, and a self-signed certificate for it, made afresh at each start (the other side trusts
// the key, never the certificate's names or dates). The id is the key's (key_id.h).
struct TlsIdentity {
    QSslKey privateKey;
    QSslCertificate certificate;
    QString id;
    QString error; // why there is none, in one line; empty when there is one
};

// The key at `path` (PEM, PKCS #8), made there with mode 0600 when there is none yet, and a
// certificate for it in the name `commonName`. A key file that others may read is refused, as
// ssh refuses one: it can no longer be trusted. Two callers that make the key at once get the
// same one: the first key written is kept.
TlsIdentity keptTlsIdentity(const QString& path, const QString& commonName);
