// The one layout every zip reader reads alike: local headers agree with the
// central directory, member data never runs into what follows, deflated
// members end exactly at their sizes, the end record and the directory sit
// where they must, and no field another reader acts on says otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <unistd.h>

#include "bundle/evidence.hpp"
#include "bundle/manifest.hpp"
#include "bundle/package.hpp"
#include "support/bundle_builder.hpp"
#include "support/zip_records.hpp"
#include "support/zip_writer.hpp"
#include "zip/zip.hpp"

namespace morra::util {
namespace {

using testing::buildZip;
using testing::ZipEntry;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using testing::bumpCentral;
using testing::get32;
using testing::kCompressedField;
using testing::kCrcField;
using testing::kUncompressedField;
using testing::Layout;
using testing::layoutOf;
using testing::put32;
using testing::withGapAfter;

// The 400 lines are nearly alike, so the page deflates well, and it stays below 15,000 bytes, far
// under the read limits used below.
const std::string kPage = [] {
  std::string s;
  for (int i = 0; i < 400; ++i) s += "<p>line " + std::to_string(i) + " of the captured page</p>\n";
  return s;
}();

// manifest.json (stored), p (deflated), q (stored): the manifest lists p and q.
std::string sampleBundle() {
  testing::Files files;
  // Hashes and sizes are computed from the contents themselves, so an unchanged bundle passes and
  // a failure comes from the change a case makes to the archive.
  const std::string manifest =
      "{\"schema\":\"quillharbor.morra/manifest@v1\",\"sourceUrl\":\"https://e.org/\",\"capturedAt\":\"t\","
      "\"artifacts\":[{\"name\":\"p\",\"sha256\":\"" +
      testing::sha256HexOf(kPage) + "\",\"size\":" + std::to_string(kPage.size()) +
      "},{\"name\":\"q\",\"sha256\":\"" + testing::sha256HexOf("tail") + "\",\"size\":4}]}";
  // The order fixes the indices used throughout: 0 is the manifest, 1 is p and 2 is q, both in the
  // layout's offsets and in reads by member number.
  ZipEntry m{"manifest.json", manifest};
  ZipEntry p{"p", kPage};
  p.deflate = true;
  ZipEntry q{"q", "tail"};
  return buildZip({m, p, q});
}

// The archive's fault on opening, from the changed archive.
using OpenFault = std::function<std::string(const std::string&)>;
// Ignores the archive it is given. It only gives a fixed text the same type as the faults whose
// offset depends on the archive.
OpenFault fault(std::string text) {
  return [text](const std::string&) { return text; };
}
// Unused bytes from `back` bytes before q's local header.
OpenFault dataBeforeQ(std::size_t back) {
  // The offset is worked out from the changed archive, because a gap after p moves q's header.
  return [back](const std::string& z) {
    return "zip: data between members at offset " + std::to_string(layoutOf(z).local[2] - back);
  };
}

// A case has one of three outcomes. With openFault set the archive must not open, and reason is
// not looked at. Otherwise a null reason means that everything passes, and a reason means that p
// alone fails with that text while q still passes.
struct StructureCase {
  const char* label;
  bool gapAfterPage;  // leave unused bytes after p's data
  std::function<void(std::string&)> change;
  const char* reason;  // p's failure; nullptr: the bundle passes
  OpenFault openFault = nullptr;  // when set, the archive does not open
};

// GoogleTest finds this by its name and signature and prints the label in its messages instead of
// the raw bytes of the struct.
void PrintTo(const StructureCase& c, std::ostream* os) { *os << c.label; }

// The first two are faults of the whole archive and carry no prefix, since each way of opening
// adds its own. kSize is a failure of one artifact, so it includes the "read failed: " that stands
// in the artifact's reason.
const char* const kLocal = "zip: local file header does not match the central directory";
const char* const kOverlap = "zip: member data overlaps the next member";
const char* const kSize = "read failed: zip: member size does not match the central directory";

// Runs every case through three ways in: the bundle's bytes, the bundle inside a package, and a
// file or a window of one. The same archive must give the same verdict in each.
class ZipStructure : public ::testing::TestWithParam<StructureCase> {
 protected:
  std::string changed() const {
    // The gap goes in before the change, so that the change finds its records through the layout
    // of the final archive.
    std::string z = GetParam().gapAfterPage ? withGapAfter(sampleBundle(), 1, 8) : sampleBundle();
    if (GetParam().change) GetParam().change(z);
    return z;
  }
  // The archive fault, when there is one.
  std::optional<std::string> openFault() const {
    // An empty result means the archive has to open. The archive is built anew here, which gives
    // the same bytes as the test's own call of changed().
    if (!GetParam().openFault) return std::nullopt;
    return GetParam().openFault(changed());
  }
  // An ASSERT here leaves only this function, not the test that called it, so callers make it
  // their last step or go on with checks that do not use its result.
  static void expectOutcome(const verify::BundleResult& r, const char* reason) {
    ASSERT_EQ(r.Artifacts.size(), 2u);
    if (reason == nullptr) {
      EXPECT_TRUE(r.Pass);
      EXPECT_TRUE(r.Artifacts[0].Pass) << r.Artifacts[0].Reason;
      return;
    }
    EXPECT_FALSE(r.Pass);
    EXPECT_EQ(r.Artifacts[0].Reason, reason);
    // Damage to p must not spread: q is verified on its own and still passes.
    EXPECT_TRUE(r.Artifacts[1].Pass) << r.Artifacts[1].Reason;
  }
};

TEST_P(ZipStructure, BareBundle) {
  auto r = verify::VerifyBundleZipBytes(changed());
  // Archive faults are settled first, because with one there is no result to look into.
  if (auto fault = openFault()) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "open zip: " + *fault);
    return;
  }
  ASSERT_TRUE(r) << r.error().message;
  expectOutcome(*r, GetParam().reason);
}

TEST_P(ZipStructure, BundleInsidePackage) {
  // The package around the bundle is sound, so any fault must come from the bundle inside it and
  // is reported as EvidenceFault::Bundle with the same text as for a bare bundle.
  const std::string package = buildZip(Pairs{{"bundle.zip", changed()}, {"timestamp.tsr", "t"}});
  // The stored bundle.zip is checked in place.
  verify::Evidence r = verify::verifyEvidenceBytes(package, {});
  if (auto fault = openFault()) {
    EXPECT_EQ(r.fault, verify::EvidenceFault::Bundle);
    EXPECT_EQ(r.error, "open zip: " + *fault);
    return;
  }
  ASSERT_EQ(r.fault, verify::EvidenceFault::None) << r.error;
  EXPECT_TRUE(r.isPackage);
  expectOutcome(r.bundle, GetParam().reason);
}

TEST_P(ZipStructure, FileAndWindowOfAFile) {
  const std::string bundle = changed();
  // The bytes before and after the bundle show that the window is read as an archive of its own.
  // The expected fault is the same text as for the bundle alone, so offsets in messages count from
  // the window's start, not the file's.
  const std::string prefix = "some bytes before the bundle";
  char path[] = "/tmp/morra-zip-structure-XXXXXX";
  // mkstemp creates the file and replaces the X's in path, which is why path is a writable array.
  // The descriptor is closed at once, and the file is written through its name.
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is opened for reading.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bundle;
  auto whole = verify::VerifyBundleZip(std::string(path));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << prefix << bundle << "trailing";
  // The file is unlinked right after this, ahead of the assertions, so a failing one leaves
  // nothing behind in /tmp. The reads further down therefore have to work without the path.
  auto window = ZipArchive::openFileRange(path, prefix.size(), bundle.size());
  ::unlink(path);
  if (auto fault = openFault()) {
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().message, "open zip: " + *fault);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().message, *fault);
    return;
  }
  ASSERT_TRUE(whole) << whole.error().message;
  expectOutcome(*whole, GetParam().reason);
  ASSERT_TRUE(window) << window.error().message;
  ASSERT_EQ(window->members().size(), 3u);
  auto page = window->read(1, 1 << 20);
  if (GetParam().reason == nullptr) {
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(*page, kPage);
  } else {
    ASSERT_FALSE(page);
    // read() gives the bare zip message, so the prefix found in an artifact's reason is put in
    // front before comparing.
    EXPECT_EQ("read failed: " + page.error().message, GetParam().reason);
  }
  // The archive stays usable after p failed to read.
  auto tail = window->read(2, 100);
  ASSERT_TRUE(tail) << tail.error().message;
  EXPECT_EQ(*tail, "tail");
}

// In a local header the name length is at 26 and the name at 30, so p's data starts at 31. The gap
// cases count what is left before q: of 8 unused bytes, a compressed size one larger leaves 7 and
// one smaller leaves 9. Without a gap, one smaller leaves 1 and one larger overlaps q's header.
// Where the local and central records disagree the archive does not open; where both carry the
// same wrong CRC or uncompressed size, only reading p fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipStructure,
    ::testing::Values(
        StructureCase{"unchanged", false, nullptr, nullptr},
        StructureCase{"unchanged_with_gap", true, nullptr, nullptr, dataBeforeQ(8)},
        StructureCase{"wrong_local_signature", false, [](std::string& z) { z[layoutOf(z).local[1] + 3] ^= 0x01; },
                      nullptr, fault(kLocal)},
        StructureCase{"different_local_name", false, [](std::string& z) { z[layoutOf(z).local[1] + 30] = 'x'; },
                      nullptr, fault(kLocal)},
        StructureCase{"longer_local_name", false,
                      [](std::string& z) { z[layoutOf(z).local[1] + 26] = 2; },  // "p" plus the first data byte
                      nullptr, fault(kLocal)},
        StructureCase{"local_header_other_crc", false, bumpCentral(1, kCrcField, 1, true), nullptr, fault(kLocal)},
        StructureCase{"local_header_other_size", false, bumpCentral(1, kUncompressedField, 1, true), nullptr,
                      fault(kLocal)},
        StructureCase{"data_runs_into_next_header", false, bumpCentral(1, kCompressedField, 1), nullptr,
                      fault(kOverlap)},
        StructureCase{"compressed_size_plus_one", true, bumpCentral(1, kCompressedField, 1), nullptr, dataBeforeQ(7)},
        StructureCase{"compressed_size_minus_one", false, bumpCentral(1, kCompressedField, -1), nullptr,
                      dataBeforeQ(1)},
        StructureCase{"compressed_size_minus_one_gap", true, bumpCentral(1, kCompressedField, -1), nullptr,
                      dataBeforeQ(9)},
        StructureCase{"uncompressed_size_plus_one", false, bumpCentral(1, kUncompressedField, 1), kSize},
        StructureCase{"uncompressed_size_minus_one", false, bumpCentral(1, kUncompressedField, -1), kSize},
        StructureCase{"wrong_crc", false, bumpCentral(1, kCrcField, 1), "read failed: zip: CRC error"},
        StructureCase{"corrupt_deflate_stream", false,
                      [](std::string& z) { z[layoutOf(z).local[1] + 31] |= 0x06; },  // reserved block type
                      "read failed: zip: Zlib error: data error"}),
    [](const ::testing::TestParamInfo<StructureCase>& p) { return std::string(p.param.label); });

// q is the last member, so its extra byte would be the first byte of the central directory: the
// directory counts as what follows, just like a next member. Both sizes grow together because a
// stored member has them equal.
TEST(ZipStructureMore, StoredDataIntoTheDirectoryFails) {
  std::string z = sampleBundle();
  bumpCentral(2, kCompressedField, 1)(z);
  bumpCentral(2, kUncompressedField, 1)(z);
  auto r = verify::VerifyBundleZipBytes(z);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, std::string("open zip: ") + kOverlap);
}

// A member written with a data descriptor (flag bit 3, zero sizes in the
// local header): sizes and CRC come from the central directory, and the
// descriptor after the data is no overlap; a descriptor that disagrees with
// the central directory is an archive fault.
TEST(ZipStructureMore, DataDescriptorsTakeTheCentralDirectorysSizes) {
  // 0 leaves the descriptor in agreement with the central directory; 1 and -1 make the central
  // size larger or smaller than the descriptor's.
  for (int delta : {0, 1, -1}) {
    // 16 bytes hold exactly one descriptor: signature, CRC-32 and two 32-bit sizes, 4 bytes each.
    std::string z = withGapAfter(sampleBundle(), 1, 16);
    const Layout l = layoutOf(z);
    const std::size_t local = l.local[1], central = l.central[1];
    // Taken before anything is changed, since the descriptor has to carry the true values.
    const std::uint32_t crc = get32(z, central + 16), compressed = get32(z, central + 20),
                        uncompressed = get32(z, central + 24);
    // The descriptor starts right where the compressed data ends: 30 bytes of fixed header, one
    // byte of name, then the data.
    const std::size_t descriptor = local + 30 + 1 + compressed;  // name "p", no extra field
    put32(z, descriptor, 0x08074b50);
    put32(z, descriptor + 4, crc);
    put32(z, descriptor + 8, compressed);
    put32(z, descriptor + 12, uncompressed);
    // CRC-32, compressed size and uncompressed size of the local header, which are zero when a
    // descriptor carries them.
    for (std::size_t field : {14u, 18u, 22u}) put32(z, local + field, 0);
    // Bit 3 is set in the local header and in the central record alike, so that the flags
    // themselves do not disagree.
    z[local + 6] = static_cast<char>(z[local + 6] | 0x08);
    z[central + 8] = static_cast<char>(z[central + 8] | 0x08);
    // Has to come after the descriptor is written, so that only the central record moves away from
    // it.
    bumpCentral(1, kCompressedField, delta, true)(z);
    auto r = verify::VerifyBundleZipBytes(z);
    if (delta != 0) {
      ASSERT_FALSE(r) << delta;
      // Either direction is reported as a descriptor that disagrees, not as an overlap or as
      // unused bytes.
      EXPECT_EQ(r.error().message, "open zip: zip: data descriptor does not match the central directory");
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->Artifacts.size(), 2u);
    EXPECT_TRUE(r->Pass);
  }
}

// The second name decides which fault is expected. With "a" twice, the duplicate name is reported.
// With "b", the shared header also carries the wrong name, yet the expected fault is the overlap,
// not the header mismatch.
TEST(ZipStructureMore, TwoEntriesSharingOneLocalHeaderFail) {
  for (const char* second : {"a", "b"}) {
    std::string z = buildZip(Pairs{{"a", "one"}, {second, "two"}});
    const Layout l = layoutOf(z);
    // Offset 42 of a central record holds the position of its local header.
    put32(z, l.central[1] + 42, static_cast<std::uint32_t>(l.local[0]));
    // The second record now points at the first header; its sizes and CRC
    // are made to match the first member's.
    for (std::size_t f : {16u, 20u, 24u}) put32(z, l.central[1] + f, get32(z, l.central[0] + f));
    auto zip = ZipArchive::openBytes(z);
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().message, std::string(second) == "a" ? "zip: two members named a" : kOverlap);
  }
}

TEST(ZipStructureMore, PackageSkipsABundleWhoseLocalHeaderDisagrees) {
  std::string package = buildZip(Pairs{{"bundle.zip", sampleBundle()}, {"timestamp.tsr", "t"}});
  package[30 + 3] = 'X';  // "bundXe.zip" in the local header only
  // With only packages allowed, the archive cannot count as any other kind of evidence, so a
  // bundle that is not recognised ends in Refused instead of a fault within the bundle.
  verify::EvidenceOptions packagesOnly;
  packagesOnly.kinds = verify::EvidenceKinds::PackagesOnly;
  EXPECT_EQ(verify::verifyEvidenceBytes(package, packagesOnly).fault, verify::EvidenceFault::Refused);
  // Extraction has to agree with verification that this is no package.
  EXPECT_FALSE(verify::ExtractPackage(package).isPackage);
}

TEST(ZipStructureMore, OtherMethodsStillGetTheLocalChecks) {
  ZipEntry bz{"b", "data"};
  // A method that cannot be unpacked does not stop the archive from opening; only reading the
  // member fails.
  bz.method = 7;
  std::string z = buildZip({bz});
  auto zip = ZipArchive::openBytes(z);
  ASSERT_TRUE(zip);
  auto unchanged = zip->read(0, 100);
  ASSERT_FALSE(unchanged);
  EXPECT_EQ(unchanged.error().message, "zip: Compression method not supported");
  // The first byte of the only local header. The damage is now found on opening, which shows that
  // the header check does not depend on the method.
  z[0] = 'Q';
  zip = ZipArchive::openBytes(z);
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error().message, "zip: local file header does not match the central directory");
}

}  // namespace
}  // namespace morra::util

namespace morra::util {
namespace {

// The records around the central directory: one end record whose comment
// runs exactly to the end of the file, the directory right before it.
TEST(ZipCanonical, EndRecordAndDirectoryFaults) {
  // Each case starts from a copy of this archive, and the offsets in l hold for a copy only until
  // something is inserted before them.
  const std::string sound = buildZip(Pairs{{"a", "one"}, {"b", "two"}});
  const Layout l = layoutOf(sound);
  // The comment length is at offset 20 of the end record, and lengthDelta makes it lie. For "abc",
  // -2 claims one byte and leaves two over, while 1 claims four and runs past the end. Only the
  // low byte is written, which is enough for comments this short.
  auto withComment = [&](const std::string& comment, int lengthDelta = 0) {
    std::string z = sound;
    z[l.end + 20] = static_cast<char>(comment.size() + lengthDelta);
    return z + comment;
  };
  std::string directoryGap = sound;
  // The directory's recorded size stays as it was, so these four bytes belong neither to the
  // directory nor to the end record.
  directoryGap.insert(l.end, "gap!");
  std::string shortDirectory = sound;
  // 47 is a central record's 46 fixed bytes plus a one-byte name. As many zero bytes are inserted
  // next, so the directory still ends right at the end record and only the sum of its entries
  // falls short. The size must be patched before the insertion, which moves the end record away
  // from l.end.
  put32(shortDirectory, l.end + 12, get32(sound, l.end + 12) + 46 + 1);  // claims room for more
  shortDirectory.insert(l.end, std::string(47, '\0'));
  // The comment in "end record in the comment" is 4 + 18 = 22 bytes, a complete end record with an
  // empty comment of its own. It too ends exactly at the end of the file, so both records would
  // fit, and the archive is refused instead of one being picked.
  const struct {
    const char* label;
    std::string zip;
    const char* fault;  // nullptr: opens
  } cases[] = {
      {"comment", withComment("a comment"), nullptr},
      {"byte after the end record", sound + "x", "zip: 1 byte after the end-of-central-directory record"},
      {"bytes after the comment", withComment("abc", -2), "zip: 2 bytes after the end-of-central-directory record"},
      {"comment past the end", withComment("abc", 1), "zip: archive comment runs past the end of the file"},
      {"end record in the comment", withComment(std::string("PK\x05\x06", 4) + std::string(18, '\0')),
       "zip: two end-of-central-directory records"},
      {"bytes between directory and end record", directoryGap,
       "zip: data between the central directory and its end record"},
      {"directory longer than its entries", shortDirectory,
       "zip: central directory size does not match its entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto zip = ZipArchive::openBytes(c.zip);
    if (c.fault == nullptr) {
      ASSERT_TRUE(zip) << zip.error().message;
      // Reading the second member shows that the directory was really used, not merely accepted.
      EXPECT_EQ(*zip->read(1, 10), "two");
    } else {
      ASSERT_FALSE(zip);
      EXPECT_EQ(zip.error().message, c.fault);
    }
  }
}

// A data descriptor in each of its four forms takes exactly its own bytes.
TEST(ZipCanonical, DataDescriptorForms) {
  for (const bool signature : {false, true}) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(std::string(signature ? "signature, " : "") + (wide ? "64-bit sizes" : "32-bit sizes"));
      // The CRC-32 takes 4 bytes and the two sizes 4 or 8 each, so the forms are 12, 16, 20 and 24
      // bytes long. The gap is exactly that long, and a form measured wrongly would leave bytes
      // over or run into b.
      const std::size_t length = (signature ? 4 : 0) + (wide ? 20 : 12);
      std::string z = withGapAfter(buildZip(Pairs{{"a", "first"}, {"b", "second"}}), 0, length);
      const Layout l = layoutOf(z);
      // a's header is at offset 0, so its data "first" ends at 30 + 1 + 5 = 36.
      std::size_t at = 30 + 1 + 5;
      if (signature) {
        put32(z, at, 0x08074b50);
        at += 4;
      }
      put32(z, at, get32(z, l.central[0] + 16));
      put32(z, at + 4, 5);
      // In the wide form this is the upper half of the compressed size, and the uncompressed size
      // follows at 12. Its own upper half at 16 is not written, so the test relies on the gap
      // being filled with zeros.
      put32(z, at + 8, wide ? 0 : 5);
      if (wide) put32(z, at + 12, 5);
      // The field offsets serve as positions in the file because a's local header comes first.
      for (std::size_t field : {14u, 18u, 22u}) put32(z, field, 0);
      z[6] = static_cast<char>(z[6] | 0x08);
      z[l.central[0] + 8] = static_cast<char>(z[l.central[0] + 8] | 0x08);
      auto zip = ZipArchive::openBytes(z);
      ASSERT_TRUE(zip) << zip.error().message;
      EXPECT_EQ(*zip->read(0, 10), "first");
      EXPECT_EQ(*zip->read(1, 10), "second");
    }
  }
}

}  // namespace
}  // namespace morra::util

namespace morra::util {
namespace {

// The fields other readers act on: a name in an extra field, a file type in
// the attributes or in an "xl" field, a descriptor inside stored data.
TEST(ZipCanonical, FieldsThatOtherReadersActOn) {
  using testing::dataDescriptor;
  using testing::extraField;
  using testing::unicodePathExtra;
  // dress runs after the name and data are set, so a case can replace either. The second member
  // gives the first one a neighbour, and a name that a forged field can point to.
  auto member = [](std::function<void(ZipEntry&)> dress, std::string data = "the page") {
    ZipEntry page{.name = "page.html", .data = std::move(data)};
    dress(page);
    return buildZip(std::vector<ZipEntry>{page, {.name = "other.html", .data = "another page"}});
  };
  // An "xl" field with the version made by (host) and external attributes.
  auto xl = [](std::uint8_t host, std::uint32_t attributes) {
    std::string body = {'\x05', '\x14', static_cast<char>(host)};
    // Lowest byte first, as zip stores its numbers; the field's id below is likewise the letters
    // "xl" read in that order.
    for (int i = 0; i < 4; ++i) body += static_cast<char>((attributes >> (8 * i)) & 0xff);
    return extraField(0x6c78, body);
  };
  // Stored data with a descriptor that fits its first `prefix` bytes.
  auto withEarlyDescriptor = [](const std::string& prefix, bool zip64, std::uint32_t crcFlip = 0) {
    // The descriptor is made for the prefix alone, so a reader that looks for the end of the data
    // by its descriptor would stop there and never see the rest.
    std::string descriptor = dataDescriptor(prefix, zip64);
    // The CRC-32 follows the 4-byte signature. A crcFlip of 0 leaves it right, and 1 makes it fit
    // no longer.
    put32(descriptor, 4, get32(descriptor, 4) ^ crcFlip);
    return prefix + descriptor + "the genuine rest";
  };
  const std::string longPrefix((1u << 20) - 7, 'x');  // the descriptor straddles a scanned chunk's end
  // Cases come in near pairs that mark where each rule ends. A descriptor with the prefix's CRC-32
  // is a fault even when its sizes belong to other data, but one with another CRC-32 opens. The
  // same bytes also open without the descriptor flag or when the member is deflated, so the search
  // concerns flagged, stored members.
  const struct {
    const char* label;
    std::string zip;
    const char* fault;  // nullptr: opens
  } cases[] = {
      {"Unicode Path of its own name, both records",
       member([](ZipEntry& e) { e.localExtra = e.centralExtra = unicodePathExtra("page.html", "page.html"); }),
       nullptr},
      {"Unicode Path of another name, local",
       member([](ZipEntry& e) { e.localExtra = unicodePathExtra("page.html", "other.html"); }),
       "zip: an extra field renames member page.html to other.html"},
      {"Unicode Path of another name, central",
       member([](ZipEntry& e) { e.centralExtra = unicodePathExtra("page.html", "other.html"); }),
       "zip: an extra field renames member page.html to other.html"},
      {"Unicode Path of another name, after a field of another kind",
       member([](ZipEntry& e) {
         // The first field has to be stepped over by its length to reach the second. Its body
         // contains zero bytes, hence the explicit length of 5. The Unicode Path is made for the
         // name "x", not the member's own, and is still a fault.
         e.localExtra = extraField(0x5455, std::string("\x01\0\0\0\0", 5)) + unicodePathExtra("x", "forged.html");
       }),
       "zip: an extra field renames member page.html to forged.html"},
      {"xl field of a regular file", member([&](ZipEntry& e) { e.localExtra = xl(3, 0100644u << 16); }), nullptr},
      {"xl field of a symbolic link", member([&](ZipEntry& e) { e.localExtra = xl(3, 0120777u << 16); }),
       "zip: member page.html is marked as a symbolic link"},
      {"xl field of a folder, central", member([&](ZipEntry& e) { e.centralExtra = xl(3, 040755u << 16); }),
       "zip: member page.html is marked as a folder but its name does not end in \"/\""},
      {"xl field with the DOS folder bit", member([&](ZipEntry& e) { e.localExtra = xl(0, 0x10); }),
       "zip: member page.html is marked as a folder but its name does not end in \"/\""},
      {"Unix symbolic link", member([](ZipEntry& e) { e.externalAttributes = 0120777u << 16; }),
       "zip: member page.html is marked as a symbolic link"},
      {"Unix mode of a named pipe from a DOS host",
       member([](ZipEntry& e) {
         // The Unix file type sits in the upper 16 bits of the attributes and counts even though
         // the creator is a DOS host.
         e.creator = 0;
         e.externalAttributes = 010644u << 16;
       }),
       "zip: member page.html is marked as a special file"},
      {"Unix folder without a slash", member([](ZipEntry& e) { e.externalAttributes = 040755u << 16; }),
       "zip: member page.html is marked as a folder but its name does not end in \"/\""},
      {"DOS folder bit without a slash",
       member([](ZipEntry& e) {
         e.creator = 0;
         e.externalAttributes = 0x10;
       }),
       "zip: member page.html is marked as a folder but its name does not end in \"/\""},
      {"folder with a slash", buildZip(std::vector<ZipEntry>{testing::directoryEntry("pages/")}), nullptr},
      {"stored members with descriptors",
       member([](ZipEntry& e) { e.descriptor = true; }), nullptr},
      {"descriptor after a prefix", member([](ZipEntry& e) { e.descriptor = true; }, withEarlyDescriptor("forged", false)),
       "zip: stored member page.html holds a data descriptor after its first 6 bytes"},
      {"descriptor with 64-bit sizes after a prefix",
       member([](ZipEntry& e) { e.descriptor = true; }, withEarlyDescriptor("forged", true)),
       "zip: stored member page.html holds a data descriptor after its first 6 bytes"},
      {"descriptor at the start", member([](ZipEntry& e) { e.descriptor = true; }, withEarlyDescriptor("", false)),
       "zip: stored member page.html holds a data descriptor after its first 0 bytes"},
      {"descriptor across a chunk of the scan",
       member([](ZipEntry& e) { e.descriptor = true; }, withEarlyDescriptor(longPrefix, false)),
       "zip: stored member page.html holds a data descriptor after its first 1048569 bytes"},
      {"descriptor with the CRC-32 of a prefix and other sizes",
       member([](ZipEntry& e) { e.descriptor = true; },
              std::string("forged") + dataDescriptor("forged more").substr(0, 4) +
                  dataDescriptor("forged").substr(4, 4) + dataDescriptor("forged more").substr(8)),
       "zip: stored member page.html holds a data descriptor after its first 6 bytes"},
      {"names that differ only in their folder separators",
       buildZip(Pairs{{"pages/a.html", "one"}, {"pages\\a.html", "two"}}),
       "zip: member names differ only in their folder separators: pages/a.html, pages\\a.html"},
      {"the same name twice among separator twins",
       buildZip(Pairs{{"a\\b", "one"}, {"a/b", "two"}, {"a\\b", "three"}}), "zip: two members named a\\b"},
      {"folder marked on a name ending in a backslash",
       member([](ZipEntry& e) {
         // A trailing backslash is accepted as a folder's ending when the attributes mark the
         // member as a folder.
         e.name = "pages\\";
         e.externalAttributes = 040755u << 16;
       }),
       nullptr},
      {"name ending in a backslash, marked as a file",
       member([](ZipEntry& e) { e.name = "page.html\\"; }),
       "zip: member page.html\\ ends in \"\\\" but is not marked as a folder"},
      {"name ending in a backslash without attributes, from a DOS host",
       member([](ZipEntry& e) {
         e.name = "pages\\";
         e.creator = 0;
         // Nothing marks this member as a folder, so the backslash alone is a fault.
         e.externalAttributes = 0;
       }),
       "zip: member pages\\ ends in \"\\\" but is not marked as a folder"},
      {"name ending in a backslash with the DOS folder bit",
       member([](ZipEntry& e) {
         e.name = "pages\\";
         e.creator = 0;
         e.externalAttributes = 0x10;
       }, ""),
       nullptr},
      {"descriptor signature with another CRC-32",
       member([](ZipEntry& e) { e.descriptor = true; }, withEarlyDescriptor("forged", false, 1)), nullptr},
      {"descriptor inside stored data without the flag",
       member([](ZipEntry&) {}, withEarlyDescriptor("forged", false)), nullptr},
      {"descriptor inside deflated data",
       member([](ZipEntry& e) {
         e.descriptor = true;
         e.deflate = true;
       }, withEarlyDescriptor("forged", false)),
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto zip = ZipArchive::openBytes(c.zip);
    if (c.fault == nullptr) {
      ASSERT_TRUE(zip) << zip.error().message;
      // An archive that opens must also give up each of its members, so a case passes only if the
      // data can be read too.
      for (std::size_t i = 0; i < zip->members().size(); ++i) EXPECT_TRUE(zip->read(i, 1 << 22));
    } else {
      ASSERT_FALSE(zip);
      EXPECT_EQ(zip.error().message, c.fault);
    }
  }
}

}  // namespace
}  // namespace morra::util
