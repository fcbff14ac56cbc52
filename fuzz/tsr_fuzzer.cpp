// The time-stamp token check on arbitrary token bytes against a fixed bundle,
// bare and against a trust anchor, with its report and JSON.
#include <cstdint>
#include <string>
#include <string_view>

#include "timestamp/rfc3161.hpp"
#include "util/file.hpp"
#include "util/json_writer.hpp"
#include "util/sha256.hpp"

namespace {

// The bytes two of the real tokens in tests/data/tsa stamp, so that their
// seeds reach the matching imprint.
constexpr std::string_view kBundle = "hello";

// The staging authority's root: the chain check runs against a real anchor.
const std::string& anchor() {
  static const std::string bytes = [] {
    auto read = morra::util::readFile(MORRA_FUZZ_TESTDATA "/tsa/certs/sigstage-tsa-root.pem");
    return read ? *read : std::string();
  }();
  return bytes;
}

void report(const morra::verify::TSRResult& result) {
  morra::verify::FormatHumanReport(result);
  morra::util::JsonWriter json;
  morra::verify::writeJSON(json, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view token(reinterpret_cast<const char*>(data), size);
  // The token step of the evidence pipeline, on the digest it computes once:
  // a package's token, and a token file with a trust anchor.
  static const std::string digest = morra::util::sha256(kBundle);
  report(morra::verify::verifyTSRDigest(digest, token, {}, "", "timestamp.tsr", size % 2 == 0));
  report(morra::verify::verifyTSRDigest(digest, token, anchor(), "root.pem", "token.tsr", false));
  return 0;
}
