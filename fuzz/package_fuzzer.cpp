// The evidence pipeline on a zip in memory, as the verify command takes it
// (a package or a bare bundle) and as the dossier and timeline commands take
// it (packages only), with a text member; ExtractPackage and
// ExtractBundleFile on the same bytes must agree with what it found.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bundle/bundlefile.hpp"
#include "bundle/evidence.hpp"
#include "bundle/package.hpp"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morra::verify;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  EvidenceOptions options;
  options.textMember = "text.txt";
  const Evidence any = verifyEvidenceBytes(bytes, options);
  options.kinds = EvidenceKinds::PackagesOnly;
  const Evidence packaged = verifyEvidenceBytes(bytes, options);

  const ExtractedPackage package = ExtractPackage(bytes);
  if (packaged.fault == EvidenceFault::Ambiguous) {
    // A dossier as well: a kind the package reader does not judge.
  } else if (package.fault) {
    require(packaged.fault == EvidenceFault::Bundle && packaged.error == *package.fault);
  } else if (!package.isPackage) {
    // No zip, or none the zip reader reads, or a zip without a bundle.
    require(packaged.fault == EvidenceFault::NotAPackage || packaged.fault == EvidenceFault::Refused);
  } else {
    require(packaged.fault != EvidenceFault::NotAPackage);
    if (packaged.isPackage) require(packaged.uncovered == package.uncovered);
  }
  if (packaged.text) {
    const BundleFile text = ExtractBundleFile(package.bundle, "text.txt");
    require(text.found && text.bytes == *packaged.text);
  }
  if (any.text && !any.isPackage) {
    const BundleFile text = ExtractBundleFile(bytes, "text.txt");
    require(text.found && text.bytes == *any.text);
  }
  return 0;
}
