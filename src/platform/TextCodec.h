#pragma once
// Text encodings of the files the system exchanges with Windows programs.
// Code page 932 (Shift-JIS with the Microsoft extensions) is the ANSI code page
// of those files; a file that starts with a UTF-8 byte-order mark is UTF-8.
// Conversions never throw; bytes that cannot be converted become U+FFFD (decode)
// or "?" (encode), and the optional flag tells the caller it happened.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform {

QString decodeCp932(QByteArrayView bytes, bool* lossless = nullptr);
QByteArray encodeCp932(const QString& text, bool* lossless = nullptr);

// Decodes a whole file's bytes: UTF-8 when it starts with a UTF-8 BOM (the BOM is
// dropped), otherwise CP932.
QString decodeFileText(QByteArrayView bytes, bool* lossless = nullptr);

bool hasUtf8Bom(QByteArrayView bytes);

} // namespace platform
