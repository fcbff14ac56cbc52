#pragma once
// How the Dutch reports (dossier, timeline) word a token's qualification;
// the English wording is the token section's own (qualificationText in
// rfc3161.hpp).
#include <string>

#include "timestamp/qualification.hpp"

namespace morra::verify {

// What follows "gekwalificeerd: ": "ja — AANBIEDER (LAND), DIENST, verleend
// sinds JJJJ-MM-DD", "nee — REDEN" ("op geen van de gegeven lijsten",
// "status ingetrokken op het moment van het token", ...), or "niet
// gecontroleerd (geen --trusted-lists)" / "(geen RFC-3161-token)". Texts
// from the lists are given as they are; callers make them safe.
std::string qualificationTextDutch(const Qualification& q);

}  // namespace morra::verify
