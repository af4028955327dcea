// The main window: link choice, device details, last signature, the Z report,
// closing a stale signature block, the fiscal memory reader and the header
// editor (Frame5).
#pragma once

#include <cstdint>
#include <functional>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "tool/header_table.h"
#include "tool/rfmm.h"
#include "tool/tool_options.h"

namespace brenlow {

class Form1 : public QWidget {
  Q_OBJECT

 public:
  explicit Form1(ToolOptions options);
  ~Form1() override;

  // Start-up: settings, table, port list, link and port. Separate from the
  // constructor so that its message boxes come after the window exists.
  void Form_Load();

  // Runs one named query with the common result handling; its result code.
  int16_t QueryDevice(const QString &name);

  // Pads a header line to the printer's width for its justification.
  static QString JustifyTxt(const QString &TXT, int max, const QString &just, int wid);
  int LineMode(int line) const;
  void ClearHeaderLines();
  void SendHeader();
  void SaveHeaderRecord(const QString &client);
  void LoadHeaderRecord(const QString &client);

  // Button and list handlers, by their controls' names.
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click(int index);
  void Command5_Click();
  void Combo1_Click(int line);
  void Combo2_Click(int line);
  void Combo3_Click();
  void Option1_Click();

  int16_t comPort() const { return ComPort; }
  const QString &appDir() const { return AppDir; }
  const ToolOptions &options() const { return options_; }
  const QString &headerLine(int i) const { return HeaderLines[i]; }
  int16_t lastResult() const { return LastResult; }
  RFMM *fiscalMemoryWindow() const { return rfmm_.data(); }

  // The tool's message box, titled with its name; its windows report errors here.
  void Box(QMessageBox::Icon icon, const QString &text);

  // The path serial port n stands for, as the library resolves it.
  static QString PortDevicePath(int n);

  // One device operation at a time, from a button's first library call to
  // its last. Meanwhile the windows' controls are off, each library call runs
  // on a worker thread while this thread's event loop turns, a call or a busy
  // device that keeps the window waiting gets a Stop offer, and a close waits
  // for the operation to end. Nested scopes belong to the outermost one.
  class Operation {
   public:
    explicit Operation(Form1 &window);
    ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

   private:
    Form1 &window_;
  };
  bool operationRunning() const { return operation_depth_ > 0; }
  bool stopRequested() const { return stop_requested_; }
  // Asks the running operation to give up at its next step; the library call
  // in progress is never cut short.
  void RequestStop();
  // Runs one library call on a worker thread and returns its result once it
  // has returned. Only inside an Operation; the window thread makes no other
  // library call meanwhile (the library takes one call at a time).
  uint16_t Call(const std::function<uint16_t()> &call);
  // Tells why an operation failed: what failed, in the device's texts from
  // the library where it has them, in the tool's own words otherwise.
  void ReportFailure(const QString &what, uint16_t result);
  bool networkLink() const;

 signals:
  void stopAsked();

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  enum class Outcome { kDone, kAgain, kStopped };
  Outcome CommonResultHandling(uint16_t result, const QString &what);
  bool WaitWhileBusy();
  void OfferStop();
  void SetControlsEnabled(bool enabled);
  void LinkSelection();
  bool ReopenPort();
  void BuildWindow();
  QWidget *BuildHeaderEditor();

  ToolOptions options_;
  HeaderTable table_;

  int16_t ComPort = 0;
  QString AppDir;
  int16_t LastResult = 0;
  QString HeaderLines[6];

  QRadioButton *Option1_0 = nullptr;
  QRadioButton *Option1_2 = nullptr;
  QComboBox *Combo3 = nullptr;
  QLineEdit *Text1 = nullptr;
  QPushButton *Command1 = nullptr;
  QPushButton *Command2 = nullptr;
  QPushButton *Command3 = nullptr;
  QPushButton *Command4[2] = {};
  QPushButton *Command5 = nullptr;
  QLabel *vend = nullptr;
  QLabel *signer[2] = {};
  QLineEdit *ddta[2] = {};
  QLabel *ldate = nullptr;
  QLabel *ltime = nullptr;
  QLabel *lpnum = nullptr;
  QLabel *ldaily = nullptr;
  QLabel *lsign = nullptr;
  QLineEdit *Text3[6] = {};
  QComboBox *Combo1[6] = {};
  QComboBox *Combo2[6] = {};

  QPointer<RFMM> rfmm_;

  int operation_depth_ = 0;
  bool stop_requested_ = false;
  bool close_pending_ = false;
  bool busy_seen_ = false;      // the device answered 14 during this operation
  bool stop_window_ = false;    // the message window was put up for the offer
};

}  // namespace brenlow
