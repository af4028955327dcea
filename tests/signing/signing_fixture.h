// Helpers of the signing suites: message boxes caught, files read and written whole,
// and the virtual device's control socket.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fixtures/library_fixture.h"

namespace korvane::testing {

struct ShownBox {
  std::string text;
  std::string caption;
};

// Every message box the library shows from now on, instead of stderr.
std::vector<ShownBox> &CatchMessageBoxes();

std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, std::string_view bytes);
// Entry names of a folder, sorted; empty when it is missing.
std::vector<std::string> FolderEntries(const std::string &folder);

// One line to korvane-emu's control socket; its answer.
std::string EmulatorControl(const std::string &socket_path, const std::string &line);

// A scripted device on the pseudo-terminal of port 1, with the signing waits shortened too.
class SigningWireTest : public LibraryTest {
 protected:
  void SetUp() override;
};

}  // namespace korvane::testing
