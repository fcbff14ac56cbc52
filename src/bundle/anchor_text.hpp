#pragma once
// How the Dutch reports name what an OpenTimestamps proof anchors: its
// bitcoin blocks with whether block data confirmed each, or its status.
#include <cstdint>
#include <string>

#include "ots/ots.hpp"

namespace morra::cli {

// What is known of the block at height: "bevestigd" when the supplied block
// data confirmed the proof's attestation there, with ", bloktijd TIME" when
// proof of work confirmed it, else "onbevestigd". The one place where a
// block's standing is worded.
std::string blockStanding(const verify::OTSResult& result, std::uint64_t height);

// "blok N (standing)" for every non-zero bitcoin block height in attestation
// order, joined by ", "; without one, "in afwachting" for a pending proof,
// "onbekende attestatie" for unknown attestations only, and the empty text
// when the tree was not read.
std::string otsSummary(const verify::OTSResult& result);

// The reason line text for a capture or exhibit that passed its checks but
// has no anchor that proves a time.
inline constexpr const char* kNoProvenTime =
    "geen bewezen tijd (geen geldig RFC-3161-token en geen door blokdata bevestigde bitcoin-attestatie)";

}  // namespace morra::cli
