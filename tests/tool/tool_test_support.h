// What the service tool's tests share: the virtual device on a pseudo-terminal
// as COM1, a folder of their own for the program's files and settings, a
// watcher that reads and answers the message boxes, and the serial trace.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include "emulator/model/device_state.h"
#include "fixtures/emulator_process.h"
#include "tool/tool_options.h"

namespace brenlow::testing {

// Windows-1253 bytes of a UTF-8 text, through iconv (not the tool's codec).
std::string Cp1253(const std::string &utf8);

// A device moment (the device keeps its local time as if it were UTC).
std::time_t DeviceTime(int year, int month, int day, int hour, int minute, int second);

// The virtual device, started on its own pseudo-terminal, serving as COM1.
class VirtualDevice {
 public:
  // state: what the device remembers at start (none: a new device).
  explicit VirtualDevice(std::vector<std::string> arguments = {},
                         const korvane::emu::DeviceState *state = nullptr);
  bool running() const { return process_ && process_->running(); }
  const std::string &linePath() const { return process_->line_path(); }
  // One fault line through the device's control connection ("busy 3",
  // "clear"); its answer ("ok", "error: ...").
  std::string Control(const std::string &line) const;
  // What the device has saved since (it saves after every change).
  korvane::emu::DeviceState State() const;

 private:
  korvane::testing::TempFolder folder_;
  std::string state_path_;
  std::string control_path_;
  std::unique_ptr<korvane::testing::EmulatorProcess> process_;
};

// The program's folder, its settings and the library's serial trace, all in
// one temporary folder; the settings start empty.
class ToolPlace {
 public:
  ToolPlace();
  ToolOptions options() const;
  QString appDir() const { return folder_.path() + '/'; }
  // Every byte the tool sent on the line, as printable text, in order.
  QString SentText() const;
  // The trace's notes ("open PATH", "close PATH"), in order.
  QStringList Notes() const;
  // The whole trace, a line for each byte run sent or read and for each note.
  QStringList TraceLines() const;

 private:
  QTemporaryDir folder_;
};

// Reads every modal message box as it comes up and answers it.
class BoxWatcher : public QObject {
  Q_OBJECT

 public:
  struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon;
  };
  explicit BoxWatcher(QMessageBox::StandardButton answer = QMessageBox::Ok);
  const QList<Seen> &seen() const { return seen_; }
  QStringList texts() const;

 private:
  void Check();
  QTimer timer_;
  QMessageBox::StandardButton answer_;
  QList<Seen> seen_;
};

// An address of the test program's own for the device's network link, so
// that suites running side by side never share a device.
QString OwnDeviceAddress();

// True when the library the tool binds has this export.
bool LibraryHas(const char *name);

}  // namespace brenlow::testing
