#include "zip/member_reader.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "zip/archive_bytes.hpp"
#include "zip/inflate.hpp"
#include "zip/libzip_reader.hpp"
#include "zip/records.hpp"

namespace morra::util {
namespace {

using records::kFlagEncrypted;
using records::kMethodDeflated;
using records::kMethodStored;

// Compressed input is read from a file in pieces of this size.
constexpr std::size_t kInputChunk = 256 << 10;
// A member of a file whose record (header, name, extra field and data)
// takes no more than this is read whole at opening, in one read.
constexpr std::uint64_t kWholeMemberRead = 64 << 10;

constexpr const char* kSizeMismatch = "zip: member size does not match the central directory";
// The text libzip gives for a corrupt deflate stream, kept for the same fault.
constexpr const char* kCorruptDeflate = "zip: Zlib error: data error";

bool readDirectly(const MemberPlace& e) {
  return (e.flags & kFlagEncrypted) == 0 && (e.method == kMethodStored || e.method == kMethodDeflated);
}

// One inflater kept per thread for the next deflated member: its state is
// large, and a bundle may hold many thousands of small members, an archive
// many thousands of bundles.
thread_local std::unique_ptr<RawInflater> spareInflater;

std::unique_ptr<RawInflater> takeInflater() {
  if (!spareInflater) return std::make_unique<RawInflater>();
  spareInflater->reset();
  return std::move(spareInflater);
}

void giveBackInflater(std::unique_ptr<RawInflater> inflater) {
  if (!spareInflater) spareInflater = std::move(inflater);
}

}  // namespace

// A member read straight from the archive's bytes, stored (no inflater) or
// deflated, or through libzip.
struct ZipMemberReader::Handle {
  std::optional<LibzipMember> libzip;
  std::shared_ptr<const ArchiveBytes> bytes;
  std::uint64_t dataOffset = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t expectedCrc = 0;
  std::uint64_t taken = 0;     // compressed bytes read so far
  std::uint64_t produced = 0;  // bytes handed out so far
  std::uint32_t crc = 0;       // of a stored member's bytes
  bool finished = false;  // the end of the data (stored) or of the stream (deflated)
  bool checked = false;   // the checks at the end were made
  std::unique_ptr<RawInflater> inflater;
  std::unique_ptr<char[]> input;
  // The member's data when it is in memory: the archive's bytes, or block.
  const char* memory = nullptr;
  std::unique_ptr<char[]> block;

  ~Handle() {
    if (inflater) giveBackInflater(std::move(inflater));
  }

  Result<std::size_t> readStored(char* buffer, std::size_t size);
  Result<std::size_t> readDeflated(char* buffer, std::size_t size);
};

ZipMemberReader::ZipMemberReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipMemberReader::ZipMemberReader(ZipMemberReader&&) noexcept = default;
ZipMemberReader& ZipMemberReader::operator=(ZipMemberReader&&) noexcept = default;
ZipMemberReader::~ZipMemberReader() = default;

bool ZipMemberReader::readsDirectly() const { return !handle_->libzip; }
const char* ZipMemberReader::dataInMemory() const { return handle_->memory; }

Result<ZipMemberReader> ZipMemberReader::open(const std::shared_ptr<const ArchiveBytes>& bytes, const MemberPlace& e,
                                              std::string_view name) {
  auto handle = std::make_unique<Handle>();
  if (!readDirectly(e)) {
    auto member = LibzipMember::open(bytes, e, name);
    if (!member) return Unexpected(member.error());
    handle->libzip.emplace(std::move(*member));
    return ZipMemberReader(std::move(handle));
  }
  if (e.method == kMethodStored && e.compressedSize != e.uncompressedSize) return malformed(kSizeMismatch);
  handle->bytes = bytes;
  handle->dataOffset = e.dataOffset;
  handle->compressedSize = e.compressedSize;
  handle->uncompressedSize = e.uncompressedSize;
  handle->expectedCrc = e.crc;
  if (bytes->inMemory()) {
    handle->memory = bytes->bytes.data() + e.dataOffset;
  } else if (e.dataOffset - e.localOffset + e.compressedSize <= kWholeMemberRead) {
    // A small member of a file: its data in one read.
    handle->block.reset(new char[static_cast<std::size_t>(std::max<std::uint64_t>(e.compressedSize, 1))]);
    if (int code = bytes->readAt(e.dataOffset, handle->block.get(), static_cast<std::size_t>(e.compressedSize));
        code != 0) {
      return malformed(readErrorText(code));
    }
    handle->memory = handle->block.get();
  }
  if (e.method == kMethodDeflated) {
    handle->inflater = takeInflater();
    if (handle->memory == nullptr) {
      handle->input.reset(new char[static_cast<std::size_t>(std::min<std::uint64_t>(kInputChunk, e.compressedSize))]);
    }
  }
  return ZipMemberReader(std::move(handle));
}

Result<std::size_t> ZipMemberReader::Handle::readStored(char* buffer, std::size_t size) {
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, compressedSize - taken));
  if (n == 0) {
    if (!finished && crc != expectedCrc) return malformed(libzipText(LibzipText::Crc));
    finished = true;
    return std::size_t{0};
  }
  if (memory != nullptr) {
    std::memcpy(buffer, memory + taken, n);
  } else if (int code = bytes->readAt(dataOffset + taken, buffer, n); code != 0) {
    return malformed(readErrorText(code));
  }
  crc = crc32Update(crc, std::string_view(buffer, n));
  taken += n;
  produced += n;
  return n;
}

Result<std::size_t> ZipMemberReader::Handle::readDeflated(char* buffer, std::size_t size) {
  for (;;) {
    if (finished) {
      // The stream has ended; as with any reader, the bytes come first and
      // the verdict on them with the end. The stream must fill the
      // compressed size exactly and yield exactly the uncompressed size.
      if (!checked) {
        checked = true;
        // Damaged data shows first as a wrong CRC-32; sizes that disagree
        // with bytes whose CRC-32 is right mean the directory misstates them.
        if (inflater->crc() != expectedCrc) return malformed(libzipText(LibzipText::Crc));
        if (inflater->bytesAfterEnd() != 0 || taken != compressedSize || produced != uncompressedSize) {
          return malformed(kSizeMismatch);
        }
      }
      return std::size_t{0};
    }
    // A small stream in memory whose bytes fit the caller's buffer: all in
    // one call.
    if (taken == 0 && memory != nullptr && size >= uncompressedSize && compressedSize <= kWholeMemberRead) {
      std::size_t out = 0;
      const RawInflater::Status status =
          inflater->runWhole(memory, static_cast<std::size_t>(compressedSize), buffer,
                             static_cast<std::size_t>(uncompressedSize), out);
      if (status == RawInflater::Status::Corrupt) return malformed(kCorruptDeflate);
      // Ending early or wanting more room: either way not the sizes recorded.
      if (status != RawInflater::Status::End) return malformed(kSizeMismatch);
      taken = compressedSize;
      produced = out;
      finished = true;
      if (out > 0) return out;
      continue;
    }
    if (inflater->pendingInput() == 0 && taken < compressedSize) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kInputChunk, compressedSize - taken));
      if (memory != nullptr) {
        inflater->feed(memory + taken, n);
      } else {
        if (int code = bytes->readAt(dataOffset + taken, input.get(), n); code != 0) return malformed(readErrorText(code));
        inflater->feed(input.get(), n);
      }
      taken += n;
    }
    std::size_t out = 0;
    const RawInflater::Status status = inflater->run(buffer, size, out);
    if (status == RawInflater::Status::Corrupt) return malformed(kCorruptDeflate);
    produced += out;
    if (produced > uncompressedSize) return malformed(kSizeMismatch);
    if (status == RawInflater::Status::End) finished = true;
    if (out > 0) return out;
    // No output and nothing left to feed: the stream runs past the data.
    if (!finished && inflater->pendingInput() == 0 && taken == compressedSize) return malformed(kSizeMismatch);
  }
}

Result<std::size_t> ZipMemberReader::read(char* buffer, std::size_t size) {
  if (handle_->libzip) return handle_->libzip->read(buffer, size);
  if (size == 0) return std::size_t{0};
  if (handle_->inflater) return handle_->readDeflated(buffer, size);
  return handle_->readStored(buffer, size);
}

}  // namespace morra::util
