/*
 * Keeps at most one busy-message window, reached through a guarded pointer. ShowMessage stores the
 * two lines, then creates the window only if none is up, and the constructor reads those stored
 * lines. HideMessage deletes the window. An optional stop button sets a flag and emits
 * stopClicked. OfferStop, ShowStopping and WithdrawStop switch between offering, disabling and
 * hiding that button.
 */
#include "tool/zul_mess.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace brenlow {
namespace {

// QPointer turns null on its own if the window is deleted elsewhere, for example when closed with
// WA_DeleteOnClose, so the next ShowMessage creates a new one.
QPointer<ZulMess> &Loaded() {
  static QPointer<ZulMess> window;
  return window;
}

}  // namespace

MessageTexts &TheMessageTexts() {
  static MessageTexts texts;
  return texts;
}

ZulMess *LoadedZulMess() { return Loaded().data(); }

ZulMess::ZulMess() : QWidget(nullptr, Qt::Dialog) {
  setObjectName(QStringLiteral("ZulMess"));
  setWindowTitle(QStringLiteral("Μήνυμα"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 14, 18, 14);
  for (int i = 0; i < 2; ++i) {
    label_[i] = new QLabel(this);
    label_[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
    label_[i]->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_[i]);
  }
  why_ = new QLabel(this);
  why_->setObjectName(QStringLiteral("BusyLabel"));
  why_->setAlignment(Qt::AlignCenter);
  why_->hide();
  layout->addWidget(why_);
  stop_ = new QPushButton(QStringLiteral("Διακοπή"), this);
  stop_->setObjectName(QStringLiteral("StopButton"));
  stop_->hide();
  connect(stop_, &QPushButton::clicked, this, [this] {
    stop_requested_ = true;
    emit stopClicked();
  });
  layout->addWidget(stop_, 0, Qt::AlignCenter);
  setMinimumWidth(460);

  label_[0]->setText(TheMessageTexts().line1);
  label_[1]->setText(TheMessageTexts().line2);
  QCoreApplication::processEvents();
}

void ZulMess::OfferStop(const QString &why) {
  // Clearing the flag keeps an earlier click from counting against the new offer.
  stop_requested_ = false;
  why_->setText(why);
  why_->show();
  stop_->setEnabled(true);
  stop_->show();
  adjustSize();
  repaint();
}

void ZulMess::ShowStopping(const QString &why) {
  why_->setText(why);
  why_->show();
  // The button stays visible but disabled, so the stop cannot be asked for twice.
  stop_->setEnabled(false);
  adjustSize();
}

void ZulMess::WithdrawStop() {
  why_->hide();
  stop_->hide();
  stop_->setEnabled(true);
  // Clearing the flag here keeps a click from an earlier offer from carrying over.
  stop_requested_ = false;
  adjustSize();
}

void ZulMess::paintEvent(QPaintEvent *) {
  // Shape1: the window's border, two pixels of blue.
  QPainter painter(this);
  painter.setPen(QPen(QColor(0, 0, 255), 2));
  painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void ShowMessage(const QString &line1, const QString &line2) {
  TheMessageTexts() = {line1, line2};
  // A window already up keeps its lines: the new ones show at the next load.
  if (!Loaded()) Loaded() = new ZulMess;
  Loaded()->show();
  Loaded()->repaint();
}

void HideMessage() {
  if (ZulMess *window = Loaded().data()) {
    // The pointer is cleared before deletion, so LoadedZulMess returns nothing while the window is
    // being destroyed.
    Loaded() = nullptr;
    delete window;
  }
}

}  // namespace brenlow
