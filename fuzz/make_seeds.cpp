// Writes seed corpora for the fuzz targets, made the way the tests make their
// fixtures: morra_fuzz_seeds OUTDIR [TESTDATA]. Each target gets OUTDIR/NAME/;
// the real tokens and proofs under TESTDATA/tsa and TESTDATA/ots join the
// token and proof targets' seeds.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/bundle_builder.hpp"
#include "support/ots_builder.hpp"
#include "support/zip_writer.hpp"

namespace fs = std::filesystem;
using morra::testing::buildBundle;
using morra::testing::buildZip;
using morra::testing::Files;

namespace {

void writeSeed(const fs::path& dir, const std::string& name, const std::string& data) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

void copyFiles(const fs::path& from, const fs::path& to, const std::string& extension) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return;
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      fs::create_directories(to);
      fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
    }
  }
}

std::string package(const std::string& bundle) {
  return buildZip(Files{{"bundle.zip", bundle}, {"timestamp.tsr", "token"}, {"bundle.zip.ots", "proof"},
                        {"notes/readme.txt", "r"}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: morra_fuzz_seeds OUTDIR [TESTDATA]\n";
    return 2;
  }
  fs::path out(argv[1]);
  const std::string bundle = buildBundle({{"page.html", "<html>x</html>"}, {"text.txt", "a\nb\n"},
                                          {"response.json", "{\"userAgent\":\"UA\",\"tlsCertificate\":{}}"}});
  std::vector<morra::testing::ZipEntry> deflated(2);
  deflated[0].name = "manifest.json";
  deflated[0].data = morra::testing::manifestFor({{"img/", ""}});
  deflated[0].deflate = true;
  deflated[1] = morra::testing::directoryEntry("img/");

  writeSeed(out / "manifest", "bundle.zip", bundle);
  writeSeed(out / "manifest", "deflated.zip", buildZip(deflated));
  writeSeed(out / "package", "package.zip", package(bundle));
  writeSeed(out / "package", "bundle.zip", bundle);
  // A bundle.zip that holds no zip, and a package whose names shadow one
  // another: both faults of the pipeline that ExtractPackage reports too.
  writeSeed(out / "package", "no-zip-inside.zip", package("not a zip"));
  writeSeed(out / "package", "shadowed.zip",
            buildZip(Files{{"bundle.zip", bundle}, {"old/bundle.zip", bundle}, {"text.txt", "t"}}));

  // The differential target: archives as common writers lay them out, with
  // the fields other readers act on (a Unicode Path field naming each member
  // by its own name, as jszip writes; libarchive's "xl" field with the Unix
  // mode; data descriptors after stored data, as Go writes every member),
  // so that mutations reach those fields.
  const morra::testing::Files files{{"page.html", "<html>x</html>"}, {"text.txt", "a\nb\n"}};
  auto laidOut = [&files](const std::function<void(morra::testing::ZipEntry&)>& dress) {
    std::vector<morra::testing::ZipEntry> entries;
    morra::testing::Files all{{"manifest.json", morra::testing::manifestFor(files)}};
    all.insert(all.end(), files.begin(), files.end());
    for (const auto& [name, data] : all) {
      morra::testing::ZipEntry entry;
      entry.name = name;
      entry.data = data;
      dress(entry);
      entries.push_back(entry);
    }
    return buildZip(entries);
  };
  const std::string named = laidOut([](morra::testing::ZipEntry& e) {
    e.localExtra = e.centralExtra = morra::testing::unicodePathExtra(e.name, e.name);
  });
  const std::string moded = laidOut([](morra::testing::ZipEntry& e) {
    // Bitmap 5: the version made by (Unix) and the external attributes.
    e.localExtra = morra::testing::extraField(0x6c78, std::string("\x05\x14\x03\x00\x00\xa4\x81", 7));
  });
  const std::string streamed = laidOut([](morra::testing::ZipEntry& e) { e.descriptor = true; });
  writeSeed(out / "zip_differential", "bundle.zip", bundle);
  writeSeed(out / "zip_differential", "package.zip", package(bundle));
  writeSeed(out / "zip_differential", "unicode-path.zip", named);
  writeSeed(out / "zip_differential", "xl-field.zip", moded);
  // A package whose bundle.zip is shadowed from a folder: refused as it is.
  writeSeed(out / "zip_differential", "shadowed.zip",
            buildZip(Files{{"bundle.zip", bundle}, {"evidence/bundle.zip", bundle}}));
  writeSeed(out / "zip_differential", "descriptors.zip", streamed);
  {
    morra::testing::ZipEntry inner;
    inner.name = "bundle.zip";
    inner.data = streamed;
    inner.descriptor = true;
    writeSeed(out / "zip_differential", "package-of-descriptors.zip",
              buildZip({inner, morra::testing::directoryEntry("evidence/")}));
  }

  const std::string index =
      "{\"dossier\":{\"Title\":\"T\"},\"exhibits\":[{\"Number\":1,\"Ref\":\"R\",\"Source\":\"s\",\"CapturedAt\":\"c\","
      "\"BundleSha256\":\"" + morra::testing::sha256HexOf(bundle) + "\",\"Note\":\"n\",\"Package\":\"exhibit-1-a.zip\"}]}";
  writeSeed(out / "dossier", "dossier.zip",
            buildZip(Files{{"dossier-index.json", index}, {"bewijsdossier.pdf", "%PDF"},
                           {"x/exhibit-1-a.zip", package(bundle)}, {"readme.txt", "r"}}));
  writeSeed(out / "dossier", "index.json", index);

  using namespace std::string_literals;
  writeSeed(out / "flags", "args", "--json\0--tsr=a\0-btc-block\0" "1:ab\0--\0path"s);
  writeSeed(out / "linediff", "texts", "a\r\nx\nb  \n\n\n\nc\0" "a\ny\nb\nc\n"s);

  writeSeed(out / "btc_headers", "headers", "# comment\n840000 abcd\n840001,EF01 extra\n\n1:ff\n");
  writeSeed(out / "btc_headers", "headers-and-values", "5 AB\r\n# x\n\0" "6:cd\0 7 : EF \0" "8"s);

  // Proofs over the bytes the proof target checks them against ("hello"),
  // attesting at the heights of its block table.
  namespace ots = morra::testing::ots;
  const std::string stamped = "hello";
  writeSeed(out / "ots", "bitcoin.ots", ots::proofFor(stamped, ots::bitcoin(5)));
  writeSeed(out / "ots", "fork.ots",
            ots::proofFor(stamped, ots::fork() + ots::pending("https://calendar.example/") + ots::op(ots::kSha256) +
                                       ots::fork() + ots::bitcoin(7) + ots::append("\x01\x02") +
                                       ots::prepend("\x03") + ots::op(ots::kReverse) + ots::bitcoin(358391)));
  writeSeed(out / "ots", "ops.ots",
            ots::proofFor(stamped, ots::op(ots::kSha1) + ots::op(ots::kRipemd160) + ots::op(ots::kKeccak256) +
                                       ots::op(ots::kHexlify) + ots::fork() + ots::unknown() + ots::bitcoin(428648)));
  writeSeed(out / "ots", "trailing.ots", ots::proofFor("other", ots::bitcoin(5) + "xyz"));

  writeSeed(out / "trust_lists", "doctype.xml",
            "<!DOCTYPE t [<!ENTITY x \"y\">]><TrustServiceStatusList xmlns=\"http://uri.etsi.org/02231/v2#\"/>");

  if (argc > 2) {
    fs::path data(argv[2]);
    copyFiles(data / "tsa", out / "tsr", ".tsr");
    copyFiles(data / "ots", out / "ots", ".ots");
    // The trusted-list reader: the real LOTL, NL and BE lists as published.
    copyFiles(data / "trusted-lists", out / "trust_lists", ".xml");
  }
  return 0;
}
