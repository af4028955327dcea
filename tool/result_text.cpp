#include "tool/result_text.h"

#include "tool/korvane_library.h"

namespace brenlow {

bool LibraryShowsText(uint16_t code, bool network) {
  if (network && (code == 1 || code == 2)) return false;
  return code >= 1 && code <= 34;
}

QString ResultText(uint16_t code, bool network) {
  // The tool's own code for an export it could not bind; the library cannot name it.
  if (code == kNotBound) return QStringLiteral("η βιβλιοθήκη ή η συνάρτησή της δεν βρέθηκε");
  const QString text = kv::KorvaneResultText(code, network);
  return text.isEmpty() ? QStringLiteral("αποτυχία") : text;
}

}  // namespace brenlow
