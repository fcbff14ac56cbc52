#pragma once
#include <cstdint>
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

  const std::string& text() const { return out_; }

 private:
  void beforeValue();

  std::string out_;
  std::vector<bool> hasItems_;  // one per open container
  bool afterKey_ = false;
};

}  // namespace morra::util
