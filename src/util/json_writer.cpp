/*
 * Builds JSON text in out_ as calls arrive and, when a sink is set, hands it over in pieces.
 * Commas and separators come from two pieces of state: hasItems_ keeps one flag per open
 * container, telling whether something was already written in it, and afterKey_ says the next
 * value belongs to a key just written. Every value passes through beforeValue(), which reads and
 * updates both. Each end call must match an earlier begin call, because it pops the flag that call
 * pushed.
 */
#include "util/json_writer.hpp"

#include <cstdio>
#include <ostream>

#include "util/utf8.hpp"

namespace morra::util {

// For {"a":1,"b":2} the comma comes from the second key, not from the values: a value after a key
// only clears afterKey_. At top level the stack is empty and no comma is written.
void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasItems_.empty()) {
    if (hasItems_.back()) out_ += ',';
    hasItems_.back() = true;
  }
}

void JsonWriter::flush() {
  if (sink_ == nullptr || out_.empty()) return;
  sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
  out_.clear();
}

// Cutting at any point between tokens is harmless, since comma placement depends on hasItems_ and
// not on the text still in out_.
void JsonWriter::spill() {
  constexpr std::size_t kPiece = 64 << 10;
  if (out_.size() >= kPiece) flush();
}

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  hasItems_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  out_ += '}';
  hasItems_.pop_back();
  spill();
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  hasItems_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_ += ']';
  hasItems_.pop_back();
  spill();
  return *this;
}

// The name goes through string(), so it gets the comma and the escapes; afterKey_ must be set
// after that call, or string() would consume it.
JsonWriter& JsonWriter::key(std::string_view name) {
  string(name);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view value) {
  beforeValue();
  out_ += '"';
  for (std::size_t pos = 0; pos < value.size();) {
    DecodedRune r = decodeRune(value, pos);
    if (!r.valid) {
      out_ += "\\ufffd";
      pos += 1;
      continue;
    }
    switch (r.rune) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      case '<': out_ += "\\u003c"; break;
      case '>': out_ += "\\u003e"; break;
      case '&': out_ += "\\u0026"; break;
      case 0x2028: out_ += "\\u2028"; break;
      case 0x2029: out_ += "\\u2029"; break;
      default:
        if (r.rune < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(r.rune));
          out_ += buffer;
        } else {
          out_.append(value.substr(pos, r.size));
        }
    }
    pos += r.size;
  }
  out_ += '"';
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  beforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::unsignedInteger(std::uint64_t value) {
  beforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::stringsOrNull(const std::vector<std::string>& values) {
  if (values.empty()) return null();
  beginArray();
  for (const auto& v : values) string(v);
  return endArray();
}

}  // namespace morra::util
