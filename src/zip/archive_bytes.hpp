#pragma once
// What the readers of this folder share about one open archive: where its
// bytes are, and where each member's data lies. Not for use outside zip/.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/file.hpp"

namespace morra::util {

// The archive's bytes: a range of an open file, or bytes in memory.
struct ArchiveBytes {
  std::shared_ptr<const File> file;  // the one descriptor every read goes through; none for bytes in memory
  std::uint64_t base = 0;            // of the archive in the file
  std::uint64_t size = 0;
  std::string_view bytes;  // when there is no file

  bool inMemory() const { return !file; }

  // Reads length bytes at offset of the archive: 0 when all are there, else
  // the system's error number (EIO for bytes beyond the end).
  int readAt(std::uint64_t offset, char* out, std::size_t length) const {
    if (offset > size || length > size - offset) return EIO;
    if (inMemory()) {
      if (length > 0) std::memcpy(out, bytes.data() + offset, length);
      return 0;
    }
    return file->readAt(base + offset, out, length);
  }

  std::optional<std::string> fetch(std::uint64_t offset, std::uint64_t length) const {
    if (offset > size || length > size - offset) return std::nullopt;
    if (inMemory()) return std::string(bytes.substr(offset, length));
    std::string out(static_cast<std::size_t>(length), '\0');
    if (readAt(offset, out.data(), out.size()) != 0) return std::nullopt;
    return out;
  }
};

// What reading a member needs of its records, as the layout check found
// them.
struct MemberPlace {
  std::uint64_t localOffset = 0;
  std::uint64_t dataOffset = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
};

}  // namespace morra::util
