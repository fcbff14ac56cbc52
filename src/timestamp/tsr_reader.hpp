#pragma once
// The RFC 3161 token reader: a TimeStampResp or a bare ContentInfo token, its
// TSTInfo, and (when the token embeds certificates) its signature.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "timestamp/certificate.hpp"
#include "util/error.hpp"
#include "util/time.hpp"

namespace morra::verify {

struct TimeStampToken {
  std::string tstInfo;                    // the encapsulated TSTInfo's bytes, as signed
  std::string imprint;                    // the message imprint's hashed message
  util::Instant genTime;                  // in UTC, with its fraction
  std::int64_t accuracy = 0;              // nanoseconds; zero when none stated
  std::vector<Certificate> certificates;  // in token order
  std::size_t signerIndex = 0;            // the signer's certificate; meaningful when certificates is not empty
};

// A response first, then the same bytes as a bare token; when both fail, the
// bare attempt's message is returned.
Result<TimeStampToken> readTimeStampToken(std::string_view bytes);

// Exactly one DER TimeStampResp with status 0 (granted) and a token, which is
// then read as a bare token:
//   TimeStampResp ::= SEQUENCE { status PKIStatusInfo, timeStampToken ContentInfo OPTIONAL }
//   PKIStatusInfo ::= SEQUENCE { status INTEGER, statusString SEQUENCE OPTIONAL,
//                                failInfo BIT STRING OPTIONAL }
Result<TimeStampToken> readTimeStampResponse(std::string_view bytes);

// A CMS ContentInfo holding SignedData over a TSTInfo; BER accepted. Errors:
// "pkcs7: input data is empty", OpenSSL's decoder message for a malformed
// encoding, "asn1: syntax error: trailing data", "pkcs7: cannot parse data:
// unimplemented content type", "tstinfo: encapsulated content type %q is not
// id-ct-TSTInfo", the signature rules' messages (signer_verify.hpp),
// "Time-Stamp response contains no hashed message", "Time-Stamp response uses
// unknown hash function", and "tstinfo: ..." for a broken TSTInfo.
Result<TimeStampToken> readBareToken(std::string_view bytes);

}  // namespace morra::verify
