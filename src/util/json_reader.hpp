#pragma once
// Reading the program's input documents with the input conventions: keys
// matched regardless of letter case, unknown keys ignored, null or a missing
// key leaves a field empty, a value of the wrong JSON type makes the document
// unreadable. Two ways in: a small document model for small documents, and
// the parser's events for decoders that fill their records as they go.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "util/quote.hpp"

namespace morra::util {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;         // Kind::Integer
  std::uint64_t unsignedValue = 0;  // Kind::Unsigned: above the int64 range
  std::string string;               // Kind::String
  std::vector<JsonValue> items;     // Kind::Array
  std::vector<JsonMember> members;  // Kind::Object, document order, duplicates kept
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Nesting deeper than this makes a document unreadable; the documents read
// here nest three levels, and the bound keeps recursion over the model safe.
inline constexpr int kMaxJsonDepth = 512;

enum class JsonTrailing {
  Ignore,  // only the first JSON value is read; anything after it is ignored
  Reject,  // the text is one JSON value with optional white space around it
};

// Parses text; invalid UTF-8 inside strings reads as U+FFFD.
Result<JsonValue> parseJson(std::string_view text, JsonTrailing trailing);

// The events of one JSON value in document order. Scalars (null, bool,
// number, string) arrive as a JsonValue of that kind, whose string the
// receiver may take. The first error a handler returns ends the events.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual Result<void> scalar(JsonValue& value) = 0;
  virtual Result<void> key(std::string& key) = 0;
  virtual Result<void> beginObject() = 0;
  virtual Result<void> endObject() = 0;
  virtual Result<void> beginArray() = 0;
  virtual Result<void> endArray() = 0;
};

// Parses text as parseJson does and hands its events to events. The text is
// read to its end even after a handler's error, so that broken text or too
// deep nesting is the error reported, as with the document model; otherwise
// the handler's first error is.
Result<void> readJsonEvents(std::string_view text, JsonTrailing trailing, JsonEvents& events);
// The same over text that arrives in pieces, so that it is never held whole:
// next() returns the next piece, and an empty piece ends the text. With
// JsonTrailing::Ignore, pieces after the first value may stay unasked for.
Result<void> readJsonEvents(const std::function<std::string_view()>& next, JsonTrailing trailing,
                            JsonEvents& events);

// Key comparison regardless of letter case (simple Unicode case folding, so
// U+017F matches 's' and U+212A matches 'k'). fieldKey is ASCII.
bool jsonKeyMatches(std::string_view key, std::string_view fieldKey);

// Marks field as met in one object's set of fields (a bit per field); a
// field met before is the error "duplicate key \"KEY\"" with key as
// written. Field::Unknown is ignored, however often it comes.
template <class Field>
Result<void> noteJsonField(unsigned& seen, Field field, std::string_view key) {
  if (field == Field::Unknown) return {};
  const unsigned bit = 1u << static_cast<unsigned>(field);
  if ((seen & bit) != 0) return fail("duplicate key " + quote(key));
  seen |= bit;
  return {};
}

// The error of a value of the given kind met where field wants another type
// ("json: cannot decode number into field size of type int64").
Unexpected jsonTypeError(JsonValue::Kind kind, std::string_view field, std::string_view want);

// Field decoders: null leaves the destination unchanged; another JSON type
// than the field's is an error naming the field.
Result<void> decodeString(const JsonValue& value, std::string_view field, std::string& out);
// The same, taking the value's string.
Result<void> decodeString(JsonValue&& value, std::string_view field, std::string& out);
Result<void> decodeBool(const JsonValue& value, std::string_view field, bool& out);
Result<void> decodeInt64(const JsonValue& value, std::string_view field, std::int64_t& out);
// An error unless the value is an object or null.
Result<void> expectObject(const JsonValue& value, std::string_view field);
// An error unless the value is an array or null.
Result<void> expectArray(const JsonValue& value, std::string_view field);

}  // namespace morra::util
