// The trusted-list reader on arbitrary bytes: safe parsing, the signature's
// shape and xmlsec's check, the data read; then the reading judged as the
// folder's only list (a LOTL is judged against the pinned signers, a
// national list finds no LOTL) and the list-qualified report and JSON.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "trust/list_reading.hpp"
#include "trust/trusted_lists_report.hpp"
#include "util/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<morra::trust::ListReading> readings;
  readings.push_back(morra::trust::readTrustedList("input.xml", bytes));
  const morra::trust::TrustedLists lists = morra::trust::judgeTrustedLists(std::move(readings), {});
  const morra::util::Instant now = morra::util::instantFromUnix(1800000000, 0);
  morra::trust::formatQualifiedReport(lists, now);
  morra::util::JsonWriter json;
  morra::trust::writeQualifiedJson(json, lists, now);
  return 0;
}
