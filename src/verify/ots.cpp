#include "verify/ots.hpp"

#include "util/json_writer.hpp"

namespace morra::verify {

Result<OTSResult> VerifyOTS(const std::string&, const std::string&, bool, const std::optional<BlockTable>&) {
  return fail("ots: not built yet");
}
Result<OTSResult> VerifyOTSBytes(std::string_view, std::string_view, bool, const std::string&,
                                 const std::optional<BlockTable>&) {
  return fail("ots: not built yet");
}
std::string FormatHumanReport(const OTSResult&) { return ""; }
void writeJSON(util::JsonWriter& json, const OTSResult&) { json.null(); }

}  // namespace morra::verify
