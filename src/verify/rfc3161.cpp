/*
 * Answers both verification calls with a fixed error, so they give no result; the text section is
 * empty and the JSON value is null.
 */
#include "verify/rfc3161.hpp"

#include "util/json_writer.hpp"

namespace morra::verify {

Result<TSRResult> VerifyTSR(const std::string&, const std::string&, const std::string&, bool) {
  return fail("rfc3161: not built yet");
}
Result<TSRResult> VerifyTSRBytes(std::string_view, std::string_view, bool) { return fail("rfc3161: not built yet"); }
std::string FormatHumanReport(const TSRResult&) { return ""; }
void writeJSON(util::JsonWriter& json, const TSRResult&) { json.null(); }

}  // namespace morra::verify
