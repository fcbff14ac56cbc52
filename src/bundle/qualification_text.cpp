/*
 * Puts a Qualification into one line of Dutch. The answer chooses the form of the sentence; for a
 * no or an unchecked answer dutchReason supplies the explanation, and for a yes the provider,
 * service and grant date are named. Statuses and reasons without a Dutch wording here pass through
 * as they came.
 */
#include "bundle/qualification_text.hpp"

#include <string_view>

namespace morra::verify {
namespace {

// A status's short name in Dutch: those of the lists since eIDAS and of
// the older scheme; another as it is.
std::string dutchStatus(std::string_view status) {
  struct Word {
    std::string_view status, dutch;
  };
  static constexpr Word kWords[] = {
      {"granted", "verleend"},
      {"withdrawn", "ingetrokken"},
      {"recognisedatnationallevel", "nationaal erkend"},
      {"deprecatedatnationallevel", "nationaal afgewezen"},
      {"undersupervision", "onder toezicht"},
      {"supervisionincessation", "toezicht wordt beëindigd"},
      {"supervisionceased", "toezicht beëindigd"},
      {"supervisionrevoked", "toezicht ingetrokken"},
      {"accredited", "geaccrediteerd"},
      {"accreditationceased", "accreditatie beëindigd"},
      {"accreditationrevoked", "accreditatie ingetrokken"},
  };
  // The match is exact, letter case included; a status outside the table falls through to be
  // returned unchanged.
  for (const Word& word : kWords) {
    if (word.status == status) return std::string(word.dutch);
  }
  return std::string(status);
}

std::string dutchReason(const Qualification& q) {
  using Why = Qualification::Why;
  // The meaning of detail depends on why: a service type for NotQtst, a status for NotGranted. A
  // NotGranted with "withdrawn" reads "status ingetrokken op het moment van het token".
  switch (q.why) {
    case Why::NotListed: return "op geen van de gegeven lijsten";
    case Why::ListNotVerified: return "de handtekening van de lijst is niet geverifieerd";
    case Why::BeforeEidas: return "gemaakt vóór 1 juli 2016, toen eIDAS van toepassing werd";
    case Why::NotQtst:
      return "de dienst was van het type " + q.detail +
             " op het moment van het token, geen gekwalificeerde tijdstempeldienst (QTST)";
    case Why::NotGranted: return "status " + dutchStatus(q.detail) + " op het moment van het token";
    case Why::ChainNotVerified: return "de keten van het token is niet geverifieerd";
    case Why::NoTrustedLists: return "geen --trusted-lists";
    case Why::NoToken: return "geen RFC-3161-token";
    case Why::None: break;
  }
  // Reached for None, where the record's own reason text is used untranslated.
  return q.reason;
}

}  // namespace

std::string qualificationTextDutch(const Qualification& q) {
  // Only Yes leaves the switch, so the provider, territory, service and grantedSince are read for
  // that answer alone.
  switch (q.answer) {
    case Qualification::Answer::Yes: break;
    case Qualification::Answer::No: return "nee — " + dutchReason(q);
    case Qualification::Answer::NotChecked: return "niet gecontroleerd (" + dutchReason(q) + ")";
  }
  // The first ten characters of an RFC 3339 time are its date: 2016-07-01T00:00:00Z is shown as
  // 2016-07-01.
  return "ja — " + q.provider + " (" + q.territory + "), " + q.service + ", verleend sinds " +
         util::formatRFC3339Seconds(q.grantedSince).substr(0, 10);
}

}  // namespace morra::verify
