#pragma once
// The one layout of a zip that every zip reader reads alike. An archive
// that differs from it in any way is not read at all.
#include <cstdint>
#include <optional>
#include <string>

#include "zip/directory.hpp"

namespace morra::util {

// The first way in which the archive differs from the one layout that every
// zip reader reads alike, as a message; none when it has that layout, and
// then every entry's dataOffset is set:
// - one end record, whose comment runs exactly to the end of the file and
//   holds no second end-record signature; the zip64 end record and locator,
//   when there are, right before it; the central directory right before
//   those, filled exactly by its entries;
// - member names that every extractor writes to a file of their own
//   (names.hpp);
// - every member a regular file or a folder to every reader, known by its
//   header name alone: no Unicode Path extra field (local or central) that
//   names it otherwise, no file type but file or folder in the external
//   attributes or an "xl" extra field, and a name ending in "/" wherever
//   they mark a folder (seekable readers take that mark, streaming ones
//   never see it);
// - member records (local header, name, extra field, data, and the data
//   descriptor when one is flagged) that tile the bytes from offset 0 to the
//   central directory, without gap or overlap;
// - every local header agreeing with its directory entry on name, method,
//   the encryption, data-descriptor and UTF-8 flags, CRC-32 and sizes (a
//   flagged data descriptor must agree instead, and the header then holds
//   zeros or the same values);
// - no stored member with a data descriptor whose data holds a descriptor
//   that fits the bytes before it (signature and their CRC-32): a streaming
//   reader, which searches stored data for the descriptor, would end the
//   member there.
std::optional<std::string> canonicalLayoutFault(const ArchiveFetch& fetch, std::uint64_t archiveSize,
                                                CentralDirectory& directory);

// The messages of faults that more than one reading finds.
inline constexpr const char* kLocalMismatchText = "zip: local file header does not match the central directory";
inline constexpr const char* kOverlapText = "zip: member data overlaps the next member";

}  // namespace morra::util
