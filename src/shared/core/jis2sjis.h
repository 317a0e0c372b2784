#pragma once
// JIS X 0208 between its 7-bit JIS form (ISO-2022-JP: ESC "$B" switches to
// two-byte codes, ESC "(B" back to ASCII) and Shift-JIS (code page 932), by the
// code arithmetic, as the DM and NIF2 files need it. All arguments and results
// are byte strings; the arithmetic is modulo 256. Stateless and thread-safe.

#include <QByteArray>
#include <QString>

// Two Shift-JIS bytes for the JIS code (j1, j2); empty when j1 is outside 0x21..0x7E.
QByteArray JisToSjisChar(uchar j1, uchar j2);
// Two JIS bytes for the Shift-JIS pair (s1, s2). No range check.
QByteArray SjisToJisChar(uchar s1, uchar s2);
// ISO-2022-JP to Shift-JIS. Pairs whose first byte is outside 0x21..0x7E vanish in
// two-byte mode; escape sequences other than ESC "$B" and ESC "(B" are copied.
QByteArray JisToSjis(const QByteArray& jis);
// Shift-JIS to ISO-2022-JP, with a closing ESC "(B" when the text ends in two-byte
// mode. Lead bytes are those of code page 932; half-width katakana stay single bytes.
QByteArray SjisToJis(const QByteArray& sjis);
// 7-bit JIS codes without shift sequences to Shift-JIS.
QByteArray JisBytesToSjis(const QByteArray& codes);
// The text's JIS codes without shift sequences: each double-byte character becomes
// two ASCII characters, single-byte characters stay.
QString ToJisCodes(const QString& text);
