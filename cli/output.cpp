/*
 * Writes Value trees either as compact JSON or as indented "key: value" lines. Both forms walk the
 * tree recursively, and Scalar prints the three leaf kinds. In the human form, a list entry made
 * only of scalars is folded onto a single line.
 */
#include "output.h"

#include "text.h"

namespace korvane::cli {
namespace {

void Json(std::ostream &out, const Value &value) {
  if (const auto *text = std::get_if<std::string>(&value.data)) {
    out << '"' << JsonEscape(*text) << '"';
  } else if (const auto *number = std::get_if<int64_t>(&value.data)) {
    out << *number;
  } else if (const auto *flag = std::get_if<bool>(&value.data)) {
    out << (*flag ? "true" : "false");
  } else if (const auto *list = std::get_if<std::vector<Value>>(&value.data)) {
    out << '[';
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i) out << ',';
      Json(out, (*list)[i]);
    }
    out << ']';
  } else {
    // Every variant alternative except Object is handled above, so this get always succeeds.
    const auto &object = std::get<Object>(value.data);
    out << '{';
    for (std::size_t i = 0; i < object.size(); ++i) {
      if (i) out << ',';
      out << '"' << JsonEscape(object[i].key) << "\":";
      Json(out, object[i].value);
    }
    out << '}';
  }
}

void Scalar(std::ostream &out, const Value &value) {
  if (const auto *text = std::get_if<std::string>(&value.data)) {
    out << *text;
  } else if (const auto *number = std::get_if<int64_t>(&value.data)) {
    out << *number;
  } else if (const auto *flag = std::get_if<bool>(&value.data)) {
    // Lists and objects print nothing here.
    out << (*flag ? "yes" : "no");
  }
}

bool IsScalar(const Value &value) {
  return !std::holds_alternative<std::vector<Value>>(value.data) && !std::holds_alternative<Object>(value.data);
}

}  // namespace

void WriteJson(std::ostream &out, const Value &value) {
  Json(out, value);
  out << '\n';
}

void WriteHuman(std::ostream &out, const Object &object, int indent) {
  // Each nesting level adds two spaces. List items sit two spaces below their key, and the members
  // of a non-flat list entry sit four spaces below it.
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  for (const Member &m : object) {
    out << pad << m.key << ':';
    if (IsScalar(m.value)) {
      out << ' ';
      Scalar(out, m.value);
      out << '\n';
    } else if (const auto *nested = std::get_if<Object>(&m.value.data)) {
      out << '\n';
      WriteHuman(out, *nested, indent + 2);
    } else {
      out << '\n';
      for (const Value &item : std::get<std::vector<Value>>(m.value.data)) {
        if (const auto *entry = std::get_if<Object>(&item.data)) {
          // An entry with only scalar members prints as one line: {mode: 1, text: ABC} becomes "
          // - mode: 1, text: ABC". A single nested member sends the whole entry to the indented
          // form.
          bool flat = true;
          for (const Member &e : *entry) flat = flat && IsScalar(e.value);
          if (flat) {
            // A small record reads best on one line.
            out << pad << "  -";
            for (std::size_t i = 0; i < entry->size(); ++i) {
              out << (i ? ", " : " ") << (*entry)[i].key << ": ";
              Scalar(out, (*entry)[i].value);
            }
            out << '\n';
          } else {
            out << pad << "  -\n";
            WriteHuman(out, *entry, indent + 4);
          }
        } else {
          // A list item that is not an object prints bare, one per line.
          out << pad << "  ";
          Scalar(out, item);
          out << '\n';
        }
      }
    }
  }
}

}  // namespace korvane::cli
