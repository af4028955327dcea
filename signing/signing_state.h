// The signing flow's state: the open day's folder, the document being signed and the two
// base64 latches. One per process, like the link it runs over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace korvane::signing {

// Closes the flow's open document when the state is reset or replaced.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// Where the automatic flow's document stands. Blocks and closes are taken only while one is open,
// so the device never signs bytes that temp.txt does not hold.
enum class DocumentPhase : uint8_t {
  kNone,      // no document: never started, start failed, filed, cancelled, or in doubt
  kOpen,      // the device's block is open and temp.txt holds exactly what it was given
  kRecovery,  // a re-signing: blocks go to the device only
};

struct SigningState {
  std::string z_folder;       // the open day's folder, with its separator
  std::string document_path;  // temp.txt in that folder
  std::unique_ptr<std::FILE, FileCloser> document;  // temp.txt, open for appending while kOpen
  DocumentPhase phase = DocumentPhase::kNone;
  std::string moved_aside_path;         // where the last start put an unfiled temp.txt (empty: none)
  bool send_block_base64 = false;       // SendBlock's latch
  bool auto_send_block_base64 = false;  // AutoSendBlock's own latch
};

SigningState &Flow();

}  // namespace korvane::signing
