/*
 * Turns any result code into a message and a suggested action for a person, in English or Greek,
 * and copies such text into a caller's buffer without splitting a UTF-8 character. DescribeResult
 * tries the network table (for network links only), then the library's own table, then the
 * device's status rows, and last builds a text from the number itself. The device rows carry
 * message-box line breaks, so Lines reshapes them, while the library's own texts come back as
 * written.
 */
#include "commands/result_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "commands/status_text_table.h"
#include "link/result_codes.h"

namespace korvane::commands {
namespace {

// One row of the library's own texts; an empty action means there is nothing to suggest.
struct OwnText {
  uint16_t code;
  const char *english_message;
  const char *english_action;
  const char *greek_message;
  const char *greek_action;
};

// Codes of the link and of the library itself; the device's own codes come from
// StatusTextTable. 1 and 2 of the network link are in kNetworkTexts.
constexpr OwnText kOwnTexts[] = {
    {result::kStatusFlag, "status flag raised (not an error)", "",  //
     "σημαία κατάστασης (όχι λάθος)", ""},
    {result::kEnquiryRefused, "the device refused the enquiry (CAN)", "Wait a moment and retry",
     "η συσκευή αρνήθηκε την επικοινωνία (CAN)", "Περιμένετε λίγο και ξαναπροσπαθήστε"},
    {result::kNoAcceptableReply, "no acceptable reply from the device after 6 tries",
     "Check the cable and the line's speed",
     "καμία έγκυρη απάντηση από τη συσκευή μετά από 6 προσπάθειες",
     "Ελέγξτε το καλώδιο και την ταχύτητα της γραμμής"},
    {result::kNoReplyStart, "the device sent no reply within 2 seconds",
     "Check that the device is powered and connected",
     "η συσκευή δεν απάντησε μέσα σε 2 δευτερόλεπτα",
     "Ελέγξτε ότι η συσκευή είναι αναμμένη και συνδεδεμένη"},
    {result::kCommandNotAcknowledged, "the device did not acknowledge the command", "Check the line and the device",
     "η συσκευή δεν επιβεβαίωσε την εντολή", "Ελέγξτε τη γραμμή και τη συσκευή"},
    {result::kEnquiryNotAcknowledged, "the device did not answer on the line",
     "Check the port, the cable and the device's power",
     "η συσκευή δεν απαντά στη γραμμή", "Ελέγξτε τη θύρα, το καλώδιο και την τροφοδοσία της συσκευής"},
    {result::kPortOpenFailed, "the serial port could not be opened",
     "Check the port number or its device path, and that no other program holds the port",
     "η σειριακή θύρα δεν άνοιξε",
     "Ελέγξτε τον αριθμό της θύρας ή τη διαδρομή της συσκευής και ότι δεν την κρατά άλλο πρόγραμμα"},
    {result::kBadArgument, "refused before sending: an argument is missing, too short or out of range",
     "Check the call's arguments",
     "απορρίφθηκε πριν σταλεί: ένα όρισμα λείπει, είναι πολύ μικρό ή εκτός ορίων", "Ελέγξτε τα ορίσματα της κλήσης"},
    {result::kCommandTooLong, "refused before sending: the command is too long for the link",
     "Shorten the texts (a network frame carries 500 bytes)",
     "απορρίφθηκε πριν σταλεί: η εντολή είναι πολύ μεγάλη για τη σύνδεση",
     "Μικρύνετε τα κείμενα (ένα πλαίσιο δικτύου χωρά 500 bytes)"},
    {result::kUnsafeDeviceText, "refused, nothing written: a device text meant for a file name is not a plain name",
     "Check the device's serial number and clock",
     "απορρίφθηκε, δεν γράφτηκε τίποτα: ένα κείμενο της συσκευής για όνομα αρχείου δεν είναι απλό όνομα",
     "Ελέγξτε τον αριθμό σειράς και το ρολόι της συσκευής"},
    {result::kFileHoldsZeroByte, "refused before signing: the document holds a zero byte",
     "The archive could not reproduce such a document; remove the zero bytes",
     "απορρίφθηκε πριν την υπογραφή: το έγγραφο περιέχει μηδενικό byte",
     "Το αρχείο δεν μπορεί να φυλάξει τέτοιο έγγραφο: αφαιρέστε τα μηδενικά bytes"},
    {result::kArchiveWriteFailed,
     "the device signed (or closed the day), but the archive does not hold it as it should (its files could not be "
     "written, or are kept under a safe \".unfiled\" name)",
     "Do not sign or close again: keep the signature line with the document and check the disk",
     "η συσκευή υπέγραψε (ή έκλεισε την ημέρα), αλλά το αρχείο δεν το φυλάσσει όπως πρέπει (τα αρχεία δεν γράφτηκαν "
     "ή φυλάχθηκαν με ασφαλές όνομα \".unfiled\")",
     "Μην υπογράψετε ούτε κλείσετε ξανά: κρατήστε τη γραμμή υπογραφής μαζί με το έγγραφο και ελέγξτε το δίσκο"},
    {result::kArchiveUnavailable,
     "nothing was signed or closed: the archive could not take the document or a file could not be created (an open "
     "block was cancelled)",
     "Check the archive folder and the disk, then try again",
     "δεν υπογράφηκε ούτε έκλεισε τίποτα: το αρχείο δεν μπόρεσε να δεχθεί το έγγραφο ή δεν δημιουργήθηκε ένα αρχείο "
     "(το ανοιχτό μπλοκ ακυρώθηκε)",
     "Ελέγξτε το φάκελο του αρχείου και το δίσκο και ξαναπροσπαθήστε"},
    {result::kFileUnreadable, "nothing was signed: the file to sign cannot be opened or read", "Check the file's name",
     "δεν υπογράφηκε τίποτα: το αρχείο προς υπογραφή δεν ανοίγει ή δεν διαβάζεται", "Ελέγξτε το όνομα του αρχείου"},
    {result::kReportUnfinished, "the device's line report did not end within 100,000 lines or ten minutes",
     "The lines so far are kept; check the device",
     "η αναφορά γραμμών της συσκευής δεν τελείωσε μέσα σε 100.000 γραμμές ή δέκα λεπτά",
     "Οι γραμμές ως εδώ φυλάχθηκαν: ελέγξτε τη συσκευή"},
    {result::kNoOpenDocument, "nothing was sent: no document is open (its start failed, or a block's answer was lost)",
     "Start the document again",
     "δεν στάλθηκε τίποτα: δεν υπάρχει ανοιχτό έγγραφο (η έναρξή του απέτυχε ή χάθηκε η απάντηση ενός μπλοκ)",
     "Ξεκινήστε ξανά το έγγραφο"},
    {result::kNoLinkOpen, "refused before sending: no link is open", "Open the link first, or pass a port",
     "απορρίφθηκε πριν σταλεί: δεν υπάρχει ανοιχτή σύνδεση", "Ανοίξτε πρώτα τη σύνδεση ή δώστε θύρα"},
    // AutoSignerRecover's own answer.
    {65535, "the open day's folder is missing or holds no documents", "Check the archive folder",
     "ο φάκελος της ανοιχτής ημέρας λείπει ή δεν έχει έγγραφα", "Ελέγξτε το φάκελο του αρχείου"},
};

// Over the network 1 and 2 are the link's; the device's own 1 and 2 share the numbers.
constexpr OwnText kNetworkTexts[] = {
    {result::kSdnpSocketFailure, "network link: socket failure",
     "Check this computer's network (the device's own code 1, wrong number of fields, has the same number)",
     "σύνδεση δικτύου: αποτυχία υποδοχής (socket)",
     "Ελέγξτε το δίκτυο του υπολογιστή (ο κωδικός 1 της συσκευής, λάθος πεδίων, έχει τον ίδιο αριθμό)"},
    {result::kSdnpNoAnswer, "network link: the device did not answer",
     "Check the address and the device's network link",
     "σύνδεση δικτύου: η συσκευή δεν απάντησε", "Ελέγξτε τη διεύθυνση και τη σύνδεση δικτύου της συσκευής"},
};

// A linear scan that returns the first row with the code, or nullptr, so a later duplicate of a
// code would never be found.
const OwnText *Find(const auto &table, uint16_t code) {
  for (const OwnText &row : table)
    if (row.code == code) return &row;
  return nullptr;
}

// The table's texts break lines for a fixed-width box: "\r\n", often after a blank.
std::string Lines(std::string_view text) {
  // Drops every carriage return and strips the blanks just before each line feed and at the end,
  // so "retry \r\nnext " becomes "retry\nnext". Blanks after a line feed stay, as in row 15's "
  // not be executed".
  std::string out;
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n')
      while (!out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// Checking kNetworkTexts only for kNetwork lets the same numbers on a serial link reach the
// library's table or the device rows. A code that has a row in the own table never reaches the
// device rows.
ResultText DescribeResult(uint16_t code, ResultLink link, bool greek) {
  const OwnText *own = link == ResultLink::kNetwork ? Find(kNetworkTexts, code) : nullptr;
  if (!own) own = Find(kOwnTexts, code);
  if (own) {
    return greek ? ResultText{own->greek_message, own->greek_action}
                 : ResultText{own->english_message, own->english_action};
  }
  // Device rows come from StatusTextSource, the UTF-8 copy, not from the Windows-1253
  // StatusTextTable.
  if (code < kStatusTextRows) {
    const StatusTexts &row = StatusTextSource[code];
    // Row 0's action ("None") is no action.
    const char *action = code == result::kSuccess ? "" : greek ? row.greek_action : row.english_action;
    // Lines also trims trailing blanks from messages, such as the one that ends row 20's Greek
    // message.
    return {Lines(greek ? row.greek_message : row.english_message), Lines(action)};
  }
  const std::string number = std::to_string(code);
  // This runs only when no table matched. For example, 40 gives "device code 40, which has no
  // text", while 300 gives "code 300 is not one this library returns".
  if (code < 256) {
    // The device's status field is two hex digits: a code it has no text for.
    return greek ? ResultText{"κωδικός συσκευής " + number + " χωρίς κείμενο", ""}
                 : ResultText{"device code " + number + ", which has no text", ""};
  }
  return greek ? ResultText{"ο κωδικός " + number + " δεν είναι κωδικός αυτής της βιβλιοθήκης", ""}
               : ResultText{"code " + number + " is not one this library returns", ""};
}

// When the text is cut, n steps back over continuation bytes. "αβ" is CE B1 CE B2, so with size 4
// n starts at 3, text[3] is B2, n drops to 2, and only "α" and a zero are written.
uint32_t CopyUtf8(const std::string &text, char *buffer, uint32_t size) {
  if (buffer && size > 0) {
    // size > 0 has already been checked, so size - 1 cannot wrap.
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    // Never leave half a character: continuation bytes are 10xxxxxx.
    if (n < text.size())
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    // n can reach 0, for example with size 2 and a text that starts with a two-byte character; the
    // buffer then holds just the zero.
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  // The full length comes back, so a result of size or more means the text was cut and result + 1
  // bytes would hold it. A null buffer or a size of 0 makes this a pure length query.
  return static_cast<uint32_t>(text.size());
}

}  // namespace korvane::commands
