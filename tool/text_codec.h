// The library, the device and the report files speak single-byte code pages;
// the windows hold Unicode. Conversion happens here and nowhere else.
#pragma once

#include <QByteArray>
#include <QString>

namespace brenlow {

// Windows-1253 bytes to Unicode and back. Codes the code page leaves unassigned
// stand for the control character with the same number, both ways, so that
// texts made by ToCp737 survive the trip to the file byte for byte. Characters
// the code page cannot carry become "?".
QString FromAnsi(const QByteArray &bytes);
QString FromAnsi(const char *bytes, qsizetype length);
QByteArray ToAnsi(const QString &text);

// Greek letters to the characters whose Windows-1253 codes are their code
// page 737 codes; every other character is kept as it is.
void ToCp737(const QString &text, QString &result);
QString ToCp737(const QString &text);

}  // namespace brenlow
