// A dossier's JSON document: the same records as the Dutch report, with
// every exhibit's own results as the verify command writes them
// (package_json.hpp).
#include <string_view>

#include "bundle/anchor_text.hpp"
#include "bundle/package_json.hpp"
#include "dossier/report.hpp"
#include "util/json_writer.hpp"

namespace morra::verify {
namespace {

// The verdict word of a row: "error" for a package that could not be
// checked at all.
std::string_view verdictOf(const res& row) {
  if (!row.err.empty()) return "error";
  return row.pass ? "verified" : "notVerified";
}

// Why the row does not count as verified, and what the index disagrees on;
// each with a code, and the report's line where it has one.
void writeReasons(util::JsonWriter& json, const res& row) {
  json.beginArray();
  writeReasonObjects(json, row.reasons);
  if (row.err.empty()) {
    if (!row.inIndex) json.beginObject().key("code").string("notInIndex").endObject();
    if (row.inIndex && !row.shaMatch) json.beginObject().key("code").string("bundleSha256DiffersFromIndex").endObject();
    if (row.inIndex && !row.srcMatch) json.beginObject().key("code").string("sourceDiffersFromIndex").endObject();
  }
  json.endArray();
}

void writeRow(util::JsonWriter& json, const res& row) {
  json.beginObject();
  json.key("package").string(row.pkg);
  json.key("verdict").string(verdictOf(row));
  if (!row.err.empty()) {
    json.key("error").string(row.err);
    json.key("reasons");
    writeReasons(json, row);
    json.endObject();
    return;
  }
  json.key("sourceUrl").string(row.source);
  json.key("capturedAt").string(row.capturedAt);
  json.key("bundleSha256").string(row.verifiedSha);
  json.key("reasons");
  writeReasons(json, row);
  json.key("index");
  if (!row.inIndex) {
    json.null();
  } else {
    json.beginObject();
    json.key("bundleSha256Matches").boolean(row.shaMatch);
    json.key("sourceMatches").boolean(row.srcMatch);
    json.key("capturedAtMatches").boolean(row.timeMatch);
    json.key("note").string(row.note);
    json.endObject();
  }
  if (row.results) writeResultMembers(json, row.results->manifest, row.results->tsr, row.results->ots);
  json.endObject();
}

}  // namespace

std::string formatDossierJson(const DossierContents& contents, const DossierVerdict& verdict) {
  util::JsonWriter json;
  json.beginObject();
  json.key("dossier");
  if (!contents.indexPresent) {
    json.null();
  } else {
    const dossierMeta& meta = contents.index.Dossier;
    json.beginObject();
    json.key("id").string(meta.ID);
    json.key("title").string(meta.Title);
    json.key("description").string(meta.Description);
    json.key("drawnUp").string(meta.Opgesteld);
    json.endObject();
  }
  json.key("indexPresent").boolean(contents.indexPresent);
  json.key("coverPresent").boolean(contents.cover);
  json.key("exhibitCount").unsignedInteger(verdict.exhibits);
  json.key("verifiedCount").integer(verdict.verified);
  json.key("exhibits").beginArray();
  for (const res& row : verdict.rows) writeRow(json, row);
  json.endArray();
  json.key("indexChecks").beginObject();
  json.key("bundleSha256Differs").boolean(verdict.shaDiffers());
  json.key("sourceDiffers").boolean(verdict.sourceDiffers());
  json.key("capturedAtDiffers").boolean(verdict.timeDiffers());
  json.key("exhibitNotInIndex").boolean(verdict.notInIndex());
  json.key("missingPackages").beginArray();
  for (const std::string& name : verdict.missing) json.string(name);
  json.endArray();
  json.key("duplicates").boolean(verdict.duplicates);
  json.endObject();
  json.key("unexpectedMembers").beginArray();
  for (const std::string& name : contents.unexpected) json.string(name);
  json.endArray();
  if (verdict.chain) {
    json.key("btcChain");
    writeChainFindings(json, *verdict.chain);
  }
  json.key("pass").boolean(!verdict.failed());
  json.endObject();
  return json.text() + "\n";
}

}  // namespace morra::verify
