#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace morra::util {

// A compact JSON writer: no indentation and no spaces between tokens. Commas
// are placed automatically. Strings escape '"', '\', \n, \r, \t by name, other
// control characters as \u00XX, '<' '>' '&' U+2028 U+2029 as \uXXXX, and an
// invalid UTF-8 byte as \ufffd; other characters are written as they are.
class JsonWriter {
 public:
  JsonWriter() = default;
  // Passes the text on to sink in pieces as containers close, so that a large
  // document is never held whole; flush() passes on the rest.
  explicit JsonWriter(std::ostream& sink) : sink_(&sink) {}

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view value);
  JsonWriter& boolean(bool value);
  JsonWriter& integer(std::int64_t value);
  JsonWriter& unsignedInteger(std::uint64_t value);
  JsonWriter& null();
  // An array of strings, or null when the list is empty.
  JsonWriter& stringsOrNull(const std::vector<std::string>& values);

  // The text written and not yet passed on to the sink.
  const std::string& text() const { return out_; }
  // Passes the text held on to the sink, if there is one.
  void flush();

 private:
  void beforeValue();
  void spill();

  std::string out_;
  std::vector<bool> hasItems_;  // one per open container
  bool afterKey_ = false;
  std::ostream* sink_ = nullptr;
};

}  // namespace morra::util
