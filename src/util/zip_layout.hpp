#pragma once
// Direct access to the bytes of a stored (uncompressed) member of a zip held
// in memory, so that a large member can be used without a copy.
#include <cstddef>
#include <optional>
#include <string_view>

namespace morra::util {

// The data of member `index` (central-directory order) when it is stored
// without compression or encryption and lies wholly inside the archive; none
// otherwise. The bytes are not checked against the member's CRC-32: read the
// member through ZipArchive for that.
std::optional<std::string_view> storedMemberData(std::string_view archive, std::size_t index);

}  // namespace morra::util
