/*
 * Reads a folder of downloaded lists and decides which of them to trust. The folder's files are
 * parsed one by one into readings, and those are then judged together, since a national list can
 * only be judged once a list of trusted lists has been chosen among them. Trust runs from the
 * pinned or given signers to one LOTL, and from its pointers to the national lists. Each service
 * leaves with its list's verdict, and a file that fails stays in the result with its problem.
 */
#include "trust/trusted_lists.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "timestamp/certificate.hpp"
#include "timestamp/dn_text.hpp"
#include "trust/list_names.hpp"
#include "trust/list_reading.hpp"
#include "trust/pinned_lotl_signers.hpp"
#include "trust/safe_xml.hpp"
#include "util/base64.hpp"
#include "util/file.hpp"

namespace morra::trust {
namespace {

// The most files a trusted-list folder may hold: the LOTL points to some 45
// lists (each in XML and PDF for some territories); a folder of thousands of
// files is no download of the lists.
constexpr std::size_t kMaxListFiles = 512;

bool contains(const std::vector<std::string>& certificates, const std::string& der) {
  return std::find(certificates.begin(), certificates.end(), der) != certificates.end();
}

}  // namespace

const std::vector<PinnedLotlSigner>& pinnedLotlSigners() {
  static const std::vector<PinnedLotlSigner> signers = [] {
    std::vector<PinnedLotlSigner> out;
    for (std::string_view text : pinnedLotlSignerBase64()) {
      std::optional<std::string> der = util::decodeBase64(text);
      if (!der) continue;  // the generator wrote valid base64; a test holds it
      auto certificate = verify::Certificate::parseDER(*der);
      // The braces evaluate left to right, so the name is formatted before the DER is moved out.
      out.push_back({certificate ? verify::formatDistinguishedName(certificate->subject()) : "(unreadable)",
                     std::move(*der)});
    }
    return out;
  }();
  return signers;
}

// Each pass skips readings by their problem text, so a reading whose signature failed must arrive
// with its problem already set: the later passes do not look at signatureValid again.
TrustedLists judgeTrustedLists(std::vector<ListReading> readings, const std::vector<std::string>& extraLotlSigners) {
  std::vector<std::string> lotlSigners = extraLotlSigners;
  for (const PinnedLotlSigner& signer : pinnedLotlSigners()) lotlSigners.push_back(signer.der);

  // The LOTL: of the verified ones, the latest issued (the first of equals).
  const ListReading* lotl = nullptr;
  for (ListReading& reading : readings) {
    if (!reading.report.isLotl || !reading.signatureValid) continue;
    if (!contains(lotlSigners, reading.signerDer)) {
      reading.report.problem = "signed by a certificate that is not a pinned or given signer of the list of "
                               "trusted lists";
      continue;
    }
    // An absent issue time compares less than any present one, so a dated LOTL wins over an
    // undated one. The pointer stays good because readings is not resized below.
    if (lotl == nullptr || reading.report.issued > lotl->report.issued) lotl = &reading;
  }
  for (ListReading& reading : readings) {
    if (!reading.report.isLotl || !reading.report.problem.empty()) continue;
    if (&reading == lotl) {
      reading.report.signatureVerified = true;
    } else {
      reading.report.problem = "superseded by the later list of trusted lists " + lotl->report.file;
    }
  }

  for (ListReading& reading : readings) {
    if (reading.report.isLotl || !reading.report.problem.empty() || reading.report.territory.empty()) continue;
    if (lotl == nullptr) {
      reading.report.problem = "no verified list of trusted lists";
      continue;
    }
    std::vector<std::string> allowed;
    bool named = false;
    for (const LotlPointer& pointer : lotl->pointers) {
      // Pointers for one territory add up: with two for "NL" naming A and B, a list signed by
      // either passes. A pointer to a LOTL lends its certificates to no national list.
      if (pointer.territory != reading.report.territory || pointer.tslType == kLotlType) continue;
      named = true;
      allowed.insert(allowed.end(), pointer.certificates.begin(), pointer.certificates.end());
    }
    if (!named) {
      reading.report.problem = "the list of trusted lists has no pointer to a list for " + reading.report.territory;
    } else if (!contains(allowed, reading.signerDer)) {
      reading.report.problem =
          "signed by a certificate the list of trusted lists does not name for " + reading.report.territory;
    } else {
      reading.report.signatureVerified = true;
    }
  }

  TrustedLists out;
  for (ListReading& reading : readings) {
    for (TrustService& service : reading.services) {
      // Copied before the report is moved out below; services of unverified lists are kept too,
      // marked false.
      service.listVerified = reading.report.signatureVerified;
      out.services.push_back(std::move(service));
    }
    out.lists.push_back(std::move(reading.report));
  }
  return out;
}

Result<TrustedLists> readTrustedLists(const std::string& dir, const std::vector<std::string>& extraLotlSigners) {
  std::error_code error;
  std::vector<std::string> paths;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return fail("open " + dir + ": " + error.message());
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    std::error_code typeError;
    if (!entries->is_regular_file(typeError)) continue;  // subfolders and devices are no lists
    // Tested before adding, so 512 regular files pass and the 513th fails the whole read.
    if (paths.size() == kMaxListFiles)
      return fail("read " + dir + ": more than " + std::to_string(kMaxListFiles) + " files");
    paths.push_back(entries->path().string());
  }
  // A failed increment leaves the end iterator, which ends the loop like a normal finish; without
  // this test a partly read folder would pass as complete.
  if (error) return fail("read " + dir + ": " + error.message());
  // Directory order is unspecified; sorting makes the choice between equally dated LOTLs, and the
  // order of services, repeatable.
  std::sort(paths.begin(), paths.end());

  // One file at a time: its tree is freed before the next is read; only
  // what was read of it is kept.
  std::vector<ListReading> readings;
  auto unread = [&readings](const std::string& path, std::string problem) {
    ListReading reading;
    reading.report.file = path;
    reading.report.problem = std::move(problem);
    readings.push_back(std::move(reading));
  };
  for (const std::string& path : paths) {
    auto file = util::File::open(path);
    if (!file) {
      unread(path, file.error().message);
    } else if ((*file)->size() > kMaxListBytes) {
      unread(path, "larger than " + std::to_string(kMaxListBytes) + " bytes");
    } else if (Result<std::string> bytes = (*file)->readAll(kMaxListBytes); !bytes) {
      unread(path, bytes.error().message);
    } else {
      readings.push_back(readTrustedList(path, *bytes));
    }
  }
  return judgeTrustedLists(std::move(readings), extraLotlSigners);
}

}  // namespace morra::trust
