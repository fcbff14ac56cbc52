#pragma once
// A parsed X.509 certificate that keeps the DER encoding it was read from.
// Copies share one immutable parsed certificate.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "util/time.hpp"

namespace morra::verify {

// One attribute of a distinguished name, in the order of the certificate.
struct NameAttribute {
  std::string oid;    // dotted form, "2.5.4.3"
  int tag = 0;        // the value's identifier byte: 0x0c UTF8String, 0x13 PrintableString, ...
  std::string value;  // the value's content bytes as received
};

// The parsed certificate behind a Certificate; its definition speaks OpenSSL
// and lives in certificate_handle.hpp, which only .cpp files include.
struct CertificateData;

class Certificate {
 public:
  // Parses input as exactly one DER certificate. The error carries OpenSSL's
  // message, or "x509: trailing data" when bytes follow the certificate.
  static Result<Certificate> parseDER(std::string_view der);

  // The DER encoding the certificate was parsed from.
  const std::string& der() const;
  // The subject's attributes in certificate order.
  const std::vector<NameAttribute>& subject() const;
  util::Instant notBefore() const;
  util::Instant notAfter() const;

  const CertificateData& data() const { return *data_; }

 private:
  explicit Certificate(std::shared_ptr<const CertificateData> data) : data_(std::move(data)) {}
  std::shared_ptr<const CertificateData> data_;
};

}  // namespace morra::verify
