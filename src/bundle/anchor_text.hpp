#pragma once
// How the Dutch reports name what an OpenTimestamps proof anchors: its
// bitcoin blocks with whether block data confirmed each, or its status.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ots/ots.hpp"

namespace morra::verify {

// What is known of the block of the bitcoin attestation numbered number
// (from 1): "bevestigd" when the supplied block data confirmed it, with ",
// bloktijd TIME" when proof of work confirmed it; "WIJKT AF van de
// blokdata" when the data gives its block another root; else "onbevestigd".
// The one place where a block's standing is worded.
std::string blockStanding(const verify::OTSResult& result, std::size_t number);

// "blok N (standing)" for every non-zero bitcoin block height in attestation
// order, joined by ", "; without one, "in afwachting" for a pending proof,
// "onbekende attestatie" for unknown attestations only, and the empty text
// when the tree was not read.
std::string otsSummary(const verify::OTSResult& result);

// first unless it is empty, else second: a field of the Dutch reports, or
// its stand-in ("-").
std::string firstNonEmpty(std::string_view first, std::string_view second);

}  // namespace morra::verify
