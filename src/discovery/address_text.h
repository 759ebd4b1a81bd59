// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// "127.0.0.1:12112", "[::1]:12112", "[fe80::1%2]:12112": an IPv6 host in brackets, so that the
// port's colon stays apart from the address's own. Every place that shows a server's address
// writes it this way, so that a found server and the connected one read the same.
QString addressText(const QString& host, quint16 port);
