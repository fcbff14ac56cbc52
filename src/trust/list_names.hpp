#pragma once
// The namespaces and type URIs of the trusted-list format (ETSI TS 119 612
// v2) and of XMLDSig that the readers of this folder match on.
namespace morra::trust {

inline constexpr const char* kTslNs = "http://uri.etsi.org/02231/v2#";
inline constexpr const char* kDsNs = "http://www.w3.org/2000/09/xmldsig#";
// TSLType of the EU list of trusted lists.
inline constexpr const char* kLotlType = "http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUlistofthelists";

}  // namespace morra::trust
