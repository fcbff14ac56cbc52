/*
 * Writes zip archives field by field, little-endian, into a string. buildZip makes one pass over
 * the entries, appending each local header and payload to the output while collecting the matching
 * central records in a second string; that string and the end record follow at the close, when the
 * directory's offset and size are known. Values are written as the entry asks, without checking
 * that they agree.
 */
#include "support/zip_writer.hpp"

#include <zlib.h>

#include <stdexcept>

#include "util/utf8.hpp"

namespace morra::testing {
namespace {

// Writes the low 16 bits only, low byte first: 0x0800 becomes 00 08. Higher bits are dropped
// without notice.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

std::string rawDeflate(const std::string& data) {
  z_stream zs{};
  // Negative window bits give raw deflate without the zlib header and trailer, the form that zip
  // method 8 holds.
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound is the worst case for these settings, so the single Z_FINISH call below has room
  // to end the stream.
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The UTF-8 flag goes only on names that are valid UTF-8 beyond ASCII, as
// common zip writers do; a reader may refuse a flagged name that is not.
std::uint32_t nameFlags(const std::string& name) {
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  return !ascii && util::toValidUtf8(name) == name ? 0x0800 : 0;
}

std::uint32_t crcOf(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

std::string extraField(std::uint16_t id, const std::string& body) {
  std::string out;
  put16(out, id);
  // The size counts the body without the 4 header bytes: a 3-byte body makes a 7-byte field.
  put16(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

std::string unicodePathExtra(const std::string& headerName, const std::string& path) {
  std::string body(1, '\x01');  // version
  put32(body, crcOf(headerName));
  return extraField(0x7075, body + path);
}

std::string dataDescriptor(const std::string& data, bool zip64) {
  std::string out;
  put32(out, 0x08074b50);
  put32(out, crcOf(data));
  for (int i = 0; i < 2; ++i) {
    // Both sizes are that of data, so this suits stored members; buildZip writes its own
    // descriptor with the payload's size.
    put32(out, static_cast<std::uint32_t>(data.size()));
    if (zip64) put32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(data.size()) >> 32));
  }
  return out;
}

ZipEntry fileEntry(const std::string& name, const std::string& data, bool deflate) {
  ZipEntry e;
  e.name = name;
  e.data = data;
  e.deflate = deflate;
  return e;
}

ZipEntry directoryEntry(const std::string& name) {
  ZipEntry entry;
  entry.name = name;
  entry.externalAttributes = (040755u << 16) | 0x10;
  return entry;
}

std::string buildZip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const ZipEntry& e : entries) {
    std::uint32_t crc = crcOf(e.data);
    // XOR with a nonzero value always changes the CRC, and the same wrong value goes wherever this
    // entry's CRC is written.
    if (e.corruptCrc) crc ^= 0xdeadbeef;
    std::string payload = e.deflate ? rawDeflate(e.data) : e.data;
    // An explicit method changes only the id in the headers; the payload still follows e.deflate.
    std::uint16_t method = e.method != 0xFFFF ? e.method : (e.deflate ? 8 : 0);
    // Taken before the local header is written, so the central record points at its signature.
    auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);      // version needed
    const std::uint32_t nameFlag = e.utf8Flag ? (*e.utf8Flag ? 0x0800 : 0) : nameFlags(e.name);
    const std::uint32_t localNameFlag = e.localUtf8Flag ? (*e.localUtf8Flag ? 0x0800 : 0) : nameFlag;
    const std::uint32_t flags = nameFlag | (e.descriptor ? 0x0008 : 0);
    // Only the UTF-8 bit may differ between the two headers; the descriptor bit is shared.
    put16(out, (flags & ~0x0800u) | localNameFlag);
    put16(out, method);
    put16(out, 0);       // time
    put16(out, 0x21);    // date
    put32(out, e.descriptor ? 0 : crc);
    put32(out, e.descriptor ? 0 : static_cast<std::uint32_t>(payload.size()));
    put32(out, e.descriptor ? 0 : static_cast<std::uint32_t>(e.data.size()));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(e.localExtra.size()));
    out += e.name;
    out += e.localExtra;
    out += payload;
    if (e.descriptor) {
      put32(out, 0x08074b50);
      put32(out, crc);
      put32(out, static_cast<std::uint32_t>(payload.size()));
      put32(out, static_cast<std::uint32_t>(e.data.size()));
    }

    put32(central, 0x02014b50);
    // The creator goes in the high byte, the version in the low one: creator 3 gives 0x0314.
    put16(central, static_cast<std::uint32_t>(e.creator) << 8 | 20);
    put16(central, 20);
    put16(central, flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(payload.size()));
    put32(central, static_cast<std::uint32_t>(e.data.size()));
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, static_cast<std::uint32_t>(e.centralExtra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, e.externalAttributes);
    put32(central, offset);
    central += e.name;
    central += e.centralExtra;
  }
  auto centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralOffset);
  // No archive comment, so the end record is the 22 bytes that layoutOf counts back from the end.
  put16(out, 0);
  return out;
}

std::string buildZip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<ZipEntry> entries;
  for (const auto& [name, data] : files) {
    ZipEntry entry;
    entry.name = name;
    entry.data = data;
    entries.push_back(entry);
  }
  return buildZip(entries);
}

}  // namespace morra::testing
