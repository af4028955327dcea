/*
 * Reads the device's fiscal memory into a window and two files. The summary reply (RFM) comes
 * first, because its fields give both the grid's sixteen counts and the number of records to ask
 * for. Per-kind records (RFMREC) follow in a fixed order: CMOS faults, technician interventions,
 * header changes, then Z closures. That order matters because each closure's log line counts the
 * dates already gathered for the first three kinds. Every failure inside the reading (a refused
 * call, a stop request, a bad count, an overflowing total, a failed write) is thrown as
 * ReadingStopped and handled in one place. The close button is held off while a reading runs.
 */
#include "tool/rfmm.h"

#include <cmath>
#include <cstdint>

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QThread>
#include <QVBoxLayout>

#include "tool/form1.h"
#include "tool/korvane_library.h"
#include "tool/result_text.h"
#include "tool/text_codec.h"
#include "tool/zul_mess.h"

namespace brenlow {
namespace {

// Column widths are given in twips, fifteen to a pixel on a common screen.
int Pixels(int twips) { return twips / 15; }

// The tables are sized for the largest fiscal memory the device keeps.
constexpr int kSummaryFields = 92;
// Only the first five fields of a CMOS or technician record are kept.
constexpr int kEventFields = 5;
// Header-change and Z records keep up to 85 fields.
constexpr int kRecordFields = 85;
// A DateTable stops taking dates at this size, so dates past the 400th are left out of the log's
// per-day counts.
constexpr int kDateTableSize = 400;

// Fields numbered from 1; a field past the reply is empty. Extra fields
// beyond the table's size are dropped.
class Fields {
 public:
  // The reply is split on '/'. For example, "a/b/c" with limit 2 keeps "a" and "b", and field 3
  // then reads as empty.
  Fields(const QString &reply, int limit) : parts_(reply.split('/')) {
    if (parts_.size() > limit) parts_.resize(limit);
  }
  // Field 0, negative numbers and numbers past the last part all give an empty string, so callers
  // never index out of range.
  QString operator()(int n) const { return n >= 1 && n <= parts_.size() ? parts_[n - 1] : QString(); }

 private:
  QStringList parts_;
};

// Widths arrive in twips and are turned into pixels here. The lists are flat, with no tree
// decoration, and the last column does not stretch.
void SetupColumns(QTreeWidget *list, const std::vector<std::pair<QString, int>> &columns) {
  QStringList titles;
  for (const auto &column : columns) titles << column.first;
  list->setColumnCount(static_cast<int>(columns.size()));
  list->setHeaderLabels(titles);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    list->setColumnWidth(i, Pixels(columns[static_cast<std::size_t>(i)].second));
  }
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAlternatingRowColors(true);
  list->header()->setStretchLastSection(false);
}

bool IsNumber(const QString &text, double *value) {
  bool ok = false;
  *value = text.trimmed().toDouble(&ok);
  return ok && !text.trimmed().isEmpty();
}

// The dates of one kind's records read so far.
class DateTable {
 public:
  void Clear() { dates_.clear(); }
  // Dates past kDateTableSize are dropped without notice.
  void Add(const QString &date) {
    if (dates_.size() < kDateTableSize) dates_ << date;
  }
  // Matching is exact on the whole string, so callers must trim dates the same way before adding
  // and before counting.
  int Count(const QString &date) const { return static_cast<int>(dates_.count(date)); }

 private:
  QStringList dates_;
};

// Below 2^63, so that the rounded value and its negation fit a long long.
constexpr double kLargestWhole = 9.0e18;

// Why a reading stops: the message shown, after the port is closed.
struct ReadingStopped {
  // The message text shown to the user and appended to the report.
  QString why;
  // Stays 0 for stops that are not a library call's failure, such as a file error or a user stop;
  // then no code is shown.
  uint16_t result = 0;  // the library's code, when a call failed
};

}  // namespace

// Reads digits one by one and refuses before an overflow could happen. With max 32768, "32769" is
// refused: after 3276 the digit 9 gives (32768-9)/10 = 3275, which 3276 exceeds. "32768" passes,
// because (32768-8)/10 = 3276 is not exceeded. A sign, decimal point or inner blank gives nothing,
// and an empty text gives 0.
std::optional<int> RFMM::Count(const QString &field, int max) {
  const QString text = field.trimmed();
  int value = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    const int digit = c.unicode() - u'0';
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// For example, ("12.6", 4) gives "0013" and ("-5", 3) gives "-005", because the sign is added
// after padding and so is not counted in the width. Text such as "abc" is returned unchanged.
QString RFMM::F(const QString &field, int digits) {
  double value = 0;
  // "nan", "inf" and numbers past any whole type have no digit form: shown as read.
  if (!IsNumber(field, &value) || !std::isfinite(value) || std::fabs(value) >= kLargestWhole) return field;
  // nearbyint follows the current rounding mode, which by default rounds half to even, so "2.5"
  // becomes 2 and then "0002".
  const long long whole = static_cast<long long>(std::nearbyint(value));
  const QString text = QString::number(whole < 0 ? -whole : whole).rightJustified(digits, '0');
  return whole < 0 ? '-' + text : text;
}

// Turns "DDMMYY" into "DD/MM/20YY"; for example, "311224" gives "31/12/2024".
QString RFMM::D(const QString &field) {
  return field.left(2) + '/' + field.mid(2, 2) + QStringLiteral("/20") + field.right(2);
}

// Turns "HHMMSS" into "HH:MM:SS"; for example, "101500" gives "10:15:00".
QString RFMM::T(const QString &field) { return field.left(2) + ':' + field.mid(2, 2) + ':' + field.right(2); }

// A top-level window with no parent. WA_DeleteOnClose makes every accepted close delete it.
RFMM::RFMM(Form1 *main_window) : QWidget(nullptr), main_(main_window) {
  setObjectName(QStringLiteral("RFMM"));
  setWindowTitle(QStringLiteral("RFM"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto *root = new QVBoxLayout(this);

  // The summary grid: one row per kind, one column per count.
  auto *grid = new QGridLayout;
  root->addLayout(grid);
  const QString rows[4] = {QStringLiteral("Αλλαγές Τίτλων:"), QStringLiteral("Βλάβες CMOS:"),
                           QStringLiteral("Επεμβάσεις Τεχνικού:"), QStringLiteral("Aναφορές Z:")};
  const QString columns[4] = {QStringLiteral("Καταχωρήθηκαν"), QStringLiteral("Δυν. Αποθήκευσης"),
                              QStringLiteral("Κατεστραμένες Εγγραφές"), QStringLiteral("Σωστές Εγγραφές")};
  // Column titles sit in row 0, starting at column 1, which leaves column 0 for the row titles.
  for (int c = 0; c < 4; ++c) grid->addWidget(new QLabel(columns[c], this), 0, c + 1, Qt::AlignCenter);
  for (int r = 0; r < 4; ++r) {
    grid->addWidget(new QLabel(rows[r], this), r + 1, 0);
    for (int c = 0; c < 4; ++c) {
      // LIN1 is filled row by row (index r*4+c), which is the same order as grid_fields in the
      // reading, so each grid row shows four consecutive summary fields.
      QLabel *&label = LIN1[r * 4 + c];
      label = new QLabel(this);
      label->setObjectName(QStringLiteral("LIN1_%1").arg(r * 4 + c));
      label->setFrameShape(QFrame::StyledPanel);
      label->setAlignment(Qt::AlignCenter);
      label->setMinimumWidth(90);
      grid->addWidget(label, r + 1, c + 1);
    }
  }
  PrgBar = new QProgressBar(this);
  PrgBar->setObjectName(QStringLiteral("PrgBar"));
  PrgBar->setValue(0);
  root->addWidget(PrgBar);

  // Creates a named, empty tree view owned by the window; its columns are set separately.
  auto list = [this](const QString &name) {
    auto *view = new QTreeWidget(this);
    view->setObjectName(name);
    return view;
  };
  ListView1 = list(QStringLiteral("ListView1"));
  ListView2 = list(QStringLiteral("ListView2"));
  ListView3 = list(QStringLiteral("ListView3"));
  ListView5 = list(QStringLiteral("ListView5"));
  const QString A = QStringLiteral("A/A"), DATE = QStringLiteral("ΗΜΕΡΟΜΗΝΙΑ"), TIME = QStringLiteral("ΩΡΑ");
  SetupColumns(ListView1, {{A, 700}, {DATE, 1250}, {TIME, 900}, {QStringLiteral("(Z)"), 500}});
  SetupColumns(ListView2, {{A, 700}, {DATE, 1250}, {TIME, 900}, {QStringLiteral("(Z)"), 500}});
  SetupColumns(ListView3, {{A, 700},
                           {DATE, 1250},
                           {TIME, 900},
                           {QStringLiteral("(Z)"), 500},
                           {QStringLiteral("Γραμμές"), 1000},
                           {QStringLiteral("Τίτλος"), 2000}});
  // The Z list has 55 columns: six fixed, ten VAT columns (retail and wholesale for each of five
  // letters), 36 fuel columns (six groups of six) and three disconnection totals.
  std::vector<std::pair<QString, int>> z_columns = {{QStringLiteral("A/A"), 600},
                                                    {DATE, 1250},
                                                    {TIME, 900},
                                                    {QStringLiteral("ΑΠΟΔ."), 600},
                                                    {QStringLiteral("ΛΙΑΝ. ΠΩΛ.(ΑΒΓΔ)"), 900},
                                                    {QStringLiteral("ΧΟΝΔΡ. ΠΩΛ.(ΑΒΓΔ)"), 900}};
  for (QChar letter : QStringLiteral("ΑΒΓΔΕ")) {
    z_columns.push_back({QStringLiteral("Φ.Π.Α. (%1)ΛΙΑΝ.").arg(letter), 800});
    z_columns.push_back({QStringLiteral("Φ.Π.Α. (%1)ΧΟΝΔ.").arg(letter), 800});
  }
  for (int n = 1; n <= 6; ++n) {
    for (const QString &title : {QStringLiteral("ΚΩΔ. ΚΑΥΣΙΜΟΥ (%1)"), QStringLiteral("ΠΕΡΓΡΑΦΗ ΚΑΥ. (%1)"),
                                 QStringLiteral("QTY ΛΙΑΝ (%1)"), QStringLiteral("SALE ΛΙΑΝ (%1)"),
                                 QStringLiteral("QTY XΟΝΔΡ. (%1)"), QStringLiteral("SALE ΧΟΝΔΡ. (%1)")}) {
      z_columns.push_back({title.arg(n), 500});
    }
  }
  z_columns.push_back({QStringLiteral("ΑΠΟΣΥΝΔ. Φ.Μ."), 500});
  z_columns.push_back({QStringLiteral("ΑΠΟΣΥΝΔ. PRN"), 500});
  z_columns.push_back({QStringLiteral("ΑΠΟΣΥΝΔ. ΕΘΕΔ"), 1000});
  SetupColumns(ListView5, z_columns);

  // Puts a title label above a list, with no margins, in one container widget.
  auto titled = [this](const QString &title, QTreeWidget *view) {
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title, box));
    layout->addWidget(view);
    return box;
  };
  auto *lists = new QGridLayout;
  root->addLayout(lists, 1);
  lists->addWidget(titled(QStringLiteral("Βλάβες CMOS"), ListView1), 0, 0);
  lists->addWidget(titled(QStringLiteral("Επεμβάσεις Τεχνικού"), ListView2), 0, 1);
  lists->addWidget(titled(QStringLiteral("Αλλαγές Λεκτικού"), ListView3), 0, 2);
  // The Z list spans all three columns of the second row, and the row stretch gives it the spare
  // height.
  lists->addWidget(titled(QStringLiteral("Αναφορές 'Ζ'"), ListView5), 1, 0, 1, 3);
  lists->setRowStretch(1, 1);

  auto *buttons = new QHBoxLayout;
  root->addLayout(buttons);
  ReadButton = new QPushButton(QStringLiteral("Ανάγνωση"), this);
  ReadButton->setObjectName(QStringLiteral("ReadButton"));
  ReturnButton = new QPushButton(QStringLiteral("Επιστροφή"), this);
  ReturnButton->setObjectName(QStringLiteral("ReturnButton"));
  buttons->addStretch();
  buttons->addWidget(ReadButton);
  buttons->addWidget(ReturnButton);
  // ReturnButton goes through close(), and so through closeEvent, which defers the close while a
  // reading runs.
  connect(ReadButton, &QPushButton::clicked, this, &RFMM::ReadFiscalMemory);
  connect(ReturnButton, &QPushButton::clicked, this, &QWidget::close);
  resize(1100, 760);
}

namespace {

// The message names the file and carries Qt's own error string for it.
QString FileTrouble(const QFile &file, const QString &doing) {
  return QStringLiteral("Αδυναμία %1 του αρχείου «%2»: %3").arg(doing, file.fileName(), file.errorString());
}

}  // namespace

// With convert set, Greek letters go through ToCp737 first, so the file's bytes come out in code
// page 737; lines passed with convert off hold only ASCII. Every line ends in CRLF. A failed write
// throws with result 0, so no library code is added to its message.
void RFMM::WriteLine(QFile &file, const QString &line, bool convert) {
  if (file.write(ToAnsi(convert ? ToCp737(line) : line) + "\r\n") < 0) {
    throw ReadingStopped{FileTrouble(file, QStringLiteral("εγγραφής"))};
  }
}

// Ignoring the event keeps the window, and so the widgets the reading writes into, alive until
// ReadFiscalMemory sees close_pending_.
void RFMM::closeEvent(QCloseEvent *event) {
  // A reading under way owns this window's lists and files: it is asked to
  // stop, and the window closes when it has.
  if (reading_) {
    close_pending_ = true;
    main_->RequestStop();
    event->ignore();
    return;
  }
  event->accept();
}

// Does nothing while the main window reports another operation running. The Operation object stays
// alive for the whole reading. reading_ marks the span in which closeEvent defers, and a close
// asked for meanwhile is carried out only after ReadFiscalMemoryNow has returned.
void RFMM::ReadFiscalMemory() {
  if (main_->operationRunning()) return;
  Form1::Operation operation(*main_);
  reading_ = true;
  ReadFiscalMemoryNow();
  reading_ = false;
  if (close_pending_) {
    close_pending_ = false;
    close();  // deleted later, once this call has returned
  }
}

// Clears the lists and truncates both files before the device is asked, so an earlier reading's
// output never mixes with this one's.
void RFMM::ReadFiscalMemoryNow() {
  const int16_t port = main_->comPort();
  // The per-kind date tables are rebuilt on every reading; the Z loop's log lines count against
  // them.
  DateTable cmos_dates, technician_dates, header_dates;
  ListView1->clear();
  ListView2->clear();
  ListView3->clear();
  ListView5->clear();

  // Both files live in the application folder and are rewritten from empty on each reading.
  QFile report(main_->appDir() + QStringLiteral("fmout.txt"));
  QFile log(main_->appDir() + QStringLiteral("log.txt"));
  // Without both files there is nothing to read into: the device is not asked.
  for (QFile *file : {&report, &log}) {
    // The first file that fails to open ends the reading with a box, before the port is touched.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      main_->Box(QMessageBox::Critical, FileTrouble(*file, QStringLiteral("δημιουργίας")));
      return;
    }
  }

  ShowMessage(QStringLiteral("Ανάγνωση Φορολογικής Μνήμης"), QStringLiteral("Παρακαλώ περιμένετε..........."));
  // The port is closed before it is opened, so the reading starts from an opened port whatever
  // state an earlier call left it in.
  kv::VCloseSerial(port);
  kv::VOpenSerial(port);

  try {
    // A refused call leaves its text empty; reading on would write a report of blanks.
    auto check = [this](uint16_t result, const QString &what) {
      if (main_->stopRequested()) {
        throw ReadingStopped{QStringLiteral("Η ανάγνωση σταμάτησε με αίτηση του χρήστη")};
      }
      if (result != 0) throw ReadingStopped{what, result};
    };
    OutString summary_text;
    check(main_->Call([&] { return kv::RFM(0, summary_text); }),
          QStringLiteral("Η συσκευή δεν έδωσε τα σύνολα της φορολογικής μνήμης"));
    // The summary reply is limited to kSummaryFields fields.
    const Fields summary(summary_text.text(), kSummaryFields);
    // Fields 2–5, 7–10, 12–15 and 17–20 give the four rows; fields 1, 6, 11 and 16 do not appear
    // in the grid.
    const int grid_fields[16] = {2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 17, 18, 19, 20};
    for (int i = 0; i < 16; ++i) LIN1[i]->setText(summary(grid_fields[i]));
    // The counts of the records to ask for; the report's sections follow them.
    auto count_of = [&](int field) {
      const std::optional<int> count = Count(summary(field), kMaxRecords);
      if (!count) {
        throw ReadingStopped{QStringLiteral("Η συσκευή έδωσε μη αποδεκτό αριθμό εγγραφών «%1» (πεδίο %2)")
                                 .arg(summary(field))
                                 .arg(field)};
      }
      return *count;
    };
    // The header, CMOS and technician counts come from the first field of their rows. Z records
    // are read up to field 20, the sound count, while field 17 only adds to the progress bar's
    // maximum.
    const int header_count = count_of(2), cmos_count = count_of(7), technician_count = count_of(12),
              closure_count = count_of(17), sound_closures = count_of(20);

    // The summary block.
    const QString equals_100 = ' ' + QString(100, '=');
    const QString separator =
        QStringLiteral("|-------------------|----------------|------------------|--------------------------|-----------------|");
    WriteLine(report, equals_100, false);
    WriteLine(report,
              QStringLiteral("                       ΑΝΑΓΝΩΣΗ ΜΝΗΜΗΣ ΕΦΟΡΙΑΣ (") +
                  main_->options().today().toString(QStringLiteral("dd/MM/yyyy")) + ')',
              true);
    WriteLine(report, equals_100, false);
    WriteLine(report,
              QStringLiteral("|                   |  ΚΑΤΑΧΩΡΗΘΗΚΑΝ | ΔΥΝ. ΑΠΟΘΗΚΕΥΣΗΣ |   ΚΑΤΕΣΤΡΑΜΕΝΕΣ ΕΓΓΡΑΦΕΣ |  ΣΩΣΤΕΣ ΕΓΓΡΑΦΕΣ|"),
              true);
    WriteLine(report,
              QStringLiteral("|                   |----------------|------------------|--------------------------|-----------------|"),
              false);
    // Writes one table row: the four summary fields starting at first, each padded to four digits.
    auto summary_row = [&](const QString &title, int first) {
      WriteLine(report,
                title + F(summary(first), 4) + QStringLiteral("     |        ") + F(summary(first + 1), 4) +
                    QStringLiteral("      |             ") + F(summary(first + 2), 4) +
                    QStringLiteral("         |       ") + F(summary(first + 3), 4) + QStringLiteral("      |"),
                true);
    };
    summary_row(QStringLiteral("|     AΛΛΑΓΕΣ ΤΙΤΛΟΥ|       "), 2);
    WriteLine(report, separator, false);
    summary_row(QStringLiteral("|        ΒΛΑΒΕΣ CMOS|       "), 7);
    WriteLine(report, separator, false);
    summary_row(QStringLiteral("|ΕΠΕΜΒΑΣΕΙΣ ΤΕΧΝΙΚΟΥ|       "), 12);
    WriteLine(report, separator, false);
    summary_row(QStringLiteral("|       ΑΝΑΦΟΡΕΣ 'Ζ'|       "), 17);
    WriteLine(report, ' ' + QString(101, '='), false);

    // The extra 1 is the summary itself, so the bar starts at 1 of the maximum. For example,
    // counts 2, 3, 1 and 10 give a maximum of 17.
    PrgBar->setMaximum(header_count + cmos_count + technician_count + closure_count + 1);
    PrgBar->setValue(1);
    int progress = 1;
    // Past the maximum the bar stays where it is, so reading more Z records than field 17 states
    // cannot push it beyond its range.
    auto advance = [&] {
      ++progress;
      if (progress <= PrgBar->maximum()) PrgBar->setValue(progress);
    };

    // The section titles end in " (", and the raw summary text plus ')' closes them, so "ΒΛΑΒΕΣ
    // CMOS (" with "3" becomes "ΒΛΑΒΕΣ CMOS (3)".
    auto section_title = [&](const QString &title, const QString &count) {
      for (int i = 0; i < 4; ++i) WriteLine(report, QString(), false);
      WriteLine(report, QString(101, '_'), false);
      WriteLine(report, title + count + ')', true);
      WriteLine(report, QString(101, '_'), false);
    };
    // For example, number "0001" and fields "311224", "101500" and "7" give "0001 [31/12/2024]
    // [10:15:00] z->7".
    auto record_line = [](const QString &n, const Fields &record) {
      return n + QStringLiteral(" [") + D(record(2)) + QStringLiteral("] [") + T(record(3)) + QStringLiteral("] z->") +
             record(4);
    };

    // CMOS faults (kind 1) and technician interventions (kind 2).
    auto event_section = [&](const QString &title, int count_field, int count, int16_t kind, DateTable &dates,
                             QTreeWidget *view) {
      section_title(title, summary(count_field));
      for (int n = 1; n <= count; ++n) {
        OutString text;
        // Records are asked for from index 0, while they are shown numbered from 1.
        check(main_->Call([&] { return kv::RFMREC(0, kind, static_cast<int16_t>(n - 1), text); }),
              QStringLiteral("Η συσκευή δεν έδωσε την εγγραφή %1 του τμήματος «%2»").arg(n).arg(title.chopped(2)));
        const Fields record(text.text(), kEventFields);
        // The trimmed date is stored, matching the trimmed date the Z loop counts with.
        dates.Add(TrimBlanks(record(2)));
        const QString number = F(QString::number(n), 4);
        new QTreeWidgetItem(view, {number, D(record(2)), T(record(3)), record(4)});
        WriteLine(report, record_line(number, record), true);
        advance();
      }
    };
    // Both event kinds, and then the header changes, must be read before the Z loop, whose log
    // lines count their dates.
    event_section(QStringLiteral("ΒΛΑΒΕΣ CMOS ("), 7, cmos_count, 1, cmos_dates, ListView1);
    event_section(QStringLiteral("ΕΠΕΜΒΑΣΕΙΣ ΤΕΧΝΙΚΟΥ ("), 12, technician_count, 2, technician_dates, ListView2);

    // Header changes (kind 0), each with its six lines.
    section_title(QStringLiteral("ΑΛΛΑΓΕΣ ΤΙΤΛΟΥ ("), summary(2));
    // Each header change adds one row to the list and one to the report, followed by its six title
    // lines.
    for (int n = 1; n <= header_count; ++n) {
      OutString text;
      check(main_->Call([&] { return kv::RFMREC(0, 0, static_cast<int16_t>(n - 1), text); }),
            QStringLiteral("Η συσκευή δεν έδωσε την εγγραφή %1 των αλλαγών τίτλου").arg(n));
      const Fields record(text.text(), kRecordFields);
      header_dates.Add(TrimBlanks(record(2)));
      const QString number = F(QString::number(n), 4);
      new QTreeWidgetItem(ListView3, {number, D(record(2)), T(record(3)), record(4), record(5)});
      // The six title lines are the odd fields 7, 9, …, 17. Each becomes a sub-row marked "-" in
      // column 0, with the text in the title column (5).
      for (int line = 0; line < 6; ++line) {
        auto *row = new QTreeWidgetItem(ListView3, {QStringLiteral("-")});
        row->setText(5, TrimBlanks(record(7 + 2 * line)));
      }
      WriteLine(report, record_line(number, record) + QStringLiteral("  LINES->") + record(5), true);
      for (int line = 0; line < 6; ++line) WriteLine(report, TrimBlanks(record(7 + 2 * line)), true);
      advance();
    }

    // Daily closures (kind 3): as many as are sound.
    section_title(QStringLiteral("ΑΝΑΦΟΡΕΣ 'Ζ' ("), summary(17));
    // The three totals cover fields 5, 6 and 7 of every sound Z record.
    int32_t fiscal_memory_total = 0, printer_total = 0, ethed_total = 0;
    // A sum the 32-bit totals cannot hold stops the reading rather than wrap.
    auto add = [](int32_t &total, const QString &field, int closure) {
      const double sum = std::nearbyint(static_cast<double>(total) + Val(field));
      if (!(sum >= INT32_MIN && sum <= INT32_MAX)) {
        throw ReadingStopped{QStringLiteral("Το σύνολο αποσυνδέσεων ξεπερνά τα όρια στην αναφορά Ζ %1 («%2»)")
                                 .arg(closure)
                                 .arg(field)};
      }
      total = static_cast<int32_t>(sum);
    };
    for (int n = 1; n <= sound_closures; ++n) {
      OutString text;
      check(main_->Call([&] { return kv::RFMREC(0, 3, static_cast<int16_t>(n - 1), text); }),
            QStringLiteral("Η συσκευή δεν έδωσε την αναφορά Ζ %1").arg(n));
      const Fields record(text.text(), kRecordFields);
      // A 10 ms pause follows each Z record before its fields are used.
      QThread::msleep(10);
      const QString number = F(QString::number(n), 4);
      auto *row = new QTreeWidgetItem(ListView5, {number, D(record(2)), T(record(3))});
      // Fields 4 to 10 fill columns 3 to 9, so date and time stay in columns 1 and 2.
      for (int field = 4; field <= 10; ++field) row->setText(field - 1, record(field));
      add(fiscal_memory_total, record(5), n);
      add(printer_total, record(6), n);
      add(ethed_total, record(7), n);
      WriteLine(report,
                number + QStringLiteral(" [") + D(record(2)) + QStringLiteral("] [") + T(record(3)) + ']' +
                    QStringLiteral(" |  Α/Α ΑΝΑΦΟΡΑΣ 'Ζ'=") + F(record(4), 4) +
                    QStringLiteral(" | ΑΠΟΣΥΝΔΕΣΕΙΣ Φ.Μ=") + F(record(5), 4) +
                    QStringLiteral(" | ΑΠΟΣΥΝΔΕΣΕΙΣ ΕΚΤΥΠΩΤΗ=") + F(record(6), 4) +
                    QStringLiteral(" | ΑΠΟΣΥΝΔΕΣΕΙΣ ΕΘΕΔ=") + F(record(7), 4) +
                    QStringLiteral(" | ΣΥΝΟΛΟ ΑΠΟΔΕΙΞΕΩΝ=") + F(record(8), 4) + QStringLiteral(" | ΗΜΕΡΑΣ=") +
                    F(record(9), 4) + QStringLiteral(" |  ΠΑΗΨ=") + TrimBlanks(record(10)),
                true);
      // A closure with a blank date gets no log line. k, i and j count that day's CMOS faults,
      // header changes and technician interventions, in that order.
      const QString date = TrimBlanks(record(2));
      const int k = cmos_dates.Count(date), i = header_dates.Count(date), j = technician_dates.Count(date);
      if (!date.isEmpty()) {
        const QString d = record(2), t = record(3);
        // The date and time are rewritten as YYMMDDHHMM with seconds dropped; for example,
        // "311224" and "101500" give "2412311015". Then follow the Z number (4 digits), field 9 (8
        // digits), field 10 cut to 40 characters, field 7 (3 digits) and the three day counts (3
        // digits each).
        WriteLine(log,
                  d.right(2) + d.mid(2, 2) + d.left(2) + t.left(2) + t.mid(2, 2) + ' ' + F(record(4), 4) + ' ' +
                      F(record(9), 8) + ' ' + record(10).left(40) + ' ' + F(record(7), 3) + ' ' +
                      F(QString::number(k), 3) + ' ' + F(QString::number(i), 3) + ' ' + F(QString::number(j), 3),
                  true);
      }
      advance();
    }
    // Flushing before closing turns a write failure into an error the user sees, instead of one
    // that close() would let pass.
    if (!log.flush()) throw ReadingStopped{FileTrouble(log, QStringLiteral("εγγραφής"))};
    log.close();
    WriteLine(report, QString(), false);
    WriteLine(report,
              QStringLiteral("ΣΥΝΟΛΑ ΑΠΟΣΥΝΔΕΣΕΩΝ -> ΑΠΟΣΥΝΔΕΣΕΙΣ Φ.Μ=") + QString::number(fiscal_memory_total) +
                  QStringLiteral(" ΑΠΟΣΥΝΔΕΣΕΙΣ ΕKΤΥΠΩΤΗ=") + QString::number(printer_total) +
                  QStringLiteral(" ΑΠΟΣΥΝΔΕΣΕΙΣ ΕΘΕΔ=") + QString::number(ethed_total),
              true);
    // The report is flushed here so its write error is caught inside the try; it is closed after
    // the port.
    if (!report.flush()) throw ReadingStopped{FileTrouble(report, QStringLiteral("εγγραφής"))};
  } catch (const ReadingStopped &stopped) {
    // The port is closed and the busy window removed before any box appears.
    kv::VCloseSerial(port);
    HideMessage();
    QString why = stopped.why;
    // Codes 1 to 34 (apart from 1 and 2 over the network) are left to the library's own box and
    // get only the number here. Other nonzero codes get the number and ResultText's words. A
    // result of 0 adds nothing.
    const bool library_text = stopped.result && LibraryShowsText(stopped.result, main_->networkLink());
    if (library_text) {
      why += QStringLiteral(" (κωδικός %1)").arg(stopped.result);
    } else if (stopped.result) {
      why += QStringLiteral(" (κωδικός %1: %2)")
                 .arg(stopped.result)
                 .arg(ResultText(stopped.result, main_->networkLink()));
    }
    why += QStringLiteral(".\nΗ ανάγνωση διακόπηκε.");
    // The log's lines would look whole, so a partial log goes; the report
    // keeps what was read and says, last, that it stops short.
    log.close();
    log.remove();
    // Only the message's first line goes into the report, without the closing sentence. This write
    // and the close that follows are not checked.
    report.write(ToAnsi(ToCp737(QStringLiteral("*** ΕΛΛΙΠΗΣ ΑΝΑΓΝΩΣΗ: ") + why.section('\n', 0, 0) +
                                QStringLiteral(" ***"))) +
                 "\r\n");
    report.close();
    // Stopped on request, the technician knows; the report still says so.
    if (!main_->stopRequested()) main_->Box(QMessageBox::Critical, why);
    if (library_text) kv::AutoDisplayStatus(stopped.result, 1);
    return;
  }
  // The success path: the log was closed inside the try, so only the report remains to be closed.
  kv::VCloseSerial(port);
  HideMessage();
  report.close();
}

}  // namespace brenlow
