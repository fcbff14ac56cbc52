// The time-stamp section of the human report and the "rfc3161" JSON member.
#include "common/report_labels.hpp"
#include "timestamp/rfc3161.hpp"
#include "util/json_writer.hpp"
#include "util/quote.hpp"

namespace morra::verify {

std::string qualificationText(const Qualification& q) {
  switch (q.answer) {
    case Qualification::Answer::Yes:
      return "yes — " + q.provider + " (" + q.territory + "), " + q.service + ", granted since " +
             util::formatRFC3339Seconds(q.grantedSince).substr(0, 10);
    case Qualification::Answer::No: return "no — " + q.reason;
    case Qualification::Answer::NotChecked: break;
  }
  return "not checked (" + q.reason + ")";
}

std::string FormatHumanReport(const TSRResult& r) {
  using util::displaySafe;
  std::string out;
  out += "\nrfc3161:    " + passLabel(r.Pass) + "\n";
  out += "  tsr file:        " + displaySafe(r.TSRPath) + "\n";
  out += "  bundle sha256:   " + shortHash(r.BundleSHA256) + "\n";
  out += "  token sha256:    " + shortHash(r.TokenSHA256) + "  (" + boolTag(r.HashesMatch, "match", "mismatch") + ")\n";
  out += "  signature:       " + boolTag(r.SignatureValid, "valid", "unverified") + "\n";
  out += "  timestamp:       " + util::formatRFC3339Seconds(r.TimestampUTC) + "  (accuracy ±" +
         util::formatDuration(r.Accuracy) + ")\n";
  if (!r.TSAName.empty()) out += "  tsa:             " + displaySafe(r.TSAName) + "\n";
  if (r.PinnedTSAMatched) {
    out += "  pinned tsa:      chains to pinned " + displaySafe(r.PinnedTSAName) + "\n";
  } else {
    out += "  pinned tsa:      no shipped root matched" + boolTag(r.PinnedRequired, " (REQUIRED)", "") + "\n";
  }
  if (r.Qualified) out += "  qualified: " + displaySafe(qualificationText(*r.Qualified)) + "\n";
  if (!r.TrustAnchorPath.empty()) {
    out += "  trust anchor:    " + displaySafe(r.TrustAnchorPath) + "  (chain " +
           boolTag(r.ChainVerified, "verified", "FAILED: " + displaySafe(r.ChainError)) + ")\n";
  }
  if (r.ChainAtTokenTime) out += "  chain time:      " + util::formatRFC3339Seconds(r.TimestampUTC) + "  (token time)\n";
  // Entries are written unchanged: they are this program's and OpenSSL's own
  // texts, and what they quote from the token (object identifiers, times) is
  // already in %q or RFC 3339 form. The digest-mismatch entry keeps its line
  // feeds and tabs.
  for (const std::string& error : r.Errors) out += "  ! " + error + "\n";
  return out;
}

void writeJSON(util::JsonWriter& json, const TSRResult& r) {
  json.beginObject();
  json.key("TSRPath").string(r.TSRPath);
  json.key("BundleSHA256").string(r.BundleSHA256);
  json.key("TokenSHA256").string(r.TokenSHA256);
  json.key("HashesMatch").boolean(r.HashesMatch);
  json.key("SignatureValid").boolean(r.SignatureValid);
  json.key("TimestampUTC").string(util::formatRFC3339Nano(r.TimestampUTC));
  json.key("Accuracy").integer(r.Accuracy);
  json.key("TSAName").string(r.TSAName);
  json.key("TSACertSubject").string(r.TSACertSubject);
  json.key("ChainVerified").boolean(r.ChainVerified);
  json.key("ChainError").string(r.ChainError);
  json.key("TrustAnchorPath").string(r.TrustAnchorPath);
  json.key("PinnedTSAMatched").boolean(r.PinnedTSAMatched);
  json.key("PinnedTSAName").string(r.PinnedTSAName);
  json.key("PinnedRequired").boolean(r.PinnedRequired);
  // Present only in token-time mode, so that other runs keep every byte.
  if (r.ChainAtTokenTime) json.key("ChainCheckedAt").string(util::formatRFC3339Nano(r.TimestampUTC));
  // Present only when trusted lists were given (or a qualification
  // demanded), for the same reason.
  if (r.Qualified) {
    const Qualification& q = *r.Qualified;
    json.key("qualified").beginObject();
    json.key("answer").string(q.answer == Qualification::Answer::Yes  ? "yes"
                              : q.answer == Qualification::Answer::No ? "no"
                                                                      : "notChecked");
    if (q.answer == Qualification::Answer::Yes) {
      json.key("provider").string(q.provider);
      json.key("territory").string(q.territory);
      json.key("service").string(q.service);
      json.key("grantedSince").string(util::formatRFC3339Nano(q.grantedSince));
    } else {
      json.key("reason").string(q.reason);
    }
    json.endObject();
  }
  json.key("Pass").boolean(r.Pass);
  json.key("Errors").stringsOrNull(r.Errors);
  json.endObject();
}

}  // namespace morra::verify
