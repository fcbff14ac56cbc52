/*
 * Decodes a local header and fills in sizes or offsets that a record leaves to its ZIP64 extra
 * field.
 */
#include "zip/records.hpp"

namespace morra::util::records {

bool applyZip64Extra(std::string_view extra, std::initializer_list<std::uint64_t*> fields) {
  const ByteReader x{extra};
  for (std::uint64_t p = 0; x.has(p, 4);) {
    const std::uint16_t id = x.u16(p), size = x.u16(p + 2);
    // A block that overruns the extra field ends the search without an error, leaving the fields
    // as they were.
    if (!x.has(p + 4, size)) return true;
    if (id == kZip64ExtraId) {
      std::uint64_t q = p + 4;
      const std::uint64_t end = p + 4 + size;
      for (std::uint64_t* field : fields) {
        if (*field != kInZip64) continue;
        // Only marked fields take eight bytes, in the caller's order; earlier ones stay updated on
        // failure.
        if (q + 8 > end) return false;
        *field = x.u64(q);
        q += 8;
      }
      return true;
    }
    p += 4 + size;
  }
  return true;
}

std::optional<LocalHeader> readLocalHeader(std::string_view bytes) {
  const ByteReader h{bytes};
  if (!h.has(0, kLocalSize) || h.u32(0) != kLocalSignature) return std::nullopt;
  return LocalHeader{h.u16(6), h.u16(8), h.u32(14), h.u32(18), h.u32(22), h.u16(26), h.u16(28)};
}

}  // namespace morra::util::records
