#include "util/json_reader.hpp"

#include <istream>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace morra::util {
namespace {

using Json = nlohmann::json;

// Turns nlohmann's SAX callbacks into JsonEvents: numbers sorted into the
// model's kinds, the nesting bound, and parse errors in the program's words.
// After the handler's first error its events stop, but parsing goes on.
class EventSource {
 public:
  explicit EventSource(JsonEvents& events) : events_(events) {}

  bool null() {
    JsonValue value;
    return scalar(value);
  }
  bool boolean(bool v) {
    JsonValue value;
    value.kind = JsonValue::Kind::Bool;
    value.boolean = v;
    return scalar(value);
  }
  bool number_integer(Json::number_integer_t v) {
    JsonValue value;
    value.kind = JsonValue::Kind::Integer;
    value.integer = v;
    return scalar(value);
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    JsonValue value;
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) {
      value.kind = JsonValue::Kind::Integer;
      value.integer = static_cast<std::int64_t>(v);
    } else {
      value.kind = JsonValue::Kind::Unsigned;
      value.unsignedValue = v;
    }
    return scalar(value);
  }
  bool number_float(Json::number_float_t, const Json::string_t&) {
    JsonValue value;
    value.kind = JsonValue::Kind::Float;
    return scalar(value);
  }
  bool string(Json::string_t& v) {
    JsonValue value;
    value.kind = JsonValue::Kind::String;
    value.string = std::move(v);
    return scalar(value);
  }
  bool binary(Json::binary_t&) { return stop("binary values are not JSON"); }
  bool start_object(std::size_t) {
    if (!enter()) return false;
    return forward([&] { return events_.beginObject(); });
  }
  bool key(Json::string_t& k) {
    return forward([&] { return events_.key(k); });
  }
  bool end_object() {
    --depth_;
    return forward([&] { return events_.endObject(); });
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    return forward([&] { return events_.beginArray(); });
  }
  bool end_array() {
    --depth_;
    return forward([&] { return events_.endArray(); });
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    if (auto pos = what.find("] "); what.starts_with("[json.exception.") && pos != std::string::npos) {
      what = what.substr(pos + 2);
    }
    return stop("json: " + what);
  }

  // The parse error, if parsing stopped.
  std::string parseError;
  // The handler's first error.
  Result<void> decodeResult;

 private:
  bool stop(std::string message) {
    if (parseError.empty()) parseError = std::move(message);
    return false;
  }
  bool enter() {
    if (depth_ >= kMaxJsonDepth) return stop("json: nesting too deep");
    ++depth_;
    return true;
  }
  bool scalar(JsonValue& value) {
    return forward([&] { return events_.scalar(value); });
  }
  // Hands an event on until the handler's first error; parsing continues
  // either way.
  template <class Event>
  bool forward(Event event) {
    if (decodeResult) decodeResult = event();
    return true;
  }

  JsonEvents& events_;
  int depth_ = 0;
};

// Builds a JsonValue from the events, keeping object members in document
// order with their duplicates.
class ModelBuilder final : public JsonEvents {
 public:
  Result<void> scalar(JsonValue& value) override { return put(std::move(value)); }
  Result<void> key(std::string& k) override {
    stack_.back().pendingKey = std::move(k);
    return {};
  }
  Result<void> beginObject() override { return open(JsonValue::Kind::Object); }
  Result<void> endObject() override { return close(); }
  Result<void> beginArray() override { return open(JsonValue::Kind::Array); }
  Result<void> endArray() override { return close(); }

  JsonValue root;

 private:
  struct Frame {
    JsonValue value;
    std::string pendingKey;
  };

  Result<void> open(JsonValue::Kind kind) {
    Frame frame;
    frame.value.kind = kind;
    stack_.push_back(std::move(frame));
    return {};
  }
  Result<void> close() {
    JsonValue value = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(value));
  }
  Result<void> put(JsonValue value) {
    if (stack_.empty()) {
      root = std::move(value);
      return {};
    }
    Frame& parent = stack_.back();
    if (parent.value.kind == JsonValue::Kind::Array) {
      parent.value.items.push_back(std::move(value));
    } else {
      parent.value.members.push_back(JsonMember{std::move(parent.pendingKey), std::move(value)});
    }
    return {};
  }

  std::vector<Frame> stack_;
};

const char* kindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return "bool";
    case JsonValue::Kind::Integer:
    case JsonValue::Kind::Unsigned:
    case JsonValue::Kind::Float: return "number";
    case JsonValue::Kind::String: return "string";
    case JsonValue::Kind::Array: return "array";
    case JsonValue::Kind::Object: return "object";
  }
  return "value";
}

// Simple case folding restricted to what can equal an ASCII letter.
char32_t foldToAscii(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r - 'A' + 'a';
  if (r == 0x017F) return 's';  // LATIN SMALL LETTER LONG S
  if (r == 0x212A) return 'k';  // KELVIN SIGN
  return r;
}

// The length of text without its last UTF-8 sequence when the bytes after
// text may still complete it: a lead byte among the last three whose
// sequence runs past the end.
std::size_t completeLength(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto b = static_cast<unsigned char>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
    return back < length ? text.size() - back : text.size();
  }
  return text.size();
}

// Text that arrives in pieces, read as one stream and repaired as
// toValidUtf8 repairs the whole text: a sequence cut by the end of a piece
// waits for the next piece, and only the last piece's end is the text's end.
class PieceBuffer final : public std::streambuf {
 public:
  explicit PieceBuffer(const std::function<std::string_view()>& next) : next_(next) {}

 protected:
  int_type underflow() override {
    while (gptr() == egptr()) {
      if (ended_) return traits_type::eof();
      const std::string_view piece = next_();
      ended_ = piece.empty();
      pending_.append(piece);
      const std::size_t cut = ended_ ? pending_.size() : completeLength(pending_);
      const std::string_view ready(pending_.data(), cut);
      if (isValidUtf8(ready)) {
        ready_.assign(ready);
      } else {
        ready_ = toValidUtf8(ready);
      }
      pending_.erase(0, cut);
      setg(ready_.data(), ready_.data(), ready_.data() + ready_.size());
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
  const std::function<std::string_view()>& next_;
  std::string pending_;  // bytes not yet repaired: a cut sequence, then the newest piece
  std::string ready_;    // the bytes being read
  bool ended_ = false;
};

Result<void> finishEvents(bool ok, EventSource& source) {
  if (!ok) return fail(source.parseError.empty() ? std::string("json: invalid document") : source.parseError);
  return std::move(source.decodeResult);
}

}  // namespace

Result<void> readJsonEvents(const std::function<std::string_view()>& next, JsonTrailing trailing,
                            JsonEvents& events) {
  PieceBuffer buffer(next);
  std::istream in(&buffer);
  EventSource source(events);
  const bool ok = Json::sax_parse(in, &source, Json::input_format_t::json, trailing == JsonTrailing::Reject);
  return finishEvents(ok, source);
}

Result<void> readJsonEvents(std::string_view text, JsonTrailing trailing, JsonEvents& events) {
  // Most documents are valid UTF-8 and are parsed in place; the others
  // through a copy with U+FFFD for every invalid byte.
  std::string repaired;
  if (!isValidUtf8(text)) {
    repaired = toValidUtf8(text);
    text = repaired;
  }
  EventSource source(events);
  bool ok = Json::sax_parse(text.begin(), text.end(), &source, Json::input_format_t::json,
                            trailing == JsonTrailing::Reject);
  return finishEvents(ok, source);
}

Result<JsonValue> parseJson(std::string_view text, JsonTrailing trailing) {
  ModelBuilder builder;
  MORRA_TRY(readJsonEvents(text, trailing, builder));
  return std::move(builder.root);
}

bool jsonKeyMatches(std::string_view key, std::string_view fieldKey) {
  std::size_t pos = 0;
  for (char expected : fieldKey) {
    if (pos >= key.size()) return false;
    DecodedRune r = decodeRune(key, pos);
    if (foldToAscii(r.rune) != foldToAscii(static_cast<unsigned char>(expected))) return false;
    pos += r.size;
  }
  return pos == key.size();
}

Unexpected jsonTypeError(JsonValue::Kind kind, std::string_view field, std::string_view want) {
  return fail("json: cannot decode " + std::string(kindName(kind)) + " into field " + std::string(field) +
              " of type " + std::string(want));
}

Result<void> decodeString(const JsonValue& value, std::string_view field, std::string& out) {
  if (value.kind == JsonValue::Kind::Null) return {};
  if (value.kind != JsonValue::Kind::String) return jsonTypeError(value.kind, field, "string");
  out = value.string;
  return {};
}

Result<void> decodeString(JsonValue&& value, std::string_view field, std::string& out) {
  if (value.kind == JsonValue::Kind::Null) return {};
  if (value.kind != JsonValue::Kind::String) return jsonTypeError(value.kind, field, "string");
  out = std::move(value.string);
  return {};
}

Result<void> decodeBool(const JsonValue& value, std::string_view field, bool& out) {
  if (value.kind == JsonValue::Kind::Null) return {};
  if (value.kind != JsonValue::Kind::Bool) return jsonTypeError(value.kind, field, "bool");
  out = value.boolean;
  return {};
}

Result<void> decodeInt64(const JsonValue& value, std::string_view field, std::int64_t& out) {
  if (value.kind == JsonValue::Kind::Null) return {};
  if (value.kind != JsonValue::Kind::Integer) return jsonTypeError(value.kind, field, "int64");
  out = value.integer;
  return {};
}

Result<void> expectObject(const JsonValue& value, std::string_view field) {
  if (value.kind != JsonValue::Kind::Null && value.kind != JsonValue::Kind::Object) {
    return jsonTypeError(value.kind, field, "object");
  }
  return {};
}

Result<void> expectArray(const JsonValue& value, std::string_view field) {
  if (value.kind != JsonValue::Kind::Null && value.kind != JsonValue::Kind::Array) {
    return jsonTypeError(value.kind, field, "array");
  }
  return {};
}

}  // namespace morra::util
