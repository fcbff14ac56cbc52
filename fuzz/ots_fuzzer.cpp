// The OpenTimestamps check on arbitrary proof bytes against a fixed bundle,
// with a small table of block roots so that the Bitcoin confirmation runs,
// and its report and JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ots/ots.hpp"
#include "util/json_writer.hpp"
#include "util/sha256.hpp"

namespace {

constexpr std::string_view kBundle = "hello";

// Height 5 holds the bundle's digest (a proof that attests right on it
// matches); two real blocks of the proofs in tests/data/ots, one in explorer
// order, one in internal order with upper case and spaces; one root that is
// no hex.
const morra::verify::BlockTable& blocks() {
  static const morra::verify::BlockTable table{
      {5, morra::util::sha256Hex(kBundle)},
      {358391, "8a1b66ecb7cbd07d8139a7e7d7f2c41aab1f5009b8364aaf61d03ad245e47e00"},
      {428648, " DA18FE135A3BAC24EA548961C6638C29D97F6258166BC9583C2E9FC8E9DD8C07 "},
      {7, "not a root"},
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view proof(reinterpret_cast<const char*>(data), size);
  // The proof step of the evidence pipeline, on the digest it computes once.
  static const std::string digest = morra::util::sha256Hex(kBundle);
  const morra::verify::OTSResult result = morra::verify::verifyOTSDigest(
      digest, proof, size % 2 == 0, "proof.ots", size % 3 == 0 ? std::nullopt : std::optional(blocks()));
  morra::verify::FormatHumanReport(result);
  morra::util::JsonWriter json;
  morra::verify::writeJSON(json, result);
  return 0;
}
