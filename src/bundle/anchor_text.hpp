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
// (from 1): "WIJKT AF van de blokdata" when the data gives its block another
// root; "bevestigd" when the supplied block data confirmed it, with ",
// bloktijd TIME, " and the rule when proof of work confirmed it ("gekoppeld
// tot aan het checkpoint op hoogte H", "N headers erbovenop, boven het
// hoogste checkpoint op hoogte H"), else "onbevestigd" ("onbevestigd: niet gekoppeld
// tot aan het checkpoint op hoogte H" for a chain's block below a checkpoint
// that its headers do not link up to it). The one place where a block's
// standing is worded.
std::string blockStanding(const verify::OTSResult& result, std::size_t number);

// What otsSummary says of a proof whose file digest is not the bundle's.
inline constexpr const char* kProofOfOtherBytes = "bewijs hoort niet bij deze bundel (gemaakt voor andere bytes)";

// "blok N (standing)" for every non-zero bitcoin block height in attestation
// order, joined by ", "; without one, "in afwachting" for a pending proof,
// "onbekende attestatie" for unknown attestations only, and the empty text
// when the tree was not read. A proof read for another file digest than the
// bundle's is kProofOfOtherBytes instead: its blocks anchor other bytes.
std::string otsSummary(const verify::OTSResult& result);

// A header chain's findings as the Dutch reports list them once: a heading
// line and a line per failure and note, then the count of the rest; empty
// when the chain has none. Each line ends in a line feed; the findings are
// the checker's own (English) texts, made safe for the terminal.
std::string chainFindingsText(const verify::ChainCheck& findings);
// The same as an HTML paragraph of class "warn"; empty without findings.
std::string chainFindingsHtml(const verify::ChainCheck& findings);

// first unless it is empty, else second: a field of the Dutch reports, or
// its stand-in ("-").
std::string firstNonEmpty(std::string_view first, std::string_view second);

}  // namespace morra::verify
