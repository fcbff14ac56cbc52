/*
 * Computes SHA-256 and SHA-1 digests through OpenSSL and returns them as raw bytes in a
 * std::string, with sha256Hex() adding the text form. Data in memory goes through oneShot(); file
 * contents go through a Sha256 object, fed piece by piece by sha256FileRange(), on which both
 * sha256File() forms rest.
 */
#include "util/sha256.hpp"

#include <algorithm>
#include <cerrno>

#include "util/file.hpp"
#include "util/hex.hpp"
#include "util/openssl.hpp"

namespace morra::util {

// Defined here so that the header needs no OpenSSL types; the destructor is defaulted below this
// point because unique_ptr needs the complete type to delete it.
struct Sha256::State {
  EvpMdCtxPtr ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr);
}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) { EVP_DigestUpdate(state_->ctx.get(), data.data(), data.size()); }

std::string Sha256::finish() {
  // Sized for the largest digest OpenSSL produces; length then cuts the result to the actual size,
  // 32 bytes for SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx.get(), digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

static std::string oneShot(const EVP_MD* md, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha256(std::string_view data) { return oneShot(EVP_sha256(), data); }
std::string sha256Hex(std::string_view data) { return hexLower(sha256(data)); }
Result<std::string> sha256FileRange(const File& file, std::uint64_t offset, std::uint64_t length) {
  constexpr std::size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  Sha256 hasher;
  for (std::uint64_t done = 0; done < length;) {
    // The minimum is taken in 64 bits before narrowing, so a large remainder is not cut off. A
    // range of 2.5 MiB is read as 1 MiB, 1 MiB and 512 KiB; a length of zero reads nothing and
    // gives the digest of empty input.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
    if (int code = file.readAt(offset + done, buffer.get(), want); code != 0) {
      return fail("read " + file.path() + ": " + systemReason(code));
    }
    hasher.update(std::string_view(buffer.get(), want));
    done += want;
  }
  return hasher.finish();
}

Result<std::string> sha256File(const File& file) { return sha256FileRange(file, 0, file.size()); }

Result<std::string> sha256File(const std::string& path) {
  auto file = File::open(path);
  if (!file) return Unexpected(file.error());
  return sha256File(**file);
}

std::string sha1(std::string_view data) { return oneShot(EVP_sha1(), data); }

}  // namespace morra::util
