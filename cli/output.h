// What a subcommand found, printed for a person or as JSON for a script.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace korvane::cli {

struct Member;

// Texts are UTF-8 (device texts are converted before they get here).
struct Value {
  std::variant<std::string, int64_t, bool, std::vector<Value>, std::vector<Member>> data;

  Value(std::string text) : data(std::move(text)) {}
  Value(const char *text) : data(std::string(text)) {}
  Value(int64_t number) : data(number) {}
  Value(int number) : data(int64_t{number}) {}
  Value(bool flag) : data(flag) {}
  Value(std::vector<Value> list) : data(std::move(list)) {}
  Value(std::vector<Member> object) : data(std::move(object)) {}
};

struct Member {
  std::string key;
  Value value;
};

using Object = std::vector<Member>;

// One JSON document on a line of its own.
void WriteJson(std::ostream &out, const Value &value);
// "key: value" lines, nested objects and lists indented below their key.
void WriteHuman(std::ostream &out, const Object &object, int indent = 0);

}  // namespace korvane::cli
