#pragma once
// Text forms of a certificate subject: the RFC 2253 string this program
// reports, and the common and organisation names used as display names.
#include <string>
#include <vector>

#include "timestamp/certificate.hpp"

namespace morra::verify {

// The subject as RFC 2253 text, most specific first: one element per type in
// the fixed order SERIALNUMBER, CN, OU, O, POSTALCODE, STREET, L, ST, C (several
// values of one type joined as "OU=a+OU=b"; of CN and SERIALNUMBER only the
// last value counts, and an empty CN is left out); then every other attribute
// in reverse certificate order as "OID=#hex", the hex being the DER of its
// value re-encoded as PrintableString when every character allows it (not
// '*' or '&'), else as UTF8String. In values , + " \ < > ; are escaped with a
// backslash, as are a leading or trailing space and a leading '#'.
std::string formatDistinguishedName(const std::vector<NameAttribute>& subject);

// The value of the last common-name attribute as text; empty when none.
std::string commonNameOf(const std::vector<NameAttribute>& subject);
// The value of the first organisation attribute as text; empty when none.
std::string firstOrganizationOf(const std::vector<NameAttribute>& subject);

}  // namespace morra::verify
