#pragma once
// PEM blocks (RFC 7468) found anywhere in a text.
#include <string>
#include <string_view>
#include <vector>

namespace morra::verify {

struct PemBlock {
  std::string type;         // the label after "BEGIN ", e.g. "CERTIFICATE"
  bool hasHeaders = false;  // the block carries "Name: value" header lines
  std::string bytes;        // the decoded base64 body
};

// Every block that decodes, in text order. Text before, between and after
// blocks is skipped, and so is a block whose body or end line is broken.
std::vector<PemBlock> decodePEMBlocks(std::string_view text);

}  // namespace morra::verify
