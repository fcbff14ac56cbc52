// Reading JSON: the events of text given in pieces, and the nesting bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "util/json_reader.hpp"

namespace morra::util {
namespace {

// Every event as a line of text, and the first error.
class EventLog final : public JsonEvents {
 public:
  std::string log;
  Result<void> scalar(JsonValue& value) override {
    log += "scalar " + std::to_string(static_cast<int>(value.kind)) + " " + value.string + " " +
           std::to_string(value.integer) + "\n";
    return {};
  }
  Result<void> key(std::string& key) override {
    log += "key " + key + "\n";
    return {};
  }
  Result<void> beginObject() override { return note("{"); }
  Result<void> endObject() override { return note("}"); }
  Result<void> beginArray() override { return note("["); }
  Result<void> endArray() override { return note("]"); }

 private:
  Result<void> note(const char* what) {
    log += std::string(what) + "\n";
    return {};
  }
};

std::string eventsOf(const Result<void>& result, const EventLog& events) {
  return events.log + (result ? std::string("ok") : "error: " + result.error().message);
}

// Text in pieces reads as the whole text does, wherever the pieces end: a
// UTF-8 sequence cut between pieces is joined again, and invalid bytes (a
// truncated sequence at the very end included) become U+FFFD alike.
TEST(ReadJsonEvents, PiecesReadAsTheWholeText) {
  const std::string texts[] = {
      "{\"k\u00e9y\":[\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\",1,null]}",
      "{\"a\":\"\xff\xc3\x28 \xe2\x82 \xf0\x9f\x98 \xed\xa0\x80 \xc0\xaf\"} trailing \xff",
      "[\"\xe2\x82\xac\xe2\x82",
      "[\"x\xf0\x9f\x98",
      "{\"schema\":\"\xe2\x82\xac\",",
  };
  for (const std::string& text : texts) {
    for (JsonTrailing trailing : {JsonTrailing::Ignore, JsonTrailing::Reject}) {
      EventLog whole;
      const std::string want = eventsOf(readJsonEvents(text, trailing, whole), whole);
      for (std::size_t size = 1; size <= text.size(); ++size) {
        std::size_t at = 0;
        const std::function<std::string_view()> next = [&]() -> std::string_view {
          std::string_view piece = std::string_view(text).substr(std::min(at, text.size()), size);
          at += size;
          return piece;
        };
        EventLog pieces;
        EXPECT_EQ(eventsOf(readJsonEvents(next, trailing, pieces), pieces), want) << text << " in pieces of " << size;
      }
    }
  }
}

TEST(ParseJson, NestingBound) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth), JsonTrailing::Reject));
  auto deeper = parseJson(nested(kMaxJsonDepth + 1), JsonTrailing::Reject);
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().message, "json: nesting too deep");
}

}  // namespace
}  // namespace morra::util
