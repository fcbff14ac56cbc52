#pragma once
// The qualification step of a token's check: after the token was checked,
// whether it is a qualified electronic time stamp by the trusted lists the
// user gave (trust/qualify.hpp), and what --require-qualified makes of the
// answer.
#include "timestamp/rfc3161.hpp"
#include "trust/trusted_lists.hpp"

namespace morra::verify {

// Sets result.Qualified when lists are given or required is set; leaves the
// result alone otherwise. Without lists: not checked ("no --trusted-lists").
// A token whose signature did not verify (unreadable, no certificate), whose
// genTime lies outside its signer's validity, or whose chain to a named
// trust anchor failed: no, "the token's chain did not verify". Else
// trust::qualifyToken on the signer and genTime; the imprint plays no part,
// the finding is about the authority. With required, any answer but yes
// fails the result: Pass false and the error "qualified: " and the answer's
// text (qualificationText) after the others.
void qualifyCheckedToken(TSRResult& result, const trust::TrustedLists* lists, bool required);

// The qualification of a demanded token that is missing, set on its stand-in
// result when lists are given or a qualification demanded: not checked ("no
// time-stamp token"). The stand-in already fails and says what is missing.
void qualifyMissingToken(TSRResult& result, const trust::TrustedLists* lists, bool required);

}  // namespace morra::verify
