#pragma once
// Timeline entries made for unit tests: a capture at a claimed time, with
// the fields the rules and reports read.
#include <string>

#include "timeline/timeline.hpp"
#include "util/time.hpp"

namespace morra::testing {

inline util::Instant at(const char* text) { return *util::parseRFC3339(text); }

inline verify::tlEntry entry(const char* path, const char* capturedAt, bool pass) {
  verify::tlEntry e;
  e.path = path;
  e.capturedAt = capturedAt;
  e.claimedT = util::parseRFC3339(capturedAt);
  e.sourceURL = "https://example.org/page";
  e.bundleSha256 = std::string("sha of ") + path;
  e.pass = pass;
  return e;
}

}  // namespace morra::testing
