// The fiscal memory reader: the four lists, the summary grid, and the files
// "fmout.txt" (a printable report) and "log.txt" (one line per closure).
#pragma once

#include <optional>

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

namespace brenlow {

class Form1;

class RFMM : public QWidget {
  Q_OBJECT

 public:
  explicit RFMM(Form1 *main_window);

  // The "Ανάγνωση" button.
  void ReadFiscalMemory();

  // Report field forms: zero-padded numbers (texts that are no number stay
  // as they are), DD/MM/20YY and HH:MM:SS.
  static QString F(const QString &field, int digits);
  static QString D(const QString &field);
  static QString T(const QString &field);

  // A count of records from the device: blanks around digits only, none at
  // all meaning 0, and no more than max; nothing for any other text, so that
  // the reading can refuse it instead of asking for records that are not there.
  static std::optional<int> Count(const QString &field, int max);

  // Record numbers go to the device in a 16-bit argument counted from 0.
  static constexpr int kMaxRecords = 32768;

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  void ReadFiscalMemoryNow();
  void WriteLine(QFile &file, const QString &line, bool convert);

  Form1 *main_;
  QTreeWidget *ListView1;
  QTreeWidget *ListView2;
  QTreeWidget *ListView3;
  QTreeWidget *ListView5;
  QLabel *LIN1[16];
  QProgressBar *PrgBar;
  QPushButton *ReadButton;
  QPushButton *ReturnButton;
  bool reading_ = false;
  bool close_pending_ = false;
};

}  // namespace brenlow
