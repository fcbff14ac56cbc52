// The JSON writer: the escaping of strings, the compact form, and a sink
// that gets the same bytes as the whole document.
#include <gtest/gtest.h>

#include <sstream>

#include "util/json_writer.hpp"

namespace morra::util {
namespace {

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

}  // namespace
}  // namespace morra::util
