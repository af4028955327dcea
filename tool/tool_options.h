// What the program hands its main window at start: where its files live and
// which day it is (the report carries today's date).
#pragma once

#include <functional>

#include <QDate>
#include <QString>

namespace brenlow {

struct ToolOptions {
  // The program's folder with a trailing separator, or the per-user data
  // folder when the program's folder cannot be written (see main.cpp).
  QString appDir;
  std::function<QDate()> today = [] { return QDate::currentDate(); };
};

// The integer at the start of a text, as a number-reading user expects:
// leading blanks skipped, digits up to the first non-digit, 0 when none.
double Val(const QString &text);

// Blanks (only blanks) removed at both ends.
QString TrimBlanks(const QString &text);

}  // namespace brenlow
