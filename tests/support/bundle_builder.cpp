/*
 * Makes bundle zips that verify cleanly unless a test spoils them: the manifest is derived from
 * the same name and data pairs that are then zipped, so digests and sizes agree by construction. A
 * test that wants a mismatch calls manifestFor by itself and zips different data beside it.
 */
#include "support/bundle_builder.hpp"

#include "support/zip_writer.hpp"
#include "util/json_writer.hpp"
#include "util/sha256.hpp"

namespace morra::testing {

std::string sha256HexOf(const std::string& data) { return util::sha256Hex(data); }

std::string manifestFor(const Files& files, const std::string& sourceUrl, const std::string& capturedAt) {
  util::JsonWriter json;
  json.beginObject();
  json.key("schema").string("quillharbor.morra/manifest@v1");
  json.key("sourceUrl").string(sourceUrl);
  json.key("capturedAt").string(capturedAt);
  json.key("artifacts").beginArray();
  for (const auto& [name, data] : files) {
    json.beginObject();
    json.key("name").string(name);
    json.key("sha256").string(sha256HexOf(data));
    // The size in bytes of the uncompressed data.
    json.key("size").integer(static_cast<std::int64_t>(data.size()));
    json.endObject();
  }
  json.endArray();
  json.endObject();
  return json.text();
}

std::string buildBundle(const Files& files, const std::string& sourceUrl, const std::string& capturedAt) {
  // The manifest is put in front and doesn't list itself.
  Files all = {{"manifest.json", manifestFor(files, sourceUrl, capturedAt)}};
  all.insert(all.end(), files.begin(), files.end());
  return buildZip(all);
}

}  // namespace morra::testing
