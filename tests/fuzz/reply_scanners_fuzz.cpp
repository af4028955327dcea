// Reply texts from the device: the status fields, the signature close reply and the archive
// names formed from it, the words of closure records and report lines. None may crash or
// overrun, and a name the archive would use is always a plain name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/text_fields.h"
#include "fuzz_check.h"
#include "protocol/status_fields.h"
#include "signing/archive.h"
#include "signing/signature_reply.h"

namespace protocol = korvane::protocol;
namespace signing = korvane::signing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char *>(data), size);
  int fields[3] = {-1, -1, -1};
  if (protocol::ParseStatusFields(reply, fields)) {
    for (int field : fields) FUZZ_CHECK(field >= 0 && field <= 255);
  }

  const std::string spaced = protocol::SlashesToSpaces(reply);
  FUZZ_CHECK(spaced.size() == reply.size());
  for (int z_digits : {0, 4}) {
    const signing::SignatureReply scanned = signing::ScanSignatureReply(spaced, z_digits);
    (void)signing::SignatureLine(scanned);
    if (signing::NamesArePlain(scanned)) {
      const std::string name = signing::DocumentFileName(scanned);
      FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
      FUZZ_CHECK(signing::IsPlainNamePart(signing::DocumentStem(scanned)));
    }
  }
  std::vector<std::string> words;
  if (signing::ScanWholeWords(spaced, 6, signing::kMaxWholeWord, &words)) {
    for (const std::string &word : words) FUZZ_CHECK(word.size() <= signing::kMaxWholeWord);
  }
  (void)signing::ArchiveDate(reply);
  (void)signing::ArchiveTime(reply);

  // Fiscal memory records and the A/ and Q/ lines are read as words and numbers.
  const std::vector<std::string> reply_words = korvane::commands::ReplyWords(reply);
  for (std::size_t i = 0; i < reply_words.size() + 2; ++i) (void)korvane::commands::WordAt(reply_words, i);
  int32_t a = 0, b = 0, c = 0, d = 0;
  int32_t *const numbers[] = {&a, &b, &c, &d};
  FUZZ_CHECK(korvane::commands::ScanNumbers(reply, numbers, 4) <= 4);
  return 0;
}
