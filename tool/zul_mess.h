// The small "please wait" window and the routines that show and remove it.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace brenlow {

// The two lines the message window shows when it loads.
struct MessageTexts {
  QString line1;
  QString line2;
};
MessageTexts &TheMessageTexts();

class ZulMess : public QWidget {
  Q_OBJECT

 public:
  ZulMess();

  // A wait that may never end gets a way out: a third line saying why, and a
  // button that asks the waiting code to give up.
  void OfferStop(const QString &why);
  void WithdrawStop();
  bool stopRequested() const { return stop_requested_; }
  // Once asked, the device call in progress still has to end: the line says
  // so and the button is spent.
  void ShowStopping(const QString &why);

 signals:
  void stopClicked();

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QLabel *label_[2];
  QLabel *why_;
  QPushButton *stop_;
  bool stop_requested_ = false;
};

// The window while it is loaded, else null.
ZulMess *LoadedZulMess();

void ShowMessage(const QString &line1, const QString &line2);
void HideMessage();

}  // namespace brenlow
