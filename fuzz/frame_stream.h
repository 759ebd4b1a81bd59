// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <cstdint>

// The checks that both frame targets make on a byte stream: the line reader gives the same lines
// however the stream is cut into pieces, every line it gives decodes without breaking an
// invariant of the codec, and a reset makes it start clean. `seed` chooses the pieces.
enum class Reference { None, QtJson };

// With Reference::QtJson, every frame that both the codec and Qt's JSON reader accept must give
// the same frame from either: a second reader that disagrees on a text is a fault of one of them.
void checkFrameStream(const QByteArray& stream, uint32_t seed, Reference reference);
