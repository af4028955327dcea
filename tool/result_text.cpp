#include "tool/result_text.h"

#include "tool/korvane_library.h"

namespace brenlow {

bool LibraryShowsText(uint16_t code, bool network) {
  if (network && (code == 1 || code == 2)) return false;
  return code >= 1 && code <= 34;
}

QString ResultText(uint16_t code, bool network) {
  if (network && code == 1) return QStringLiteral("σφάλμα της υποδοχής δικτύου");
  if (network && code == 2) return QStringLiteral("η συσκευή δεν απάντησε στο δίκτυο");
  switch (code) {
    case 100: return QStringLiteral("η συσκευή αρνήθηκε την επικοινωνία");
    case 101: return QStringLiteral("πρόβλημα στη θύρα επικοινωνίας");
    case 104: return QStringLiteral("η απάντηση της συσκευής ήταν αλλοιωμένη");
    case 257: return QStringLiteral("η συσκευή δεν άρχισε να απαντά");
    case 258: return QStringLiteral("η συσκευή δεν επιβεβαίωσε την εντολή");
    case 259: return QStringLiteral("η συσκευή δεν απαντά στην κλήση");
    case 999: return QStringLiteral("η θύρα επικοινωνίας δεν άνοιξε");
    case kNotBound: return QStringLiteral("η βιβλιοθήκη ή η συνάρτησή της δεν βρέθηκε");
    case 1001: return QStringLiteral("λάθος στοιχεία εντολής· δεν στάλθηκε τίποτα");
    case 1002: return QStringLiteral("η εντολή είναι πολύ μεγάλη για το δίκτυο· δεν στάλθηκε τίποτα");
    case 1003: return QStringLiteral("η συσκευή έδωσε κείμενο που δεν γίνεται όνομα αρχείου");
    case 1006: return QStringLiteral("αδυναμία δημιουργίας αρχείου");
    case 1010: return QStringLiteral("δεν υπάρχει ανοιχτή σύνδεση με τη συσκευή");
    default: return QStringLiteral("αποτυχία");
  }
}

}  // namespace brenlow
