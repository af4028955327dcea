/*
 * Main window of the tool. It chooses a serial or TCP link, runs device queries, the Z report,
 * Close Procedure and header sending through the kv:: functions, and edits six header lines that
 * are stored per client in table_. Each device operation opens an Operation guard, and the
 * outermost guard disables the controls. Each library call goes through Call, which runs it on a
 * worker thread while this thread turns a local event loop. That loop lets the library's message
 * boxes and the Stop offer still appear. Result code 14 leads to WaitWhileBusy polling and then a
 * repeat of the same command, unless Stop was asked. Header text flows from Text3 through
 * Combo2_Click and JustifyTxt into HeaderLines, which SetHeader sends.
 */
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
#include <QThread>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>

#include "tool/korvane_library.h"
#include "tool/result_text.h"
#include "tool/rfmm.h"
#include "tool/text_codec.h"
#include "tool/zul_mess.h"

namespace brenlow {
namespace {

// Caption of the tool's own boxes (Box and the send question); the library's boxes keep their own
// caption.
const QString kTitle = QStringLiteral("Brenlow");
const QString kPortNotReady = QStringLiteral("Αδυναμία ανοίγματος θύρας επικοινωνίας.");
const QString kPortProblem = QStringLiteral("Πρόβλημα στη θύρα επικοινωνίας.");
const QString kEmptyAddress = QStringLiteral("000.000.000.000");
const QString kTalking = QStringLiteral("Επικοινωνία με συσκευή ηλεκτρονικής υπογραφής σε εξέλιξη.");
const QString kPleaseWait = QStringLiteral("Παρακαλώ περιμένετε............");
const QString kDeviceBusy = QStringLiteral("Η συσκευή είναι απασχολημένη.");
const QString kDeviceSlow = QStringLiteral("Η συσκευή δεν έχει απαντήσει ακόμη.");
const QString kStopping = QStringLiteral("Διακοπή: αναμονή να τελειώσει η τρέχουσα εντολή...");

// What each operation is called in its failure messages.
const QString kZReport = QStringLiteral("Αναφορά 'Ζ'");
const QString kCloseProcedure = QStringLiteral("Close Procedure");
const QString kSendHeader = QStringLiteral("Αποστολή τίτλου");
const QString kDeviceStatus = QStringLiteral("Κατάσταση συσκευής");

// Seconds of waiting (a busy device, or one call that has not returned)
// before the message window offers a way out.
constexpr int kBusyPatienceMs = 3000;
// Pause between two status questions to a busy device.
constexpr int kBusyPollMs = 100;

// Per user: application "IVRELTOOL", section "PARS".
std::unique_ptr<QSettings> Settings() {
  // IniFormat with UserScope gives each user a separate ini file, keyed by the organisation and
  // application names.
  auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                                              QStringLiteral("IVRELTOOL"));
  // The group stays open for the object's whole life, so callers read and write the bare keys PORT
  // and IP.
  settings->beginGroup(QStringLiteral("PARS"));
  return settings;
}

// The typing limit of a header line. Unlike QLineEdit's own maximum, a
// smaller limit leaves a longer text alone; only growing it is refused.
class LineLimit : public QValidator {
 public:
  // The validator is parented to the edit it guards, so it is destroyed with that edit.
  LineLimit(QLineEdit *edit, int limit) : QValidator(edit), edit_(edit), limit_(limit) {}
  void setLimit(int limit) { limit_ = limit; }
  int limit() const { return limit_; }
  // Accepts any text that fits the limit, or that is no longer than the edit's current text. With
  // a limit of 16 and a 20-character line, deleting down to 19 is accepted but typing a 21st
  // character is refused.
  State validate(QString &input, int &) const override {
    if (input.size() <= limit_ || input.size() <= edit_->text().size()) return Acceptable;
    return Invalid;
  }

 private:
  QLineEdit *edit_;
  int limit_;
};

// The static_cast holds only because BuildHeaderEditor gives every Text3 edit a LineLimit; using
// it on another edit is undefined.
LineLimit *LimitOf(QLineEdit *edit) { return static_cast<LineLimit *>(const_cast<QValidator *>(edit->validator())); }

// What failed, put above the library's own texts when the tool asks it to
// show a code (set on the window thread only).
QString &LibraryBoxContext() {
  // A function-local static, so it is built on first use and shared by ReportFailure, which sets
  // it, and ShowLibraryBox, which reads it.
  static QString context;
  return context;
}

// The library's message boxes, as Qt boxes with the same texts and buttons.
int ShowLibraryBox(const QByteArray &text, const QByteArray &caption, unsigned flags) {
  // The high nibble of flags picks the icon; any value not listed leaves no icon.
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
  // The low nibble picks the buttons, each paired with the number returned to the library; unknown
  // values fall back to a single Ok returning 1.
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
  // FromAnsi turns the library's byte strings into QString before display.
  QString shown = FromAnsi(text);
  // With context "Αναφορά 'Ζ'" the box reads "Αναφορά 'Ζ':" followed by a newline and the
  // library's text.
  if (!LibraryBoxContext().isEmpty()) shown = LibraryBoxContext() + QStringLiteral(":\n") + shown;
  QMessageBox box(icon, FromAnsi(caption), shown, buttons);
  const int pressed = box.exec();
  for (const Choice &c : choices)
    if (pressed == c.button) return c.id;
  // Choices are listed with the cancelling answer last; for example a Yes/No box closed this way
  // answers 7, and Abort/Retry/Ignore answers 5.
  return choices.back().id;  // closed with Escape: the box's cancelling answer
}

// Called from the worker thread during a device call: the box is shown by
// the window thread, whose event loop is turning while the worker waits.
int LibraryMessageBox(const char *text, const char *caption, unsigned flags) {
  // Null text or caption becomes an empty byte array, so ShowLibraryBox never reads a null
  // pointer.
  const QByteArray text_bytes(text ? text : ""), caption_bytes(caption ? caption : "");
  int pressed = 0;
  // pressed is captured by reference, and the worker reads it only after OnWindowThread returns.
  OnWindowThread([&] { pressed = ShowLibraryBox(text_bytes, caption_bytes, flags); });
  return pressed;
}

// Turns controls off or on, leaving out windows (message boxes) that belong to it.
void SetChildrenEnabled(QWidget *window, bool enabled) {
  // Only direct children are visited, because disabling a parent also disables its descendants.
  for (QWidget *child : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
    // Child windows such as message boxes parented to the form are skipped, so a box raised during
    // an operation stays usable.
    if (!child->isWindow()) child->setEnabled(enabled);
  }
}

// Draws a small device figure (body, display strip, four keys) on a transparent 96 by 72 pixmap.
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

// Strips only space characters at both ends; tabs and other whitespace are kept.
QString TrimBlanks(const QString &text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return text.mid(first, last - first);
}

// table_ is built from options_.appDir after options_ has taken the moved value, so options_ must
// be declared before table_ in the class.
Form1::Form1(ToolOptions options) : options_(std::move(options)), table_(options_.appDir) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("BRENLOW"));
  BuildWindow();
}

// The RFMM window is created lazily with this as parent; deleting it here first is harmless when
// it was never made, since deleting a null pointer does nothing.
Form1::~Form1() { delete rfmm_.data(); }

// ---- one operation at a time

Form1::Operation::Operation(Form1 &window) : window_(window) {
  // Guards nest, for example QueryDevice inside Command4_Click; only the outermost one resets the
  // stop state and disables controls.
  if (window_.operation_depth_++ > 0) return;
  window_.stop_requested_ = false;
  window_.busy_seen_ = false;
  window_.SetControlsEnabled(false);
}

Form1::Operation::~Operation() {
  // Only the outermost guard's end tidies up; inner guards just decrement.
  if (--window_.operation_depth_ > 0) return;
  // stop_window_ means OfferStop opened the message window itself, so it is hidden. Otherwise an
  // existing window only loses its Stop button.
  if (window_.stop_window_) {
    window_.stop_window_ = false;
    HideMessage();
  } else if (ZulMess *message = LoadedZulMess()) {
    message->WithdrawStop();
  }
  window_.stop_requested_ = false;
  window_.SetControlsEnabled(true);
  // The close deferred by closeEvent runs now, after controls are back and no call is pending.
  if (window_.close_pending_) {
    window_.close_pending_ = false;
    window_.close();
  }
}

void Form1::SetControlsEnabled(bool enabled) {
  SetChildrenEnabled(this, enabled);
  // The fiscal memory window, if it exists, is locked along with the form.
  if (rfmm_) SetChildrenEnabled(rfmm_, enabled);
}

void Form1::RequestStop() {
  // Works only while an operation runs, and only once per operation, so repeated clicks emit
  // stopAsked once.
  if (!operationRunning() || stop_requested_) return;
  stop_requested_ = true;
  if (ZulMess *message = LoadedZulMess()) message->ShowStopping(kStopping);
  // stopAsked wakes WaitWhileBusy's pause early instead of waiting out kBusyPollMs.
  emit stopAsked();
}

void Form1::OfferStop() {
  // Fires from patience timers; after Stop is asked the offer is not shown again.
  if (!operationRunning() || stop_requested_) return;
  if (!LoadedZulMess()) {
    ShowMessage(kTalking, kPleaseWait);
    stop_window_ = true;
  }
  ZulMess *message = LoadedZulMess();
  if (!message) return;
  // UniqueConnection matters because this runs once per timer that fires, and each Call and each
  // WaitWhileBusy starts one; a second connection would call RequestStop twice.
  connect(message, &ZulMess::stopClicked, this, &Form1::RequestStop, Qt::UniqueConnection);
  // The wording depends on whether WaitWhileBusy has already seen code 14 during this operation.
  message->OfferStop(busy_seen_ ? kDeviceBusy : kDeviceSlow);
}

uint16_t Form1::Call(const std::function<uint16_t()> &call) {
  // Stays kNotBound only if the worker never ran the call; WaitWhileBusy treats that as a stop.
  uint16_t result = kNotBound;
  QEventLoop loop;
  // The lambda captures result and call by reference, so the worker must be finished before this
  // function returns; the wait loop below ensures it.
  std::unique_ptr<QThread> worker(QThread::create([&result, &call] { result = call(); }));
  // finished ends the local loop, and the loop keeps window events, library boxes and timers
  // working meanwhile.
  connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
  // On the serial line the library asks a busy device again for some
  // 16 s before the call returns 14: the offer cannot wait for the result.
  QTimer patience;
  // The timer is a local object, so it dies on return and offers Stop only if this single call
  // lasts longer than kBusyPatienceMs.
  patience.setSingleShot(true);
  connect(&patience, &QTimer::timeout, this, &Form1::OfferStop);
  patience.start(kBusyPatienceMs);
  worker->start();
  loop.exec();
  // The loop only ends early when the whole program is told to quit; the
  // worker may still need this thread for a message box meanwhile.
  while (!worker->wait(50)) QCoreApplication::processEvents();
  return result;
}

bool Form1::networkLink() const { return Option1_2->isChecked(); }

void Form1::ReportFailure(const QString &what, uint16_t result) {
  // When the library has its own text for the code, its box is shown with what as a prefix, and
  // the context is cleared right after so later library boxes have none.
  if (LibraryShowsText(result, networkLink())) {
    LibraryBoxContext() = what;
    kv::AutoDisplayStatus(result, 1);
    LibraryBoxContext().clear();
    return;
  }
  // Chained arg fills %1 and %2 first, then %3 with the code. For what "Κατάσταση συσκευής" and
  // code 5, it reads the operation, the ResultText and "(κωδικός 5)".
  Box(QMessageBox::Critical,
      QStringLiteral("%1: %2 (κωδικός %3).").arg(what, ResultText(result, networkLink())).arg(result));
}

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
  // Serial is the default link; Form_Load reads this to choose the port branch.
  Option1_0->setChecked(true);
  Option1_2 = new QRadioButton(QStringLiteral("TCP"), this);
  Option1_2->setObjectName(QStringLiteral("Option1_2"));
  Combo3 = new QComboBox(this);
  Combo3->setObjectName(QStringLiteral("Combo3"));
  Combo3->setEditable(true);
  // The port box is editable, but typed text is never added as an item; Combo3_Click reads it
  // directly.
  Combo3->setInsertPolicy(QComboBox::NoInsert);
  Combo3->setEditText(QStringLiteral("COM1"));
  // A zero address stands in until Form_Load loads the stored IP.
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
  // Index 1 queries the device; index 0 opens the fiscal memory window, as Command4_Click shows.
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
  // Exit sits alone in its own container widget, reparented to it from the form.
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
  // Value fields are framed labels whose text can be selected and copied but not edited.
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
    // The clock fields are line edits, filled by GRTC and editable by the user.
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
    // The edit is sized for 34 wide characters, so a full 32-character line fits with room to
    // spare.
    Text3[i]->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(34, 'M')));
    // Every line starts with the 32-character limit; Combo1_Click lowers it to 16 for the
    // double-width modes.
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
    // activated fires only on a user choice, not on setEditText, so ClearHeaderLines and
    // LoadHeaderRecord do not trigger these handlers.
    connect(Combo1[i], &QComboBox::activated, this, [this, i](int) { Combo1_Click(i); });
    connect(Combo2[i], &QComboBox::activated, this, [this, i](int) { Combo2_Click(i); });
  }
  Command1 = new QPushButton(QStringLiteral("Αποστολή"), frame5);
  Command1->setObjectName(QStringLiteral("Command1"));
  // The send button spans all six rows in its own column.
  grid->addWidget(Command1, 0, 3, 6, 1);
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  // Fills the combos' edit text with Normal and Center; without it, the editable combos would show
  // their first items.
  ClearHeaderLines();
  return frame5;
}

void Form1::Box(QMessageBox::Icon icon, const QString &text) {
  QMessageBox box(icon, kTitle, text, QMessageBox::Ok, this);
  box.exec();
}

// ---- start-up and unload

void Form1::Form_Load() {
  // No message pump: device calls run on a worker thread while this thread
  // turns its own event loop.
  kv::KorvaneSetMessageBoxHandler(&LibraryMessageBox);
  // AppDir must end with a separator, because QueryDevice appends "Zrep/" directly.
  AppDir = options_.appDir;
  // Makes sure the header table exists before any LoadHeaderRecord or SaveHeaderRecord.
  table_.CreateTableIfMissing();  // InitDatabase
  const auto settings = Settings();
  // A missing or non-numeric PORT value gives port 0 through Val.
  ComPort = static_cast<int16_t>(Val(settings->value(QStringLiteral("PORT")).toString()));
  Text1->setText(settings->value(QStringLiteral("IP")).toString());
  // A stored address of only spaces, or none at all, falls back to the zero address.
  if (TrimBlanks(Text1->text()).isEmpty()) Text1->setText(kEmptyAddress);
  for (int n = 1; n <= 9; ++n) {
    Combo3->addItem(QStringLiteral("COM%1").arg(n));
    // Each item's tooltip names the device path the library will open for that number.
    Combo3->setItemData(n - 1, PortDevicePath(n), Qt::ToolTipRole);
  }
  if (Option1_0->isChecked()) {
    Combo3->setEditText(QStringLiteral("COM%1").arg(ComPort));
    // The link type is set before the port is opened, so VOpenSerial works on the chosen link.
    kv::ConnType(0, Text1->text());
  } else {
    kv::ConnType(1, Text1->text());
  }
  // Closing first drops any handle left open for this number before it is reopened.
  kv::VCloseSerial(ComPort);
  if (!kv::VOpenSerial(ComPort)) Box(QMessageBox::Critical, kPortNotReady);
}

void Form1::closeEvent(QCloseEvent *event) {
  // Mid-operation the library call must return first, and the port goes
  // after it: the operation's end closes the window again.
  if (operationRunning()) {
    // The close is retried by the outermost Operation's destructor once the call returns.
    close_pending_ = true;
    RequestStop();
    event->ignore();
    return;
  }
  // Only the IP is saved here; PORT is saved when a port is picked in Combo3_Click.
  Settings()->setValue(QStringLiteral("IP"), TrimBlanks(Text1->text()));
  kv::VCloseSerial(ComPort);
  event->accept();
}

// ---- link and results

void Form1::LinkSelection() { kv::ConnType(Option1_2->isChecked() ? 1 : 0, Text1->text()); }

// Same effect as LinkSelection, read from the other radio button.
void Form1::Option1_Click() { kv::ConnType(Option1_0->isChecked() ? 0 : 1, Text1->text()); }

void Form1::Combo3_Click() {
  const QString text = TrimBlanks(Combo3->currentText());
  // Only the last character counts, so "COM3" gives 3.
  ComPort = static_cast<int16_t>(Val(text.right(1)));
  Settings()->setValue(QStringLiteral("PORT"), QString::number(ComPort));
}

bool Form1::ReopenPort() {
  // Every operation reopens the port, so a port closed by an earlier operation or lost between
  // operations is opened again.
  kv::VCloseSerial(ComPort);
  if (kv::VOpenSerial(ComPort)) return true;
  Box(QMessageBox::Critical, kPortNotReady);
  return false;
}

// A busy device is asked for its status until it is free, with a pause
// between the questions. After a few seconds the message window says so and
// offers Stop; a stopped operation is abandoned, never sent again.
bool Form1::WaitWhileBusy() {
  // Makes OfferStop say the device is busy rather than slow for the rest of this operation.
  busy_seen_ = true;
  // The timer belongs to this wait as a whole, so Stop is offered after kBusyPatienceMs of
  // continuous busy polling, even when each status call returns quickly.
  QTimer patience;
  patience.setSingleShot(true);
  connect(&patience, &QTimer::timeout, this, &Form1::OfferStop);
  patience.start(kBusyPatienceMs);
  for (;;) {
    if (stop_requested_) return false;
    int16_t status = 0;
    const uint16_t result = Call([&status] { return kv::GetDeviceStatus(0, &status); });
    // kNotBound means the call never ran; a stop during the call abandons the wait even if the
    // device answered.
    if (stop_requested_ || result == kNotBound) return false;
    if (result == 0) return true;
    // Any code other than 0 or 14 ends the wait with a report. Code 14 means still busy, so
    // polling goes on.
    if (result != 14) {
      ReportFailure(kDeviceStatus, result);
      return false;
    }
    QEventLoop pause;
    // The pause ends after kBusyPollMs, or at once when RequestStop emits stopAsked.
    QTimer::singleShot(kBusyPollMs, &pause, &QEventLoop::quit);
    connect(this, &Form1::stopAsked, &pause, &QEventLoop::quit);
    pause.exec();
  }
}

// kAgain tells the caller to send the same command again after a busy wait; kStopped and kDone
// both end the caller's loop.
Form1::Outcome Form1::CommonResultHandling(uint16_t result, const QString &what) {
  switch (result) {
    case 0:
    case 38:  // the status flag: GINFO's caller says the reading failed
      return Outcome::kDone;
    case 14:
      return WaitWhileBusy() ? Outcome::kAgain : Outcome::kStopped;
    case 31:
      // Code 31 empties the last-signature fields rather than reporting anything.
      for (QLabel *label : {ldate, ltime, lpnum, ldaily, lsign}) label->clear();
      return Outcome::kDone;
    case 101:
      // The progress window is hidden first, so the port box is not covered by it.
      HideMessage();
      Box(QMessageBox::Critical, kPortProblem);
      // Marks the failure for Command4_Click, which overwrites it with the returned code.
      LastResult = 1;
      return Outcome::kDone;
    default:
      ReportFailure(what, result);
      return Outcome::kDone;
  }
}

int16_t Form1::QueryDevice(const QString &name) {
  // Nested inside Command4_Click's guard, so it neither re-enables the controls nor resets the
  // stop state on return.
  Operation operation(*this);
  for (;;) {
    uint16_t result = 0;
    QString what;
    // An unknown name makes no call and returns 0 with an empty operation name.
    if (name == QLatin1String("GINFO")) {
      what = QStringLiteral("Στοιχεία συσκευής");
      OutString info1, info2, info3;
      result = Call([&] { return kv::GetDeviceInfo(0, info1, info2, info3); });
      // GINFO fills its fields on 38 too; code 38 still counts as done in CommonResultHandling,
      // but it is returned to the caller.
      if (result == 0 || result == 38) {
        vend->setText(info1.text());
        signer[0]->setText(info2.text() + QStringLiteral(" Ver.:") + info3.text());
      }
    } else if (name == QLatin1String("GID")) {
      what = QStringLiteral("Σειριακός αριθμός συσκευής");
      OutString id;
      result = Call([&] { return kv::GetDeviceID(0, id); });
      if (result == 0) signer[1]->setText(id.text());
    } else if (name == QLatin1String("GRTC")) {
      what = QStringLiteral("Ρολόι συσκευής");
      OutString date, time;
      result = Call([&] { return kv::GetRTC(0, date, time); });
      if (result == 0) {
        const QString d = date.text();
        // A date read as ddmmyy is shown as 20yy/mm/dd.
        ddta[0]->setText(QStringLiteral("20") + d.right(2) + '/' + d.mid(2, 2) + '/' + d.left(2));
        ddta[1]->setText(time.text());
      }
    } else if (name == QLatin1String("GLASTSIGNATURE")) {
      what = QStringLiteral("Τελευταία υπογραφή");
      OutString s1, s2, s3, s4, s5;
      result = Call([&] { return kv::LastSignature(0, 0, s1, s2, s3, s4, s5); });
      if (result == 0) {
        lpnum->setText(s1.text());
        ldaily->setText(s2.text());
        ldate->setText(s3.text());
        ltime->setText(s4.text());
        lsign->setText(s5.text());
      }
    } else if (name == QLatin1String("GETLASTZ")) {
      what = QStringLiteral("Τελευταία αναφορά Ζ");
      int32_t a = 0, b = 0, c = 0, d = 0;
      // The four counters are read but not shown; only the result code is used.
      result = Call([&] { return kv::LastZ(0, &a, &b, &c, &d); });
    } else if (name == QLatin1String("GCHKZ") || name == QLatin1String("GCHKZ1")) {
      what = QStringLiteral("Έλεγχος αναφορών Ζ");
      const QString folder = AppDir + QStringLiteral("Zrep/");
      // GCHKZ passes 1 and GCHKZ1 passes 0 as the last argument; both check reports in the Zrep
      // folder under AppDir.
      const int16_t all = name == QLatin1String("GCHKZ") ? 1 : 0;
      result = Call([&] { return kv::AutoCheckZReport(0, folder, all); });
    }
    const Outcome outcome = CommonResultHandling(result, what);
    // The same query is sent again after the device stopped being busy; any fields already filled
    // stay as they were.
    if (outcome == Outcome::kAgain) continue;
    return static_cast<int16_t>(result);
  }
}

// ---- buttons

void Form1::Command2_Click() { close(); }

void Form1::Command3_Click() {
  // A click that arrives while another operation is running is ignored.
  if (operationRunning()) return;
  Operation operation(*this);
  for (;;) {
    // Link and port are set again on each retry, so a repeat after a busy wait uses a freshly
    // opened port.
    LinkSelection();
    if (!ReopenPort()) return;
    const uint16_t result = Call([] { return kv::GetReportXZ(0, 2, 0); });
    if (CommonResultHandling(result, kZReport) != Outcome::kAgain) break;
  }
  // Reached only after the loop ends, so a failed reopen returns without closing the port.
  kv::VCloseSerial(ComPort);
}

void Form1::Command4_Click(int index) {
  if (operationRunning()) return;
  LinkSelection();
  if (index == 0) {
    // The window is made once and reused; this branch opens no Operation, so the form stays
    // enabled.
    if (!rfmm_) rfmm_ = new RFMM(this);
    rfmm_->show();
    rfmm_->raise();
    return;
  }
  Operation operation(*this);
  if (!ReopenPort()) return;
  ShowMessage(kTalking, kPleaseWait);
  LastResult = 0;
  // The header editor is reset and then refilled from record "01" before the device is asked.
  ClearHeaderLines();
  LoadHeaderRecord(QStringLiteral("01"));
  // Lets the message window paint before the worker thread starts.
  QCoreApplication::processEvents();
  LastResult = QueryDevice(QStringLiteral("GINFO"));
  if (stop_requested_) {
    // Given up on (Stop, or the window closing): nothing more is asked or said.
  } else if (LastResult != 0) {
    // Any non-zero GINFO code lands here, including 38 and 101.
    Box(QMessageBox::NoIcon, QStringLiteral("Error in Replying packet"));
  } else {
    QueryDevice(QStringLiteral("GID"));
    // GRTC is skipped when Stop came during GID.
    if (!stop_requested_) QueryDevice(QStringLiteral("GRTC"));
  }
  HideMessage();
}

void Form1::Command5_Click() {
  if (operationRunning()) return;
  Operation operation(*this);
  for (;;) {
    if (!ReopenPort()) return;
    OutString s1, s2, s3, s4, s5;
    const uint16_t result = Call([&] { return kv::CancelSignatureBlock(0, s1, s2, s3, s4, s5); });
    if (CommonResultHandling(result, kCloseProcedure) != Outcome::kAgain) break;
  }
  kv::VCloseSerial(ComPort);
}

// ---- header editor

QString Form1::JustifyTxt(const QString &TXT, int max, const QString &just, int wid) {
  const QString T = TrimBlanks(TXT);
  const int L = static_cast<int>(T.size());
  // Modes 3 and 4 are double width, so only half of max characters fit on the line.
  const int W = (wid == 3 || wid == 4) ? max / 2 : max;
  const int D = std::abs(W - L);
  // For max 32, mode 1 and "ABC": W is 32 and D is 29, so Left gives "ABC" followed by 29 spaces,
  // 32 characters in all.
  if (just == QLatin1String("Left")) return T + QString(D, ' ');
  if (just == QLatin1String("Right")) return QString(D, ' ') + T;
  if (just == QLatin1String("Center")) {
    // Halves go to the even neighbour: D = 1 gives 0, 3 gives 2, 5 gives 2.
    const int h = static_cast<int>(std::nearbyint(D / 2.0));
    // With D of 29, h is nearbyint(14.5), which is 14. The result is 14 spaces, "ABC" and 15
    // spaces, again 32 characters.
    return QString(h, ' ') + T + QString(std::abs(L + h - W), ' ');
  }
  // An unrecognised justification gives an empty line.
  return {};
}

int Form1::LineMode(int line) const {
  const QString mode = Combo1[line]->currentText();
  if (mode == QLatin1String("Normal")) return 1;
  if (mode == QLatin1String("Double height")) return 2;
  if (mode == QLatin1String("Double width")) return 3;
  if (mode == QLatin1String("Double width and height")) return 4;
  // Zero for any text not listed, including text typed into the editable combo.
  return 0;
}

void Form1::ClearHeaderLines() {
  for (QLineEdit *text : Text3) text->clear();
  for (QComboBox *mode : Combo1) mode->setEditText(QStringLiteral("Normal"));
  for (QComboBox *just : Combo2) just->setEditText(QStringLiteral("Center"));
}

void Form1::Combo1_Click(int line) {
  const int mode = LineMode(line);
  // Shrinking to 16 keeps a longer existing text, because LineLimit only refuses growth; the send
  // pads from the trimmed text.
  LimitOf(Text3[line])->setLimit(mode == 3 || mode == 4 ? 16 : 32);
  // The prepared line is rebuilt, because its padding depends on the mode.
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
    // An unknown justification leaves both HeaderLines and the edit alignment as they were.
    return;
  }
  // HeaderLines holds the padded text that SetHeader sends; the edit itself keeps the text as
  // typed.
  HeaderLines[line] = JustifyTxt(Text3[line]->text(), 32, just, LineMode(line));
  Text3[line]->setAlignment(alignment);
}

void Form1::SaveHeaderRecord(const QString &client) {
  HeaderTexts texts;
  for (std::size_t i = 0; i < 6; ++i) {
    // Stores the text as typed with the combo texts, not the padded HeaderLines; LoadHeaderRecord
    // trims them back.
    texts.line[i] = Text3[i]->text();
    texts.mode[i] = Combo1[i]->currentText();
    texts.just[i] = Combo2[i]->currentText();
  }
  table_.SaveHeaderRecord(client, texts);
  Text3[0]->setFocus();
}

void Form1::LoadHeaderRecord(const QString &client) {
  const std::optional<HeaderTexts> texts = table_.LoadHeaderRecord(client);
  // With no stored record the editor keeps its current contents.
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
  if (operationRunning()) return;
  LinkSelection();
  // The record is saved before the question, so it is kept even when the user answers No.
  SaveHeaderRecord(QStringLiteral("01"));
  // Every line is prepared again, so the send uses the text and justification shown now.
  for (int i = 0; i < 6; ++i) Combo2_Click(i);
  QMessageBox question(QMessageBox::Question, kTitle,
                       QStringLiteral("Θέλετε να καταχωρηθή η αλλαγή τίτλου στην ΕΑΦΔΣΣ;"),
                       QMessageBox::Yes | QMessageBox::No, this);
  // Yes is the default, so pressing Enter sends the header.
  question.setDefaultButton(QMessageBox::Yes);
  if (question.exec() == QMessageBox::Yes) SendHeader();
}

void Form1::SendHeader() {
  // Command1_Click has already checked operationRunning, so this guard is the outermost one.
  Operation operation(*this);
  for (;;) {
    // Its own port: the Z report, Close Procedure and the fiscal memory
    // reader leave the port closed, and a header sent to no port is lost.
    LinkSelection();
    if (!ReopenPort()) return;
    int16_t modes[6];
    // Modes are read again on each attempt, after any busy wait.
    for (int i = 0; i < 6; ++i) modes[i] = static_cast<int16_t>(LineMode(i));
    // modes and HeaderLines are captured by reference; Call waits for the worker, so both stay
    // valid.
    const uint16_t result = Call([&] { return kv::SetHeader(0, modes, HeaderLines); });
    if (result == 0) return;
    // This path does its own busy handling: a stop during the wait drops the header, and other
    // codes are reported once.
    if (result == 14) {
      if (WaitWhileBusy()) continue;
      return;
    }
    ReportFailure(kSendHeader, result);
    return;
  }
}

}  // namespace brenlow
