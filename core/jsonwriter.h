// JSON text: string literals and a writer of indented objects and arrays.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/strutil.h"

// A JSON string literal with every control character, quote and backslash escaped, invalid
// UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string& utf8);

// Writes one value into text: two blanks of indent per level, one member per line.
class JsonWriter {
public:
  std::string text;

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(const char* k) {
    Separate();
    text += JsonString(k);
    text += ": ";
    afterKey = true;
  }
  void String(const std::string& v) { Value(JsonString(v)); }
  void Int(int64_t v) { Value(StrFormat("%lld", static_cast<long long>(v))); }
  void UInt(uint64_t v) { Value(StrFormat("%llu", static_cast<unsigned long long>(v))); }
  void Bool(bool v) { Value(v ? "true" : "false"); }
  void Null() { Value("null"); }
  void Double(double v) {
    if (!std::isfinite(v)) return Null();
    Value(StrFormat("%.17g", v));
  }
  // Helpers for "key": value pairs.
  void Field(const char* k, const std::string& v) { Key(k), String(v); }
  void FieldInt(const char* k, int64_t v) { Key(k), Int(v); }
  void FieldUInt(const char* k, uint64_t v) { Key(k), UInt(v); }
  void FieldBool(const char* k, bool v) { Key(k), Bool(v); }
  void FieldIntOrNull(const char* k, int64_t v, bool known) {
    Key(k);
    if (known) Int(v);
    else Null();
  }

private:
  std::vector<bool> first;  // per open container: nothing written in it yet
  bool afterKey = false;

  void Indent() {
    text += '\n';
    text.append(2 * first.size(), ' ');
  }
  void Separate() {
    if (afterKey) {
      afterKey = false;
      return;
    }
    if (!first.empty()) {
      if (!first.back()) text += ',';
      first.back() = false;
      Indent();
    }
  }
  void Value(const std::string& v) {
    Separate();
    text += v;
  }
  void Open(char c) {
    Separate();
    text += c;
    first.push_back(true);
  }
  void Close(char c) {
    bool empty = first.back();
    first.pop_back();
    if (!empty) Indent();
    text += c;
  }
};
