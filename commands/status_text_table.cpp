/*
 * Keeps the device's status texts for codes 0 to 34 and the message-box words in readable UTF-8,
 * and during compilation re-encodes all of them into one Windows-1253 byte pool. SourceTexts lays
 * the texts out in a fixed order, and BuildPool encodes them one after another, recording where
 * each one starts. EncodedRows and the exported box words then point back into the pool by index.
 * Those indices line up only while SourceTexts, the field order of StatusTexts and the box-word
 * initializers agree. The UTF-8 rows are exported as well, for callers that need text rather than
 * box bytes.
 */
#include "commands/status_text_table.h"

#include <cstdint>
#include <string_view>

#include "link/cp1253_text.h"

namespace korvane::commands {
namespace {

// The texts as the device's makers wrote them. Greek stays readable here and
// becomes Windows-1253 at compile time below; "\r\n" breaks a box line.
constexpr std::array<StatusTexts, kStatusTextRows> kSourceRows{{
    // 0
    {"Κανένα λάθος",
     "Κανένα λάθος",
     "No errors - success",
     "None"},
    // 1
    {"Λάθος πεδίων",
     "Ελέγξτε τον αριθμό των πεδίων",
     "Wrong number of fields",
     "Check the command's field count"},
    // 2
    {"Πεδίο μεγάλο",
     "Κάποιο απο τα πεδία είναι πολύ μεγάλο \r\nδιορθώστε και προσπαθήστε ξανά",
     "Field too long",
     "A field is long: check it & retry"},
    // 3
    {"Πεδίο μικρό",
     "Κάποιο απο τα πεδία είναι πολύ μικρό \r\nδιορθώστε και προσπαθήστε ξανά",
     "Field too small",
     "A field is small: check it & retry"},
    // 4
    {"Λάθος πεδίου",
     "Κάποιο πεδίο έναι λάθος διορθώστε και προσπαθήστε ξανά",
     "Field fixed size mismatch",
     "A field size is wrong: check it & retry"},
    // 5
    {"Λάθος εύρους ή τύπου πεδίων",
     "Το εύρος ή ο τύπος των πεδίων είναι λάθος.διορθώστε και προσπαθήστε ξανά",
     "Field range or type check failed",
     "Check ranges or types in command"},
    // 6
    {"Λάθος κωδικός αίτησης",
     "Διορθώστε και προσπαθήστε ξανά",
     "Bad request code",
     "Correct the request code (unknown)"},
    // 7
    {"Λάθος Τύπος Εκτύπωσης",
     "Επιλέξτε το σωστό τύπο εκτύπωσης",
     "Printing type bad",
     "Correct the specified printing style"},
    // 8
    {"Λάθος Τύπος Εκτύπωσης",
     "Επιλέξτε το σωστό τύπο εκτύπωσης",
     "Printing type bad",
     "Correct the specified printing style"},
    // 9
    {"Λάθος Τύπος Εκτύπωσης",
     "Επιλέξτε το σωστό τύπο εκτύπωσης",
     "Printing type bad",
     "Correct the specified printing style"},
    // 10
    {"Ανοιχτή ημέρα",
     "Κλείστε τη ημέρα με αναφορά Z.",
     "Cannot execute with day open",
     "Issue a Z report to close the day"},
    // 11
    {"Χρειάζεται Jumper",
     "Βραχυκυκλώστε το jumper του ρολογιού και \r\nξαναπροσπαθήστε.",
     "RTC programming requires jumper",
     "Short the 'clock' jumper and retry"},
    // 12
    {"Λάθος Ημερομηνία-Ώρα",
     "Ελέγξτε την ώρα και την ημερομηνία. \r\nΑκόμη ελέγξτε αν η ημερομηνία είναι \r\nπρογενέστερη της τελευταίας αναφοράς Ζ.",
     "RTC date or time invalid",
     "Check the date/time range. Also check \r\nif date is prior to a date of a fiscal \r\nrecord."},
    // 13
    {"Άδεια Περίοδος",
     "Η εντολή δεν εκτελείται σε αυτή την περίοδο",
     "No records in fiscal period",
     "No suggested action; the operation can \r\nnot be executed in the specified period"},
    // 14
    {"Συσκευή σε διεργασία",
     "Περιμένετε την ολοκλήρωση της υπο εκτέλεση εργασίας.",
     "Device is busy in another task",
     "Wait for the device to get ready"},
    // 15
    {"Υπερχείληση",
     "Ο προγραμματισμός του τίτλου δεν μπορεί να εκτελεστεί \r\nγιατί η μνήμη εφορίας δεν \r\nέχει άλλο χώρο",
     "No more header records allowed",
     "No suggested action; the header programming can \r\n not be executed because the \r\nfiscal memory cannot hold more records"},
    // 16
    {"Ανοιχτή υπογραφή",
     "Η εντολή αυτή χρειάζεται κλειστή την διεργασία της \r\nηλεκτρονικής υπογραφής για να λειτουργήσει.",
     "Cannot execute with block open",
     "The specified command requires no open \r\nsignature block for proceeding. Close \r\nthe block and retry."},
    // 17
    {"Αδυναμία ανοίγματος υπογραφής",
     "Ανοίξτε τη διεργασία της ηλεκτρονικής \r\nυπογραφή και ξαναπροσπαθήστε.",
     "Block not open",
     "The specified command requires a signature \r\nblock to be open to execute. \r\nOpen a block and retry."},
    // 18
    {"Λάθος δεδομένα",
     "Τα δεδομένα που περάσατε για σήμανση \r\nείναι σε λάθος format. To σωστό format είναι\r\n HEX (δεκαξαδικό) format",
     "Bad data stream",
     "Means that the passed data to be signed \r\nare of incorrect format. The expected \r\nformat is in HEX (hexadecimal) pairs, \r\nso expected field must have an even \r\nsize and its contents must be in range \r\n'0'-'9' or 'A'-'F' inclusive."},
    // 19
    {"Λάθος δεδομένα υπογραφής",
     "Η υπογραφή που στείλατε είναι λάθος. \r\nΤο αναμενόμενο format είναι 40 \r\nχαρακτηρών σε HEX(δεκαξαδικό) format.",
     "Bad signature field",
     "Means that the passed signature is of \r\nincorrect format. The expected format \r\nis of 40 characters formatted as 20 HEX \r\n(hexadecimal) pairs."},
    // 20
    {"Ειδοποίηση κλεισίματος Z ",
     "Έχουν περάσει 24 ώρες απο το τελευταίο Z. \r\nΠάρτε Z και ξαναπροσπαθήστε.",
     "Z closure time limit",
     "Means that 24 hours passed from the \r\nlast Z closure. Issue a Z and retry."},
    // 21
    {"Λάθος Z",
     "Ο αριθμός του Z  δεν βρέθηκε. \r\nΕπιλέξτε ένα σωστό αριθμό και ξαναπροσπαθήστε.",
     "Z closure not found",
     "The specified Z closure number does not \r\nexist. Pass an existing Z number."},
    // 22
    {"Λάθος ανάγνωσης Z",
     "Ο αριθμός του Z δεν μπορεί να διαβαστεί\r\n(βλάβη συσκευής). Χρεάζεται επισκευή.",
     "Z closure record bad",
     "The requested Z record is unreadable \r\n(damaged). Device requires service"},
    // 23
    {"Διαδικασία εύρεσης σε εξέλιξη",
     "Ο χρήστης χειρίζεται την συσκευή χειροκίνητα. \r\nΠεριμένετε να ολοκληρώσει την εργασία",
     "User browsing in progress",
     "The user is accessing the device by \r\nmanual operation. The protocol usage \r\nis suspended until the user \r\nterminates the keyboard browsing. Just wait or \r\ninform application user."},
    // 24
    {"Μέγιστο όριο υπογραφών",
     "Ο μέγιστος αριθμός των ηλεκτρονικών υπογραφών \r\nπου μπορει να λάβει η συσκευή έχει \r\nξεπεραστεί. Χρεάζεται αναφορά Z.",
     "Signature daily limit reached",
     "The max number of signatures in a day \r\nhave been issued. A Z closure is needed \r\nto free the daily storage memory."},
    // 25
    {"Τέλος χαρτιού",
     "Αντικαταστήστε το χαρτί και ξαναπροπαθήστε",
     "Printer paper end detected",
     "Replace the paper roll and retry"},
    // 26
    {"Συσκευή ασύνδετη",
     "Ο εκτυπωτής είναι ασύνδετος. Χρειάζεται επισκευή.",
     "Printer is offline",
     "Printer disconnection. Service required"},
    // 27
    {"Μνήμη εφορίας ασύνδετη",
     "Χρειάζεται επισκευή.",
     "Fiscal unit is offline",
     "Fiscal disconnection. Service required."},
    // 28
    {"Πρόβλημα συσκευής",
     "Πολλά λάθη στη μνήμη εφορίας.Καλέστε service.",
     "Fatal hardware error",
     "Mostly fiscal errors. Service required."},
    // 29
    {"Μνήμη γεμάτη",
     "Χρειάζεται αλλαγή μνήμης εφορίας.Καλέστε service.",
     "Fiscal unit is full",
     "Need fiscal replacement. Call Service"},
    // 30
    {"Αδυνατή υπογραφή",
     "Χρεάζεται να περάσετε δεδομένα για να \r\nεκδοθή ηλεκτρονική υπογραφή.",
     "No data passed for signature",
     "Need to pass some data to close block"},
    // 31
    {"Δεν βρέθηκε η υπογραφή",
     "Δώστε τον σωστό αριθμό υπογραφής",
     "Signature does not exist",
     "Correct requested signature number"},
    // 32
    {"Πρόβλημα μπαταρίας",
     "Αν το πρόβλημα εξακολουθεί να υφίσταται \r\nπρέπει να καλέσετε serviced",
     "Battery fault detected",
     "If problem persists, service required"},
    // 33
    {"Επανατροφοδότηση σε εξέλιξη",
     "Περιμένετε την ολόκλήρωση και ξαναπροσπαθήστε.",
     "Recovery in progress",
     "This command is not allowed when a \r\nrecovery has started. Finish the \r\nrecovery procedure and retry"},
    // 34
    {"Αδύνατη επανατροφοδότηση ",
     "Πρέπει να έχει προηγηθεί βλάβη CMOS. \r\nΗ επαντροφοδότηση δεν χρειάζεται.",
     "Recovery only after CMOS reset",
     "Attempted to initiate a recovery \r\nprocedure without a previous CMOS \r\nreset. The recovery is not needed."},
}};

// The UTF-8 source of the box words. SourceTexts takes the English words before the Greek ones,
// each set as caption, action label, then code label.
constexpr StatusBoxWords kEnglishSource{"Error", "suggested action:", "Error code "};
// The Greek words, taken second, at pool indices kFirstWord + 3 to kFirstWord + 5.
constexpr StatusBoxWords kGreekSource{"Λάθος", "Λύση:", "Κωδικός λάθους "};

// ---- UTF-8 to Windows-1253, once, at compile time --------------------------

using text::EncodeCp1253;

// Two StatusBoxWords of three texts each. A new field in StatusBoxWords would need this count,
// SourceTexts and the exported words to change together.
constexpr std::size_t kWordTexts = 6;
// 35 rows of four texts plus the six words make 146 texts, the number of entries the pool indexes.
constexpr std::size_t kTexts = kStatusTextRows * 4 + kWordTexts;

// Flattens every text into one array. Row r's four texts land at indices 4r to 4r + 3, in the
// field order of StatusTexts, so row 12 takes 48 to 51, and the words follow from 140.
constexpr std::array<const char *, kTexts> SourceTexts() {
  std::array<const char *, kTexts> texts{};
  std::size_t n = 0;
  for (const StatusTexts &row : kSourceRows) {
    texts[n++] = row.greek_message;
    texts[n++] = row.greek_action;
    texts[n++] = row.english_message;
    texts[n++] = row.english_action;
  }
  // English first, then Greek; kEnglishBoxWords and kGreekBoxWords below depend on this order.
  for (const StatusBoxWords *words : {&kEnglishSource, &kGreekSource}) {
    texts[n++] = words->caption;
    texts[n++] = words->action_label;
    texts[n++] = words->code_label;
  }
  return texts;
}

// Windows-1253 never takes more bytes than UTF-8, so the UTF-8 sizes bound the pool.
consteval std::size_t PoolBound() {
  // Each text counts its UTF-8 bytes plus one for the terminating zero, so "Error" needs 6. A
  // Greek letter takes two bytes here but one in Windows-1253, so the pool may keep spare room at
  // its end.
  std::size_t size = 0;
  for (const char *text : SourceTexts()) size += std::string_view(text).size() + 1;
  return size;
}

// bytes holds every encoded text back to back, and offsets[i] is where text i starts, so a text's
// pointer is bytes plus its offset.
struct Pool {
  std::array<char, PoolBound()> bytes{};
  std::array<std::size_t, kTexts> offsets{};
};

// Runs only during compilation. Each text's start is recorded before it is encoded, and each text
// begins where the previous encoding ended.
consteval Pool BuildPool() {
  Pool pool;
  std::size_t at = 0;
  const auto texts = SourceTexts();
  for (std::size_t i = 0; i < kTexts; ++i) {
    pool.offsets[i] = at;
    // The position EncodeCp1253 returns becomes the start of the next text.
    at = EncodeCp1253(texts[i], pool.bytes.data(), at);
  }
  return pool;
}

// A namespace-scope constant, so the pool lives for the whole program. Addresses into it are
// constant expressions, which the constinit objects below may hold.
constexpr Pool kPool = BuildPool();

// Points at the first encoded byte of the text with that index, following the SourceTexts layout.
constexpr const char *Encoded(std::size_t index) { return kPool.bytes.data() + kPool.offsets[index]; }

// Rebuilds the 35 rows from pool pointers, field by field in the order SourceTexts used, so
// StatusTextTable[r] holds the Windows-1253 form of kSourceRows[r].
constexpr std::array<StatusTexts, kStatusTextRows> EncodedRows() {
  std::array<StatusTexts, kStatusTextRows> rows{};
  for (std::size_t r = 0; r < kStatusTextRows; ++r)
    rows[r] = {Encoded(4 * r), Encoded(4 * r + 1), Encoded(4 * r + 2), Encoded(4 * r + 3)};
  return rows;
}

// The index of the first box word: 35 × 4 = 140.
constexpr std::size_t kFirstWord = kStatusTextRows * 4;

}  // namespace

// constinit forces this to be initialized at compile time, so code in other files may read the
// table during their own static initialization without depending on initialization order.
constinit const std::array<StatusTexts, kStatusTextRows> StatusTextTable = EncodedRows();
// Holds the same UTF-8 pointers as kSourceRows; DescribeResult reads this table, not the encoded
// one.
constinit const std::array<StatusTexts, kStatusTextRows> StatusTextSource = kSourceRows;

// Pool indices 140 to 142, matching the English-first order of SourceTexts.
constinit const StatusBoxWords kEnglishBoxWords{Encoded(kFirstWord), Encoded(kFirstWord + 1),
                                                Encoded(kFirstWord + 2)};
// Pool indices 143 to 145, the Greek words.
constinit const StatusBoxWords kGreekBoxWords{Encoded(kFirstWord + 3), Encoded(kFirstWord + 4),
                                              Encoded(kFirstWord + 5)};

}  // namespace korvane::commands
