/*
 * Builds Outcomes and prints them, and routes the library's message boxes into one process-wide
 * list while any BoxCapture exists. The first BoxCapture clears the list and installs CaptureBox
 * as the library's handler, nested ones only count, and the last one removes the handler. Print
 * then attaches whatever was captured under "messages" and writes a success as JSON, prepared text
 * or fields, and a failure as JSON or lines on stderr, returning 0 or 1; UsageError returns 2.
 */
#include "command.h"

#include <korvane.h>

#include <iostream>

#include "text.h"

namespace korvane::cli {
namespace {

std::vector<BoxCapture::Box> g_boxes;
int g_capturing = 0;

// Returns 1 so the library takes every box as answered OK; a null text or caption is kept as
// empty.
int CaptureBox(const char *text, const char *caption, unsigned) {
  g_boxes.push_back({text ? text : "", caption ? caption : ""});
  return 1;  // OK
}

Value BoxesValue() {
  std::vector<Value> list;
  for (const BoxCapture::Box &b : g_boxes)
    list.push_back(Object{{"caption", FromDevice(b.caption)}, {"text", FromDevice(b.text)}});
  return list;
}

}  // namespace

Outcome Result(uint16_t code, Object fields) {
  Outcome o;
  o.code = code;
  o.failed = code != 0;
  o.fields = std::move(fields);
  return o;
}

Outcome Failure(uint16_t code, std::string error, std::string action) {
  Outcome o;
  o.code = code;
  o.failed = true;
  o.error = std::move(error);
  o.action = std::move(action);
  return o;
}

BoxCapture::BoxCapture() {
  if (g_capturing++ == 0) {
    g_boxes.clear();
    KorvaneSetMessageBoxHandler(&CaptureBox);
  }
}

BoxCapture::~BoxCapture() {
  // The list is not cleared here, so Print, run after the capture ends, still attaches the boxes.
  if (--g_capturing == 0) KorvaneSetMessageBoxHandler(nullptr);
}

const std::vector<BoxCapture::Box> &BoxCapture::boxes() { return g_boxes; }

int Print(const std::string &command, Outcome o, const Settings &s, bool network) {
  // Attached on success and failure alike, so a JSON reader sees them either way.
  if (!g_boxes.empty()) o.fields.push_back({"messages", BoxesValue()});
  if (!o.failed) {
    if (s.json) {
      Object doc{{"command", command}, {"result", 0}};
      doc.insert(doc.end(), o.fields.begin(), o.fields.end());
      WriteJson(std::cout, Value(std::move(doc)));
    } else if (o.printed) {
    } else if (!o.human.empty()) {
      std::cout << o.human;
    } else {
      // With no fields and no prepared text a person sees just "ok".
      if (o.fields.empty()) std::cout << "ok\n";
      WriteHuman(std::cout, o.fields);
    }
    // Notes go to stderr only for a person; with --json they are dropped.
    if (!s.json)
      for (const std::string &note : o.notes) std::cerr << "korvane " << command << ": " << note << '\n';
    return 0;
  }
  FailureText failure{o.error, o.action};
  // The outcome's own error text wins; otherwise the code's description is used, in Greek when
  // asked and told for the kind of link.
  if (failure.message.empty()) failure = DescribeFailure(o.code, s.greek, network);
  if (s.json) {
    Object doc{{"command", command}, {"result", o.code}, {"error", failure.message}, {"action", failure.action}};
    doc.insert(doc.end(), o.fields.begin(), o.fields.end());
    WriteJson(std::cout, Value(std::move(doc)));
  } else {
    // Fields found before the failure still go to stdout, ahead of the error line on stderr.
    if (!o.fields.empty()) WriteHuman(std::cout, o.fields);
    std::cerr << "korvane " << command << ": failed";
    if (o.code != 0) std::cerr << " with code " << o.code;
    std::cerr << ": " << failure.message << '\n';
    if (!failure.action.empty()) std::cerr << failure.action << '\n';
    for (const std::string &note : o.notes) std::cerr << "korvane " << command << ": " << note << '\n';
  }
  return 1;
}

int UsageError(const std::string &command, const std::string &message, bool json) {
  if (json) {
    Object doc;
    if (!command.empty()) doc.push_back({"command", command});
    doc.push_back({"usage_error", message});
    WriteJson(std::cout, Value(std::move(doc)));
  } else {
    std::cerr << "korvane" << (command.empty() ? "" : " " + command) << ": " << message << '\n';
  }
  return 2;
}

}  // namespace korvane::cli
