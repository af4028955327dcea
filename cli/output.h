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

  // Defined below Member: building the variant needs Member whole (Clang insists).
  Value(std::string text);
  Value(const char *text);
  Value(int64_t number);
  Value(int number);
  Value(bool flag);
  Value(std::vector<Value> list);
  Value(std::vector<Member> object);
};

struct Member {
  std::string key;
  Value value;
};

inline Value::Value(std::string text) : data(std::move(text)) {}
inline Value::Value(const char *text) : data(std::string(text)) {}
inline Value::Value(int64_t number) : data(number) {}
inline Value::Value(int number) : data(int64_t{number}) {}
inline Value::Value(bool flag) : data(flag) {}
inline Value::Value(std::vector<Value> list) : data(std::move(list)) {}
inline Value::Value(std::vector<Member> object) : data(std::move(object)) {}

using Object = std::vector<Member>;

// One JSON document on a line of its own.
void WriteJson(std::ostream &out, const Value &value);
// "key: value" lines, nested objects and lists indented below their key.
void WriteHuman(std::ostream &out, const Object &object, int indent = 0);

}  // namespace korvane::cli
