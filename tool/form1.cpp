#include "tool/form1.h"

#include <cmath>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QSettings>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>

#include "tool/korvane_library.h"
#include "tool/rfmm.h"
#include "tool/text_codec.h"
#include "tool/zul_mess.h"

namespace brenlow {
namespace {

const QString kTitle = QStringLiteral("Brenlow");
const QString kPortNotReady = QStringLiteral("Αδυναμία ανοίγματος θύρας επικοινωνίας.");
const QString kPortProblem = QStringLiteral("Πρόβλημα στη θύρα επικοινωνίας.");
const QString kEmptyAddress = QStringLiteral("000.000.000.000");

// Seconds of a busy device before the message window offers a way out.
constexpr int kBusyPatienceMs = 3000;
// Pause between two status questions to a busy device.
constexpr int kBusyPollMs = 100;

// Per user: application "IVRELTOOL", section "PARS".
std::unique_ptr<QSettings> Settings() {
  auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                                              QStringLiteral("IVRELTOOL"));
  settings->beginGroup(QStringLiteral("PARS"));
  return settings;
}

// The typing limit of a header line. Unlike QLineEdit's own maximum, a
// smaller limit leaves a longer text alone; only growing it is refused.
class LineLimit : public QValidator {
 public:
  LineLimit(QLineEdit *edit, int limit) : QValidator(edit), edit_(edit), limit_(limit) {}
  void setLimit(int limit) { limit_ = limit; }
  int limit() const { return limit_; }
  State validate(QString &input, int &) const override {
    if (input.size() <= limit_ || input.size() <= edit_->text().size()) return Acceptable;
    return Invalid;
  }

 private:
  QLineEdit *edit_;
  int limit_;
};

LineLimit *LimitOf(QLineEdit *edit) { return static_cast<LineLimit *>(const_cast<QValidator *>(edit->validator())); }

// The library's message boxes, as Qt boxes with the same texts and buttons.
int LibraryMessageBox(const char *text, const char *caption, unsigned flags) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & 0xF0) {
    case 0x10: icon = QMessageBox::Critical; break;
    case 0x20: icon = QMessageBox::Question; break;
    case 0x30: icon = QMessageBox::Warning; break;
    case 0x40: icon = QMessageBox::Information; break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<Choice> choices;
  switch (flags & 0x0F) {
    case 1: choices = {{QMessageBox::Ok, 1}, {QMessageBox::Cancel, 2}}; break;
    case 2: choices = {{QMessageBox::Abort, 3}, {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}}; break;
    case 3: choices = {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}, {QMessageBox::Cancel, 2}}; break;
    case 4: choices = {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}}; break;
    case 5: choices = {{QMessageBox::Retry, 4}, {QMessageBox::Cancel, 2}}; break;
    default: choices = {{QMessageBox::Ok, 1}}; break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Choice &c : choices) buttons |= c.button;
  QMessageBox box(icon, FromAnsi(QByteArray(caption ? caption : "")), FromAnsi(QByteArray(text ? text : "")),
                  buttons);
  const int pressed = box.exec();
  for (const Choice &c : choices)
    if (pressed == c.button) return c.id;
  return choices.back().id;  // closed with Escape: the box's cancelling answer
}

// Called by the library while it waits on the network: one pass over the
// pending events so the windows repaint. Input waits for the call to end, so
// that no button can call into the library while it is busy.
void PumpOneMessage() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

QPixmap DevicePicture() {
  QPixmap picture(96, 72);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(40, 70, 140));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(4, 10, 88, 52, 8, 8);
  p.setBrush(QColor(170, 220, 170));
  p.drawRect(14, 20, 68, 16);
  p.setBrush(QColor(230, 230, 230));
  for (int i = 0; i < 4; ++i) p.drawEllipse(16 + i * 18, 44, 10, 10);
  return picture;
}

}  // namespace

double Val(const QString &text) {
  const QString t = text.trimmed();
  qsizetype end = 0;
  if (end < t.size() && (t[end] == '-' || t[end] == '+')) ++end;
  while (end < t.size() && (t[end].isDigit() || t[end] == '.')) ++end;
  bool ok = false;
  const double value = t.left(end).toDouble(&ok);
  return ok ? value : 0;
}

QString TrimBlanks(const QString &text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return text.mid(first, last - first);
}

Form1::Form1(ToolOptions options) : options_(std::move(options)), table_(options_.appDir) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("BRENLOW"));
  BuildWindow();
}

Form1::~Form1() { delete rfmm_.data(); }

QString Form1::PortDevicePath(int n) {
  // Asked of the library, so the tooltip always names the device it will open.
  return kv::KorvaneGetPortPath(static_cast<int16_t>(n));
}

void Form1::BuildWindow() {
  auto *root = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  root->addLayout(top);

  // Link choice and the operations.
  auto *left = new QVBoxLayout;
  top->addLayout(left);
  auto *link = new QGridLayout;
  left->addLayout(link);
  Option1_0 = new QRadioButton(QStringLiteral("Serial"), this);
  Option1_0->setObjectName(QStringLiteral("Option1_0"));
  Option1_0->setChecked(true);
  Option1_2 = new QRadioButton(QStringLiteral("TCP"), this);
  Option1_2->setObjectName(QStringLiteral("Option1_2"));
  Combo3 = new QComboBox(this);
  Combo3->setObjectName(QStringLiteral("Combo3"));
  Combo3->setEditable(true);
  Combo3->setInsertPolicy(QComboBox::NoInsert);
  Combo3->setEditText(QStringLiteral("COM1"));
  Text1 = new QLineEdit(kEmptyAddress, this);
  Text1->setObjectName(QStringLiteral("Text1"));
  link->addWidget(Option1_0, 0, 0);
  link->addWidget(Combo3, 0, 1);
  link->addWidget(Option1_2, 1, 0);
  link->addWidget(Text1, 1, 1);
  connect(Option1_0, &QRadioButton::clicked, this, &Form1::Option1_Click);
  connect(Option1_2, &QRadioButton::clicked, this, &Form1::Option1_Click);
  connect(Combo3, &QComboBox::activated, this, [this](int) { Combo3_Click(); });

  auto button = [this](const QString &name, const QString &text) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setMinimumHeight(30);
    return b;
  };
  Command4[1] = button(QStringLiteral("Command4_1"), QStringLiteral("Aνάγνωση ΕΑΦΔΣΣ"));
  Command4[0] = button(QStringLiteral("Command4_0"), QStringLiteral("Aνάγνωση Φ.Μ."));
  Command3 = button(QStringLiteral("Command3"), QStringLiteral("Αναφορά 'Ζ'"));
  Command5 = button(QStringLiteral("Command5"), QStringLiteral("Close Procedure"));
  for (QPushButton *b : {Command4[1], Command4[0], Command3, Command5}) left->addWidget(b);
  connect(Command4[0], &QPushButton::clicked, this, [this] { Command4_Click(0); });
  connect(Command4[1], &QPushButton::clicked, this, [this] { Command4_Click(1); });
  connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
  auto *picture2 = new QLabel(this);
  picture2->setObjectName(QStringLiteral("Picture2"));
  picture2->setPixmap(DevicePicture());
  picture2->setAlignment(Qt::AlignCenter);
  left->addWidget(picture2);
  left->addStretch();
  auto *picture1 = new QWidget(this);
  picture1->setObjectName(QStringLiteral("Picture1"));
  auto *picture1_layout = new QHBoxLayout(picture1);
  picture1_layout->setContentsMargins(0, 0, 0, 0);
  Command2 = button(QStringLiteral("Command2"), QStringLiteral("Έξοδος"));
  Command2->setParent(picture1);
  picture1_layout->addWidget(Command2);
  left->addWidget(picture1);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);

  auto heading = [this](int index, const QString &text) {
    auto *l = new QLabel(text, this);
    l->setObjectName(QStringLiteral("Label1_%1").arg(index));
    return l;
  };
  auto value = [this](const QString &name) {
    auto *l = new QLabel(this);
    l->setObjectName(name);
    l->setFrameShape(QFrame::StyledPanel);
    l->setMinimumWidth(120);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };

  // Frame1: who the device is and its clock.
  auto *middle = new QVBoxLayout;
  top->addLayout(middle, 1);
  auto *frame1 = new QGroupBox(QStringLiteral("Στοιχεία "), this);
  frame1->setObjectName(QStringLiteral("Frame1"));
  auto *f1 = new QGridLayout(frame1);
  vend = value(QStringLiteral("vend"));
  signer[0] = value(QStringLiteral("signer_0"));
  signer[1] = value(QStringLiteral("signer_1"));
  for (int i = 0; i < 2; ++i) {
    ddta[i] = new QLineEdit(frame1);
    ddta[i]->setObjectName(QStringLiteral("ddta_%1").arg(i));
  }
  f1->addWidget(heading(8, QStringLiteral("Κατασκευαστής:")), 0, 0, 1, 2);
  f1->addWidget(vend, 1, 0, 1, 2);
  f1->addWidget(heading(9, QStringLiteral("Σειριακός Αριθμός:")), 2, 0, 1, 2);
  f1->addWidget(signer[0], 3, 0, 1, 2);
  f1->addWidget(signer[1], 4, 0, 1, 2);
  f1->addWidget(heading(0, QStringLiteral("Date:")), 5, 0);
  f1->addWidget(heading(1, QStringLiteral("Time:")), 5, 1);
  f1->addWidget(ddta[0], 6, 0);
  f1->addWidget(ddta[1], 6, 1);
  middle->addWidget(frame1);

  // Frame2: the last signature.
  auto *frame2 = new QGroupBox(QStringLiteral("Ηλεκτρονική Υπογραφή"), this);
  frame2->setObjectName(QStringLiteral("Frame2"));
  auto *f2 = new QGridLayout(frame2);
  ldate = value(QStringLiteral("ldate"));
  ltime = value(QStringLiteral("ltime"));
  lpnum = value(QStringLiteral("lpnum"));
  ldaily = value(QStringLiteral("ldaily"));
  lsign = value(QStringLiteral("lsign"));
  f2->addWidget(heading(2, QStringLiteral("Ημ/ία:")), 0, 0);
  f2->addWidget(ldate, 0, 1);
  f2->addWidget(heading(3, QStringLiteral("Ώρα:")), 0, 2);
  f2->addWidget(ltime, 0, 3);
  f2->addWidget(heading(6, QStringLiteral("Συνολικός:")), 1, 0);
  f2->addWidget(lpnum, 1, 1);
  f2->addWidget(heading(5, QStringLiteral("Ημερήσιος:")), 1, 2);
  f2->addWidget(ldaily, 1, 3);
  f2->addWidget(heading(7, QStringLiteral("Τελευταία υπογραφή :")), 2, 0, 1, 4);
  f2->addWidget(lsign, 3, 0, 1, 4);
  middle->addWidget(frame2);
  middle->addStretch();

  root->addWidget(BuildHeaderEditor());
}

QWidget *Form1::BuildHeaderEditor() {
  auto *frame5 = new QGroupBox(QStringLiteral("Γραμμές Τίτλου"), this);
  frame5->setObjectName(QStringLiteral("Frame5"));
  auto *grid = new QGridLayout(frame5);
  const QStringList first_modes = {QStringLiteral("Normal"), QStringLiteral("Double height"),
                                   QStringLiteral("Double width"), QStringLiteral("Double width and height")};
  const QStringList other_modes = {QStringLiteral("Normal printing"), QStringLiteral("Double height"),
                                   QStringLiteral("Double width"), QStringLiteral("Double width and height")};
  const QStringList justifications = {QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Center")};
  QFont fixed(QStringLiteral("Monospace"));
  fixed.setStyleHint(QFont::TypeWriter);
  for (int i = 0; i < 6; ++i) {
    Text3[i] = new QLineEdit(frame5);
    Text3[i]->setObjectName(QStringLiteral("Text3_%1").arg(i));
    Text3[i]->setFont(fixed);
    Text3[i]->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(34, 'M')));
    Text3[i]->setValidator(new LineLimit(Text3[i], 32));
    Text3[i]->setAlignment(Qt::AlignHCenter);
    Combo1[i] = new QComboBox(frame5);
    Combo1[i]->setObjectName(QStringLiteral("Combo1_%1").arg(i));
    Combo1[i]->setEditable(true);
    Combo1[i]->setInsertPolicy(QComboBox::NoInsert);
    Combo1[i]->addItems(i == 0 ? first_modes : other_modes);
    Combo1[i]->setMinimumWidth(190);
    Combo2[i] = new QComboBox(frame5);
    Combo2[i]->setObjectName(QStringLiteral("Combo2_%1").arg(i));
    Combo2[i]->setEditable(true);
    Combo2[i]->setInsertPolicy(QComboBox::NoInsert);
    Combo2[i]->addItems(justifications);
    grid->addWidget(Text3[i], i, 0);
    grid->addWidget(Combo1[i], i, 1);
    grid->addWidget(Combo2[i], i, 2);
    connect(Combo1[i], &QComboBox::activated, this, [this, i](int) { Combo1_Click(i); });
    connect(Combo2[i], &QComboBox::activated, this, [this, i](int) { Combo2_Click(i); });
  }
  Command1 = new QPushButton(QStringLiteral("Αποστολή"), frame5);
  Command1->setObjectName(QStringLiteral("Command1"));
  grid->addWidget(Command1, 0, 3, 6, 1);
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  ClearHeaderLines();
  return frame5;
}

void Form1::Box(QMessageBox::Icon icon, const QString &text) {
  QMessageBox box(icon, kTitle, text, QMessageBox::Ok, this);
  box.exec();
}

// ---- start-up and unload

void Form1::Form_Load() {
  kv::KorvaneSetMessageBoxHandler(&LibraryMessageBox);
  kv::KorvaneSetMessagePump(&PumpOneMessage);
  AppDir = options_.appDir;
  table_.CreateTableIfMissing();  // InitDatabase
  const auto settings = Settings();
  ComPort = static_cast<int16_t>(Val(settings->value(QStringLiteral("PORT")).toString()));
  Text1->setText(settings->value(QStringLiteral("IP")).toString());
  if (TrimBlanks(Text1->text()).isEmpty()) Text1->setText(kEmptyAddress);
  for (int n = 1; n <= 9; ++n) {
    Combo3->addItem(QStringLiteral("COM%1").arg(n));
    Combo3->setItemData(n - 1, PortDevicePath(n), Qt::ToolTipRole);
  }
  if (Option1_0->isChecked()) {
    Combo3->setEditText(QStringLiteral("COM%1").arg(ComPort));
    kv::ConnType(0, Text1->text());
  } else {
    kv::ConnType(1, Text1->text());
  }
  kv::VCloseSerial(ComPort);
  if (!kv::VOpenSerial(ComPort)) Box(QMessageBox::Critical, kPortNotReady);
}

void Form1::closeEvent(QCloseEvent *event) {
  Settings()->setValue(QStringLiteral("IP"), TrimBlanks(Text1->text()));
  kv::VCloseSerial(ComPort);
  event->accept();
}

// ---- link and results

void Form1::LinkSelection() { kv::ConnType(Option1_2->isChecked() ? 1 : 0, Text1->text()); }

void Form1::Option1_Click() { kv::ConnType(Option1_0->isChecked() ? 0 : 1, Text1->text()); }

void Form1::Combo3_Click() {
  const QString text = TrimBlanks(Combo3->currentText());
  ComPort = static_cast<int16_t>(Val(text.right(1)));
  Settings()->setValue(QStringLiteral("PORT"), QString::number(ComPort));
}

bool Form1::ReopenPort() {
  kv::VCloseSerial(ComPort);
  if (kv::VOpenSerial(ComPort)) return true;
  Box(QMessageBox::Critical, kPortNotReady);
  return false;
}

// A busy device is asked for its status until it is free. The wait has no
// end of its own, so after a few seconds the message window says what is
// going on and lets the user give up; the operation is then abandoned.
bool Form1::WaitWhileBusy() {
  QElapsedTimer waited;
  waited.start();
  bool offered = false, our_window = false;
  bool stopped = false;
  for (;;) {
    int16_t status = 0;
    const uint16_t result = kv::GetDeviceStatus(0, &status);
    if (result == 0) break;
    if (result == kNotBound) {
      stopped = true;
      break;
    }
    if (!offered && waited.elapsed() >= kBusyPatienceMs) {
      if (!LoadedZulMess()) {
        ShowMessage(QStringLiteral("Επικοινωνία με συσκευή ηλεκτρονικής υπογραφής σε εξέλιξη."),
                    QStringLiteral("Παρακαλώ περιμένετε............"));
        our_window = true;
      }
      LoadedZulMess()->OfferStop(QStringLiteral("Η συσκευή είναι απασχολημένη."));
      setEnabled(false);
      offered = true;
    }
    QEventLoop pause;
    QTimer::singleShot(kBusyPollMs, &pause, &QEventLoop::quit);
    pause.exec();
    if (offered && (!LoadedZulMess() || LoadedZulMess()->stopRequested())) {
      stopped = true;
      break;
    }
  }
  if (offered) {
    setEnabled(true);
    if (our_window) {
      HideMessage();
    } else if (LoadedZulMess()) {
      LoadedZulMess()->WithdrawStop();
    }
  }
  return !stopped;
}

Form1::Outcome Form1::CommonResultHandling(uint16_t result) {
  switch (result) {
    case 0:
      return Outcome::kDone;
    case 14:
      return WaitWhileBusy() ? Outcome::kAgain : Outcome::kStopped;
    case 31:
      for (QLabel *label : {ldate, ltime, lpnum, ldaily, lsign}) label->clear();
      return Outcome::kDone;
    case 101:
      HideMessage();
      Box(QMessageBox::Critical, kPortProblem);
      LastResult = 1;
      return Outcome::kDone;
    default:
      kv::AutoDisplayStatus(result, 1);
      return Outcome::kDone;
  }
}

int16_t Form1::QueryDevice(const QString &name) {
  for (;;) {
    uint16_t result = 0;
    if (name == QLatin1String("GINFO")) {
      OutString info1, info2, info3;
      result = kv::GetDeviceInfo(0, info1, info2, info3);
      if (result == 0 || result == 38) {
        vend->setText(info1.text());
        signer[0]->setText(info2.text() + QStringLiteral(" Ver.:") + info3.text());
      }
    } else if (name == QLatin1String("GID")) {
      OutString id;
      result = kv::GetDeviceID(0, id);
      if (result == 0) signer[1]->setText(id.text());
    } else if (name == QLatin1String("GRTC")) {
      OutString date, time;
      result = kv::GetRTC(0, date, time);
      if (result == 0) {
        const QString d = date.text();
        ddta[0]->setText(QStringLiteral("20") + d.right(2) + '/' + d.mid(2, 2) + '/' + d.left(2));
        ddta[1]->setText(time.text());
      }
    } else if (name == QLatin1String("GLASTSIGNATURE")) {
      OutString s1, s2, s3, s4, s5;
      result = kv::LastSignature(0, 0, s1, s2, s3, s4, s5);
      if (result == 0) {
        lpnum->setText(s1.text());
        ldaily->setText(s2.text());
        ldate->setText(s3.text());
        ltime->setText(s4.text());
        lsign->setText(s5.text());
      }
    } else if (name == QLatin1String("GETLASTZ")) {
      int32_t a = 0, b = 0, c = 0, d = 0;
      result = kv::LastZ(0, &a, &b, &c, &d);
    } else if (name == QLatin1String("GCHKZ")) {
      result = kv::AutoCheckZReport(0, AppDir + QStringLiteral("Zrep/"), 1);
    } else if (name == QLatin1String("GCHKZ1")) {
      result = kv::AutoCheckZReport(0, AppDir + QStringLiteral("Zrep/"), 0);
    }
    const Outcome outcome = CommonResultHandling(result);
    if (outcome == Outcome::kAgain) continue;
    return static_cast<int16_t>(result);
  }
}

// ---- buttons

void Form1::Command2_Click() { close(); }

void Form1::Command3_Click() {
  for (;;) {
    LinkSelection();
    if (!ReopenPort()) return;
    const uint16_t result = kv::GetReportXZ(0, 2, 0);
    if (CommonResultHandling(result) != Outcome::kAgain) break;
  }
  kv::VCloseSerial(ComPort);
}

void Form1::Command4_Click(int index) {
  LinkSelection();
  if (index == 0) {
    if (!rfmm_) rfmm_ = new RFMM(this);
    rfmm_->show();
    rfmm_->raise();
    return;
  }
  if (!ReopenPort()) return;
  ShowMessage(QStringLiteral("Επικοινωνία με συσκευή ηλεκτρονικής υπογραφής σε εξέλιξη."),
              QStringLiteral("Παρακαλώ περιμένετε............"));
  LastResult = 0;
  ClearHeaderLines();
  LoadHeaderRecord(QStringLiteral("01"));
  QCoreApplication::processEvents();
  LastResult = QueryDevice(QStringLiteral("GINFO"));
  if (LastResult != 0) {
    Box(QMessageBox::NoIcon, QStringLiteral("Error in Replying packet"));
  } else {
    QueryDevice(QStringLiteral("GID"));
    QueryDevice(QStringLiteral("GRTC"));
  }
  HideMessage();
}

void Form1::Command5_Click() {
  if (!ReopenPort()) return;
  OutString s1, s2, s3, s4, s5;
  kv::CancelSignatureBlock(0, s1, s2, s3, s4, s5);
  kv::VCloseSerial(ComPort);
}

// ---- header editor

QString Form1::JustifyTxt(const QString &TXT, int max, const QString &just, int wid) {
  const QString T = TrimBlanks(TXT);
  const int L = static_cast<int>(T.size());
  const int W = (wid == 3 || wid == 4) ? max / 2 : max;
  const int D = std::abs(W - L);
  if (just == QLatin1String("Left")) return T + QString(D, ' ');
  if (just == QLatin1String("Right")) return QString(D, ' ') + T;
  if (just == QLatin1String("Center")) {
    // Halves go to the even neighbour: D = 1 gives 0, 3 gives 2, 5 gives 2.
    const int h = static_cast<int>(std::nearbyint(D / 2.0));
    return QString(h, ' ') + T + QString(std::abs(L + h - W), ' ');
  }
  return {};
}

int Form1::LineMode(int line) const {
  const QString mode = Combo1[line]->currentText();
  if (mode == QLatin1String("Normal")) return 1;
  if (mode == QLatin1String("Double height")) return 2;
  if (mode == QLatin1String("Double width")) return 3;
  if (mode == QLatin1String("Double width and height")) return 4;
  return 0;
}

void Form1::ClearHeaderLines() {
  for (QLineEdit *text : Text3) text->clear();
  for (QComboBox *mode : Combo1) mode->setEditText(QStringLiteral("Normal"));
  for (QComboBox *just : Combo2) just->setEditText(QStringLiteral("Center"));
}

void Form1::Combo1_Click(int line) {
  const int mode = LineMode(line);
  LimitOf(Text3[line])->setLimit(mode == 3 || mode == 4 ? 16 : 32);
  Combo2_Click(line);
}

void Form1::Combo2_Click(int line) {
  const QString just = Combo2[line]->currentText();
  Qt::Alignment alignment;
  if (just == QLatin1String("Left")) {
    alignment = Qt::AlignLeft;
  } else if (just == QLatin1String("Right")) {
    alignment = Qt::AlignRight;
  } else if (just == QLatin1String("Center")) {
    alignment = Qt::AlignHCenter;
  } else {
    return;
  }
  HeaderLines[line] = JustifyTxt(Text3[line]->text(), 32, just, LineMode(line));
  Text3[line]->setAlignment(alignment);
}

void Form1::SaveHeaderRecord(const QString &client) {
  HeaderTexts texts;
  for (std::size_t i = 0; i < 6; ++i) {
    texts.line[i] = Text3[i]->text();
    texts.mode[i] = Combo1[i]->currentText();
    texts.just[i] = Combo2[i]->currentText();
  }
  table_.SaveHeaderRecord(client, texts);
  Text3[0]->setFocus();
}

void Form1::LoadHeaderRecord(const QString &client) {
  const std::optional<HeaderTexts> texts = table_.LoadHeaderRecord(client);
  if (!texts) return;
  for (int i = 0; i < 6; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    Text3[i]->setText(TrimBlanks(texts->line[k]));
    Combo1[i]->setEditText(TrimBlanks(texts->mode[k]));
    // The mode click prepares the line with the justification shown now,
    // before the stored one is put in; the send button prepares it again.
    Combo1_Click(i);
    Combo2[i]->setEditText(TrimBlanks(texts->just[k]));
  }
}

void Form1::Command1_Click() {
  LinkSelection();
  SaveHeaderRecord(QStringLiteral("01"));
  for (int i = 0; i < 6; ++i) Combo2_Click(i);
  QMessageBox question(QMessageBox::Question, kTitle,
                       QStringLiteral("Θέλετε να καταχωρηθή η αλλαγή τίτλου στην ΕΑΦΔΣΣ;"),
                       QMessageBox::Yes | QMessageBox::No, this);
  question.setDefaultButton(QMessageBox::Yes);
  if (question.exec() == QMessageBox::Yes) SendHeader();
}

void Form1::SendHeader() {
  for (;;) {
    int16_t modes[6];
    for (int i = 0; i < 6; ++i) modes[i] = static_cast<int16_t>(LineMode(i));
    const uint16_t result = kv::SetHeader(0, modes, HeaderLines);
    if (result == 0) return;
    if (result == 14) {
      if (WaitWhileBusy()) continue;
      return;
    }
    kv::AutoDisplayStatus(result, 1);
    return;
  }
}

}  // namespace brenlow
