#include "util/sha256.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "util/file.hpp"
#include "util/hex.hpp"
#include "util/openssl.hpp"

namespace morra::util {

struct Sha256::State {
  EvpMdCtxPtr ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr);
}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) { EVP_DigestUpdate(state_->ctx.get(), data.data(), data.size()); }

std::string Sha256::finish() {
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
namespace {

// The SHA-256 of a file's bytes from offset on: length bytes, or all to the
// end when length is none. The descriptor is closed on every path.
Result<std::string> hashFile(const std::string& path, std::uint64_t offset, std::optional<std::uint64_t> length) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open " + path + ": " + systemReason(errno));
  struct CloseAtEnd {
    int fd;
    ~CloseAtEnd() { ::close(fd); }
  } closeAtEnd{fd};
  constexpr std::size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  Sha256 hasher;
  std::uint64_t done = 0;
  for (;;) {
    std::size_t want = kChunk;
    if (length) {
      if (done == *length) break;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, *length - done));
    }
    // The whole file is read in order, so that a device or pipe works too.
    ssize_t n = length ? ::pread(fd, buffer.get(), want, static_cast<off_t>(offset + done)) : ::read(fd, buffer.get(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read " + path + ": " + systemReason(errno));
    if (n == 0) {
      if (!length) break;
      return fail("read " + path + ": " + systemReason(EIO));  // the range runs past the end
    }
    hasher.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  return hasher.finish();
}

}  // namespace

Result<std::string> sha256File(const std::string& path) { return hashFile(path, 0, std::nullopt); }

Result<std::string> sha256FileRange(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  return hashFile(path, offset, length);
}

std::string sha1(std::string_view data) { return oneShot(EVP_sha1(), data); }

}  // namespace morra::util
