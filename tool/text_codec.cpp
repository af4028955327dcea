/*
 * Converts between Unicode and the single-byte Windows-1253 code page, using one 256-entry table
 * built on first use from iconv and shared by every call. FromAnsi maps each byte through the
 * table, and ToAnsi maps back, writing '?' for characters outside it. ToCp737 replaces each listed
 * Greek letter with the Unicode character whose Windows-1253 byte equals that letter's code page
 * 737 byte. Passing its result through ToAnsi therefore writes code page 737 bytes.
 */
#include "tool/text_codec.h"

#include <iconv.h>

#include <array>

#include <QHash>

namespace brenlow {
namespace {

// One character through iconv; an empty result when the code page has no such character.
QByteArray Convert(const char *to, const char *from, const QByteArray &input) {
  // A conversion descriptor is opened and closed on every call. A failed open, a rejected sequence
  // or unconverted input all give an empty result.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  QByteArray in = input;
  char out[16];
  char *in_ptr = in.data();
  std::size_t in_left = static_cast<std::size_t>(in.size());
  char *out_ptr = out;
  std::size_t out_left = sizeof out;
  const std::size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1) || in_left != 0) return {};
  return QByteArray(out, static_cast<qsizetype>(sizeof out - out_left));
}

struct Cp1253Table {
  std::array<char16_t, 256> to_unicode{};
  QHash<char16_t, unsigned char> to_byte;

  // Bytes below 0x80 map to themselves. A high byte that iconv cannot decode to one character
  // keeps its own number as the code point, and to_byte maps that code point back to the same
  // byte.
  Cp1253Table() {
    for (int code = 0; code < 256; ++code) {
      char16_t unicode = static_cast<char16_t>(code);
      if (code >= 0x80) {
        const QByteArray utf8 = Convert("UTF-8", "CP1253", QByteArray(1, static_cast<char>(code)));
        const QString decoded = QString::fromUtf8(utf8);
        if (decoded.size() == 1) unicode = decoded.at(0).unicode();
      }
      to_unicode[static_cast<std::size_t>(code)] = unicode;
      to_byte.insert(unicode, static_cast<unsigned char>(code));
    }
  }
};

const Cp1253Table &Table() {
  static const Cp1253Table table;
  return table;
}

// 24 capitals, 24 small letters, then the seven accented capitals and the
// seven accented small letters; final sigma and diaeresis are not converted.
const QString kGreekLetters = QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩαβγδεζηθικλμνξοπρστυφχψωΆΈΊΉΎΌΏάέίήύόώ");

const QString &Cp737Targets() {
  static const QString targets = [] {
    QString result;
    for (QChar letter : kGreekLetters) {
      const QByteArray code = Convert("CP737", "UTF-8", QString(letter).toUtf8());
      // A letter with no single code page 737 byte becomes the '?' byte, which the table maps to
      // '?'.
      const unsigned char byte = code.size() == 1 ? static_cast<unsigned char>(code.at(0)) : '?';
      result.append(QChar(Table().to_unicode[byte]));
    }
    return result;
  }();
  return targets;
}

}  // namespace

QString FromAnsi(const char *bytes, qsizetype length) {
  QString text;
  text.reserve(length);
  for (qsizetype i = 0; i < length; ++i) text.append(QChar(Table().to_unicode[static_cast<unsigned char>(bytes[i])]));
  return text;
}

QString FromAnsi(const QByteArray &bytes) { return FromAnsi(bytes.constData(), bytes.size()); }

QByteArray ToAnsi(const QString &text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  // Characters outside the table become '?'.
  for (QChar c : text) bytes.append(static_cast<char>(Table().to_byte.value(c.unicode(), '?')));
  return bytes;
}

void ToCp737(const QString &text, QString &result) {
  result.clear();
  const QString &targets = Cp737Targets();
  for (QChar c : text) {
    // targets is built from kGreekLetters in the same order, so a letter's index in one is the
    // index of its replacement in the other.
    const qsizetype k = kGreekLetters.indexOf(c);
    result.append(k >= 0 ? targets.at(k) : c);
  }
}

QString ToCp737(const QString &text) {
  QString result;
  ToCp737(text, result);
  return result;
}

}  // namespace brenlow
