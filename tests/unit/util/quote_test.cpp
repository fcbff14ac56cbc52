// The bottom layer's text forms: %q quoting, terminal-safe display, JSON
// string escaping, durations and RFC 3339 times, base names; the bounds of
// whole-file reads and of JSON nesting.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/e2e.hpp"
#include "util/file.hpp"
#include "util/json_reader.hpp"
#include "util/json_writer.hpp"
#include "util/quote.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"
#include "zip/zip.hpp"

namespace morra::util {
namespace {

struct TextCase {
  std::string input;
  std::string want;
};

TEST(Quote, EscapesWhatCannotBePrinted) {
  const TextCase cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\""},
      {"\xff" "a\xc3", "\"\\xffa\\xc3\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
      {"\xc2\x85", "\"\\u0085\""},                // C1 control
      {"\xc2\xa0", "\"\\u00a0\""},                // no-break space is not printable
      {"\xe2\x80\xae", "\"\\u202e\""},            // bidi override
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},    // language tag
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(quote(c.input), c.want);
  }
}

TEST(DisplaySafe, EscapesTerminalControlsOnly) {
  const TextCase cases[] = {
      {"https://example.org/a b", "https://example.org/a b"},
      {"back\\slash kept", "back\\slash kept"},
      {"\x1b[2K\rfake\n", "\\x1b[2K\\rfake\\n"},
      {"tab\there", "tab\\there"},
      {"\x7f", "\\x7f"},
      {"\xc2\x85\xc2\x9b", "\\u0085\\u009b"},
      {"\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9", "\\u202a\\u202e\\u2066\\u2069"},
      // A no-break space stays; the line and paragraph separators break
      // lines in many terminals and pagers.
      {"\xc2\xa0 stays, \xe2\x80\xa8 \xe2\x80\xa9 do not", "\xc2\xa0 stays, \\u2028 \\u2029 do not"},
      {"bad \xff byte", "bad \\xff byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(displaySafe(c.input), c.want);
  }
}

TEST(JsonWriter, EscapesStringsAndWritesCompactly) {
  JsonWriter json;
  json.beginObject();
  json.key("s").string(std::string("<a href=\"x\">&</a>\n\r\t\b\x01\x7f", 23));
  json.key("u").string("\xe2\x80\xa8\xe2\x80\xa9 \xc3\xa9 \xff");
  json.key("list").beginArray().integer(-1).unsignedInteger(18446744073709551615ull).boolean(true).null().endArray();
  json.key("empty").stringsOrNull({});
  json.key("nested").beginObject().endObject();
  json.endObject();
  EXPECT_EQ(json.text(),
            "{\"s\":\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\\n\\r\\t\\u0008\\u0001\x7f\","
            "\"u\":\"\\u2028\\u2029 \xc3\xa9 \\ufffd\",\"list\":[-1,18446744073709551615,true,null],"
            "\"empty\":null,\"nested\":{}}");
}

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

// A writer with a sink passes on the same bytes as one that holds the whole
// document, in pieces, and holds little at any time.
TEST(JsonWriter, SinkGetsTheSameBytes) {
  auto write = [](JsonWriter& json) {
    json.beginObject().key("items").beginArray();
    for (int i = 0; i < 5000; ++i) {
      json.beginObject().key("name").string("item \xff " + std::to_string(i)).key("n").integer(i).endObject();
    }
    json.endArray().key("none").stringsOrNull({}).key("pass").boolean(true).endObject();
  };
  JsonWriter whole;
  write(whole);
  std::ostringstream sink;
  JsonWriter streamed(sink);
  write(streamed);
  EXPECT_LT(streamed.text().size(), whole.text().size());
  EXPECT_FALSE(sink.str().empty());
  streamed.flush();
  EXPECT_TRUE(streamed.text().empty());
  EXPECT_EQ(sink.str(), whole.text());
}

TEST(Duration, GoTextForm) {
  struct Case {
    std::int64_t ns;
    const char* want;
  };
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {500000000, "500ms"},
      {1500000, "1.5ms"},
      {250000, "250\xc2\xb5s"},
      {1000000000, "1s"},
      {1500000000, "1.5s"},
      {90000000000, "1m30s"},
      {3600000000000, "1h0m0s"},
      {3725250000000, "1h2m5.25s"},
      {-1500000, "-1.5ms"},
      {1000000001, "1.000000001s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatDuration(c.ns), c.want);
  }
}

TEST(Time, FormatsRFC3339AndDisplay) {
  EXPECT_EQ(formatRFC3339Nano(Instant{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(formatRFC3339Seconds(Instant{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(formatDisplayUTC(Instant{}), "0001-01-01 00:00:00 UTC");
  Instant t = instantFromUnix(1786442400, 120000000);  // 2026-08-11T10:00:00.12Z
  EXPECT_EQ(formatRFC3339Nano(t), "2026-08-11T10:00:00.12Z");
  EXPECT_EQ(formatRFC3339Seconds(t), "2026-08-11T10:00:00Z");
  EXPECT_EQ(formatDisplayUTC(t), "2026-08-11 10:00:00 UTC");
  EXPECT_EQ(formatRFC3339Nano(instantFromUnix(951782400, 1)), "2000-02-29T00:00:00.000000001Z");
}

TEST(Time, ParsesRFC3339) {
  auto base = parseRFC3339("2026-08-11T10:00:00Z");
  ASSERT_TRUE(base);
  EXPECT_EQ(*base, instantFromUnix(1786442400, 0));
  auto offset = parseRFC3339("2026-08-11T12:00:00.5+02:00");
  ASSERT_TRUE(offset);
  EXPECT_EQ(*offset, instantFromUnix(1786442400, 500000000));
  EXPECT_EQ(*parseRFC3339("2026-08-11T09:30:00-00:30"), *base);
  for (const char* bad : {"", "2026-08-11", "2026-08-11 10:00:00Z", "2026-08-11T10:00:00", "2026-02-30T10:00:00Z",
                          "2026-08-11T24:00:00Z", "2026-08-11T10:00:00.Z", "2026-08-11T10:00:00+0200",
                          "2026-08-11T10:00:00Zjunk", "2026-08-11t10:00:00z"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseRFC3339(bad));
  }
}

TEST(Utf8, PadsByCodePointsAndNeverCuts) {
  EXPECT_EQ(padRight("abc", 5), "abc  ");
  EXPECT_EQ(padRight("\xc3\xa9\xc3\xa9", 3), "\xc3\xa9\xc3\xa9 ");
  EXPECT_EQ(padRight("\xff", 2), "\xff ");
  EXPECT_EQ(padRight("longer than width", 4), "longer than width");
}

TEST(Utf8, ValidityAndRepair) {
  struct Case {
    std::string text;
    bool valid;
    std::string repaired;
  };
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80", true, "\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80"},
      {"a\xff" "b", false, "a\xef\xbf\xbd" "b"},
      {"\xc3", false, "\xef\xbf\xbd"},                         // cut short
      {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},         // overlong
      {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"ok \xc3\xa9 then \x80", false, "ok \xc3\xa9 then \xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isValidUtf8(c.text), c.valid);
    EXPECT_EQ(toValidUtf8(c.text), c.repaired);
  }
}

TEST(Zip, BaseNameOfMemberNames) {
  const TextCase cases[] = {{"a/b/c.zip", "c.zip"}, {"c.zip", "c.zip"},     {"dir/", "dir"},
                            {"a//", "a"},           {"", "."},              {"/", "/"},
                            {"a\\b.zip", "b.zip"},  {"a/b\\c\\", "c"},       {"\\\\", "/"},
                            {"a\\/b", "b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(baseName(c.input), c.want);
  }
}

// A bounded read refuses a larger file before reading it, and a device
// (which might never end) before it is read at all.
TEST(ReadFile, BoundedRead) {
  testing::ScratchDir dir;
  const std::string path = dir.write("five", "12345");
  auto atBound = readFile(path, 5);
  ASSERT_TRUE(atBound) << atBound.error().message;
  EXPECT_EQ(*atBound, "12345");
  auto above = readFile(path, 4);
  ASSERT_FALSE(above);
  EXPECT_EQ(above.error().message, "read " + path + ": file larger than 4 bytes");
  auto endless = readFile("/dev/zero", 100000);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message, "read /dev/zero: not a regular file");
}

// A small file is read once, at opening: rewritten or cut short in place
// afterwards, it reads as it was. A larger one is read when asked, and a
// cut is then an error, never bytes that are not there.
TEST(File, SmallFilesReadAsOpened) {
  testing::ScratchDir dir;
  struct Case {
    std::uint64_t size;
    bool asOpened;
  } cases[] = {{0, true}, {5, true}, {File::kWholeReadBytes, true}, {File::kWholeReadBytes + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string original(c.size, 'a');
    const std::string path = dir.write("file", original);
    auto file = File::open(path);
    ASSERT_TRUE(file) << file.error().message;
    std::filesystem::resize_file(path, c.size / 2);
    std::string read(c.size, '\0');
    const int code = (*file)->readAt(0, read.data(), read.size());
    if (c.asOpened) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(read, original);
    } else {
      EXPECT_EQ(code, EIO);
    }
    EXPECT_EQ((*file)->readAt(c.size, read.data(), 1), EIO);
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
