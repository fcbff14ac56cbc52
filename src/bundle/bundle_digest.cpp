#include "bundle/bundle_digest.hpp"

#include <algorithm>

#include "util/concurrency.hpp"
#include "util/sha256.hpp"
#include "zip/inflate.hpp"

namespace morra::verify {
namespace {

// Below this size the whole-file digest takes less time than starting the
// thread it would run on.
constexpr std::uint64_t kDigestBesideFrom = 256 << 10;

// The digest of a package's stored bundle.zip taken in the one reading of
// the span the package lies in: every byte of the span goes through its
// CRC-32, those of bundle.zip through the digest and bundle.zip's own CRC-32
// as well. The span's fault is recorded in whole; the error returned is
// bundle.zip's.
Result<std::string> digestWithin(const util::ZipArchive& package, std::size_t member, CheckedSpan& whole) {
  auto inner = package.storedSpan(member);
  if (!inner) return Unexpected(inner.error());
  const util::FileSpan& outer = *whole.span;
  const std::uint64_t begin = inner->inMemory() ? static_cast<std::uint64_t>(inner->bytes.data() - outer.bytes.data())
                                                : inner->offset - outer.offset;
  const std::uint64_t end = begin + inner->length;
  util::Sha256 hasher;
  std::uint32_t crc = 0;
  auto read = util::readSpan(outer, [&](std::uint64_t at, std::string_view chunk) {
    const std::uint64_t from = std::max(at, begin);
    const std::uint64_t to = std::min<std::uint64_t>(at + chunk.size(), end);
    if (from >= to) return;
    const std::string_view part = chunk.substr(static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from));
    hasher.update(part);
    crc = util::crc32Update(crc, part);
  });
  whole.read = true;
  if (!read) {
    whole.fault = read.error().message;
    return Unexpected(read.error());
  }
  // bundle.zip's bytes as its own directory entry states them.
  if (crc != inner->crc) return fail("zip: CRC error", ErrorKind::Malformed);
  return hasher.finish();
}

// The 32-byte digest, read through the descriptor the checks read; errors
// read "read PATH: reason", or are the zip reader's for a member.
Result<std::string> digestOf(const BundlePlace& place, CheckedSpan* whole) {
  if (place.file) return util::sha256File(*place.file);
  if (place.range) return util::sha256FileRange(*place.range->file, place.range->offset, place.range->length);
  if (place.package != nullptr && whole != nullptr) return digestWithin(*place.package, place.member, *whole);
  if (place.package != nullptr) {
    util::Sha256 hasher;
    auto streamed = place.package->stream(place.member, [&hasher](std::string_view chunk) { hasher.update(chunk); });
    if (!streamed) return Unexpected(streamed.error());
    return hasher.finish();
  }
  return util::sha256(place.bytes);
}

// The size of the bundle's bytes.
std::uint64_t sizeOf(const BundlePlace& place) {
  if (place.file) return place.file->size();
  if (place.range) return place.range->length;
  if (place.package != nullptr) return place.package->members()[place.member].size;
  return place.bytes.size();
}

}  // namespace

std::future<Result<std::string>> startBundleDigest(const BundlePlace& place, CheckedSpan* whole) {
  return util::runBesideIf(sizeOf(place) >= kDigestBesideFrom, [&place, whole] { return digestOf(place, whole); });
}

}  // namespace morra::verify
