#pragma once
// Why a dossier exhibit or a timeline capture whose own checks ran does not
// count as verified: one kind per check that failed, or per rule beyond the
// checks, each with the line the Dutch reports show (after "✗ ") and the code
// the JSON documents carry. The kinds of the checks carry the check's own
// words: how many artifacts fail and which first, the first error of the
// token or of the proof. The reasons of checked evidence (Evidence::reasons,
// evidence.hpp) are found in reason.cpp, beside these texts.
#include <string>
#include <string_view>
#include <vector>

#include "common/input_bounds.hpp"

namespace morra::verify {

static_assert(kMaxPageTextBytes == 32ull << 20, "the text of ReasonKind::TextOverBound names the bound");

enum class ReasonKind {
  ManifestFailed,      // the manifest check failed: artifacts that fail, files the manifest does not list
  TokenFailed,         // the time-stamp token failed its check
  ProofFailed,         // the OpenTimestamps proof failed its check
  TokenMissing,        // a strict flag demanded a token that is not at hand
  ProofMissing,        // a strict flag demanded a proof that is not at hand
  NoProvenTime,        // it passed its checks, but no anchor proves a time
  BadClaimedTime,      // the claimed capture time is no RFC 3339 date-time
  ChangedOnRereading,  // read again, it held another bundle
  TextOverBound,       // its page text is larger than kMaxPageTextBytes: never read
};

struct Reason {
  ReasonKind kind = ReasonKind::NoProvenTime;
  // The check's own words, for the kinds of the checks and the flags that
  // demanded a missing anchor; empty for the others.
  std::string detail;
};

// The report's line for the reason, without "✗ ".
std::string reasonText(const Reason& reason);
// "manifestFailed", "rfc3161Failed", "otsFailed", "rfc3161Missing",
// "otsMissing", "noProvenTime", "badClaimedTime", "changedOnRereading",
// "textOverBound".
std::string_view reasonCode(ReasonKind kind);

using Reasons = std::vector<Reason>;

}  // namespace morra::verify
