#include "util/json_reader.hpp"

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace morra::util {
namespace {

using Json = nlohmann::json;

// Builds a JsonValue from nlohmann's SAX events, keeping object members in
// document order with their duplicates.
class ModelBuilder {
 public:
  bool null() { return put(JsonValue{}); }
  bool boolean(bool v) {
    JsonValue value;
    value.kind = JsonValue::Kind::Bool;
    value.boolean = v;
    return put(std::move(value));
  }
  bool number_integer(Json::number_integer_t v) {
    JsonValue value;
    value.kind = JsonValue::Kind::Integer;
    value.integer = v;
    return put(std::move(value));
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
    return put(std::move(value));
  }
  bool number_float(Json::number_float_t, const Json::string_t&) {
    JsonValue value;
    value.kind = JsonValue::Kind::Float;
    return put(std::move(value));
  }
  bool string(Json::string_t& v) {
    JsonValue value;
    value.kind = JsonValue::Kind::String;
    value.string = std::move(v);
    return put(std::move(value));
  }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(JsonValue::Kind::Object); }
  bool key(Json::string_t& k) {
    stack_.back().pendingKey = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonValue::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    if (auto pos = what.find("] "); what.starts_with("[json.exception.") && pos != std::string::npos) {
      what = what.substr(pos + 2);
    }
    return fail("json: " + what);
  }

  JsonValue root;
  std::string error;

 private:
  struct Frame {
    JsonValue value;
    std::string pendingKey;
  };

  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  bool open(JsonValue::Kind kind) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return fail("json: nesting too deep");
    Frame frame;
    frame.value.kind = kind;
    stack_.push_back(std::move(frame));
    return true;
  }
  bool close() {
    JsonValue value = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(value));
  }
  bool put(JsonValue value) {
    if (stack_.empty()) {
      root = std::move(value);
      return true;
    }
    Frame& parent = stack_.back();
    if (parent.value.kind == JsonValue::Kind::Array) {
      parent.value.items.push_back(std::move(value));
    } else {
      parent.value.members.push_back(JsonMember{std::move(parent.pendingKey), std::move(value)});
    }
    return true;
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

Unexpected typeError(const JsonValue& value, std::string_view field, std::string_view want) {
  return fail("json: cannot decode " + std::string(kindName(value.kind)) + " into field " + std::string(field) +
              " of type " + std::string(want));
}

// Simple case folding restricted to what can equal an ASCII letter.
char32_t foldToAscii(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r - 'A' + 'a';
  if (r == 0x017F) return 's';  // LATIN SMALL LETTER LONG S
  if (r == 0x212A) return 'k';  // KELVIN SIGN
  return r;
}

}  // namespace

Result<JsonValue> parseJson(std::string_view text, JsonTrailing trailing) {
  std::string valid = toValidUtf8(text);
  ModelBuilder builder;
  bool ok = Json::sax_parse(valid.begin(), valid.end(), &builder, Json::input_format_t::json,
                            trailing == JsonTrailing::Reject);
  if (!ok) return fail(builder.error.empty() ? std::string("json: invalid document") : builder.error);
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

Result<void> decodeString(const JsonValue& value, std::string_view field, std::string& out) {
  if (value.kind == JsonValue::Kind::Null) return {};
  if (value.kind != JsonValue::Kind::String) return typeError(value, field, "string");
  out = value.string;
  return {};
}

Result<void> decodeBool(const JsonValue& value, std::string_view field, bool& out) {
  if (value.kind == JsonValue::Kind::Null) return {};
  if (value.kind != JsonValue::Kind::Bool) return typeError(value, field, "bool");
  out = value.boolean;
  return {};
}

Result<void> decodeInt64(const JsonValue& value, std::string_view field, std::int64_t& out) {
  if (value.kind == JsonValue::Kind::Null) return {};
  if (value.kind != JsonValue::Kind::Integer) return typeError(value, field, "int64");
  out = value.integer;
  return {};
}

Result<void> expectObject(const JsonValue& value, std::string_view field) {
  if (value.kind != JsonValue::Kind::Null && value.kind != JsonValue::Kind::Object) {
    return typeError(value, field, "object");
  }
  return {};
}

Result<void> expectArray(const JsonValue& value, std::string_view field) {
  if (value.kind != JsonValue::Kind::Null && value.kind != JsonValue::Kind::Array) {
    return typeError(value, field, "array");
  }
  return {};
}

}  // namespace morra::util
