#include "timestamp/pem.hpp"

#include <openssl/pem.h>

#include <climits>

#include "util/openssl.hpp"

namespace morra::verify {
namespace {

// Frees what PEM_read_bio hands out.
struct PemParts {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  ~PemParts() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
};

}  // namespace

std::vector<PemBlock> decodePEMBlocks(std::string_view text) {
  std::vector<PemBlock> blocks;
  // A memory BIO takes an int length; a larger text is no PEM file anyway.
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return blocks;
  util::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return blocks;
  for (;;) {
    const std::size_t before = BIO_ctrl_pending(bio.get());
    PemParts parts;
    if (PEM_read_bio(bio.get(), &parts.name, &parts.header, &parts.data, &parts.length) == 1) {
      PemBlock block;
      block.type = parts.name;
      block.hasHeaders = parts.header != nullptr && parts.header[0] != '\0';
      block.bytes.assign(reinterpret_cast<const char*>(parts.data), static_cast<std::size_t>(parts.length));
      blocks.push_back(std::move(block));
      continue;
    }
    // No further begin line, or nothing consumed: done. A broken block is
    // passed over and the search goes on after it.
    const unsigned long error = ERR_peek_last_error();
    const bool noStart = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
    ERR_clear_error();
    if (noStart || BIO_ctrl_pending(bio.get()) >= before || BIO_ctrl_pending(bio.get()) == 0) break;
  }
  ERR_clear_error();
  return blocks;
}

}  // namespace morra::verify
