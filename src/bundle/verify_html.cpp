// The HTML report of the verify command: a verdict banner, then one section
// per check that ran with its result, its key facts and what it proves.
#include "bundle/verify_html.hpp"

#include "bundle/figure_html.hpp"
#include "util/time.hpp"

namespace morra::verify {
namespace {

using util::htmlCode;
using util::htmlDigest;
using util::htmlFact;
using util::htmlStatus;
using util::htmlText;

// What each check proves and does not, in the manual page's words.
constexpr const char* kManifestProves =
    "This proves that the bundle is whole and unchanged since its manifest was written. It proves "
    "<strong>nothing about time and nothing about who wrote it</strong>: anyone can write a manifest of hashes "
    "for any files at any moment.";
// Shown under the token section whether the token passed or failed, so it is worded as a
// condition; the result itself stands in the section's heading.
constexpr const char* kTokenProves =
    "This proves that the bundle existed, byte for byte, no later than the token's generation time, as long as "
    "you trust the authority that signed it. A token proves time only if its authority is one you trust: its "
    "chain is checked against the roots compiled into the program and against a trust anchor you name.";
constexpr const char* kProofProves =
    "A Bitcoin attestation proves existence no later than that block, but only once the computed root is "
    "confirmed against the real block; a pending entry proves nothing yet. Block data you supply and trust "
    "(--btc-headers, --btc-block) confirms the Bitcoin anchor independently and offline; without it the proof's "
    "Bitcoin attestation is the proof's own claim.";
// Closes every report, because the claimed capture time appears in both the banner and the
// manifest section whatever the checks found.
constexpr const char* kClaimNote =
    "The claimed capture time in the manifest is a claim: the anchors prove only that the bundle existed "
    "<em>no later than</em> their time. Nothing here proves that the captured page showed the same thing to "
    "anyone else, or that no capture was left out of a dossier or a timeline.";

// One bool picks both the status and the word, so the two cannot disagree.
std::string passWord(bool pass) { return htmlStatus(pass, pass ? "PASS" : "FAIL"); }

// The sentence goes into the page unescaped, which lets the constants above carry their own
// markup. Pass only fixed, well-formed HTML here, never text from a bundle or a token.
std::string proves(const char* sentence) { return "<p class=\"proves\">" + std::string(sentence) + "</p>\n"; }

// A digest and, when a second one is compared with it, whether they match.
std::string digestMatch(const std::string& hex, bool match) {
  // Nothing is compared here: match is the finding stored in the result record, and hex is the
  // digest found in the token or the proof.
  return htmlDigest(hex) + " " + htmlStatus(match, match ? "match" : "mismatch");
}

// The errors of a check, each line of an entry on its own line.
std::string errorList(const std::vector<std::string>& errors) {
  if (errors.empty()) return "";
  std::string out = "<ul class=\"errors\">\n";
  for (const std::string& error : errors) {
    out += "<li>";
    std::string_view rest = error;
    // Splits at line feeds: "a\nb" gives "a", a break, then "b". The loop has no condition because
    // the last piece has no line feed after it; the break on npos must come before remove_prefix,
    // since npos + 1 wraps to 0 and the loop would never advance.
    for (bool first = true;; first = false) {
      std::size_t end = rest.find('\n');
      if (!first) out += "<br>";
      std::string line(rest.substr(0, end));
      // Only tabs need replacing at this point, as the split has already taken out the line feeds.
      for (char& c : line) c = c == '\t' ? ' ' : c;
      out += htmlText(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    out += "</li>\n";
  }
  return out + "</ul>\n";
}

// Presents the stored result without checking anything again. Strings from the bundle enter the
// page through the html helpers; only numbers and fixed words are joined in directly.
std::string manifestSection(const verify::BundleResult& result) {
  const verify::Manifest& manifest = result.Manifest;
  std::size_t passed = 0, failed = 0;
  // The conditional selects which counter to increment: three artifacts of which one fails give
  // passed 2 and failed 1. Extra and missing files are counted from their own lists.
  for (const verify::ArtifactCheck& check : result.Artifacts) (check.Pass ? passed : failed)++;
  std::string out = "<section id=\"manifest\">\n<h2>The manifest check (integrity): " + passWord(result.Pass) +
                    "</h2>\n";
  out += "<p>result: " + passWord(result.Pass) + " (" + std::to_string(passed) + " pass, " + std::to_string(failed) +
         " fail, " + std::to_string(result.ExtraFiles.size()) + " extra, " +
         std::to_string(result.MissingFiles.size()) + " missing)</p>\n";
  out += "<table class=\"facts\">\n";
  out += htmlFact("source", htmlCode(manifest.SourceURL));
  out += htmlFact("captured (claimed)", htmlCode(manifest.CapturedAt));
  // Provenance is optional, and so is the certificate within it; rows without data are left out
  // instead of being shown empty.
  if (result.Provenance) {
    const verify::Provenance& provenance = *result.Provenance;
    if (!provenance.UserAgent.empty()) out += htmlFact("user-agent", htmlCode(provenance.UserAgent));
    if (provenance.TLSCert) {
      const verify::TLSCertInfo& cert = *provenance.TLSCert;
      out += htmlFact("tls-cert", htmlCode(cert.Subject) + " (issuer " + htmlCode(cert.Issuer) + ")");
      out += htmlFact("fp-sha256", htmlDigest(cert.FingerprintSha256));
      // Written as a plain word and not as a status, because it is a value from the provenance
      // record that this section does not check.
      out += htmlFact("chain@capture", cert.ChainValidatedAtCapture ? "true" : "false");
    }
  }
  out += htmlFact("artifacts", std::to_string(result.Artifacts.size()));
  out += "</table>\n";
  out += "<table>\n<thead><tr><th>status</th><th>artifact</th><th>SHA-256</th><th>size</th></tr></thead>\n<tbody>\n";
  for (const verify::ArtifactCheck& check : result.Artifacts) {
    out += "<tr><td>" + htmlStatus(check.Pass, check.Pass ? "OK" : "FAIL") + "</td><td>" + htmlCode(check.Name) +
           "</td><td>" + htmlDigest(check.ActualHash.hex());
    // The listed hash is added only when it differs. An artifact that fails with equal hashes
    // would otherwise show the same digest twice; its Reason below explains the failure.
    if (!check.Pass && check.ExpectedHash != check.ActualHash.hex()) {
      out += "<br>listed: " + htmlDigest(check.ExpectedHash);
    }
    if (!check.Reason.empty()) out += "<br>(" + htmlText(check.Reason) + ")";
    out += "</td><td>" + std::to_string(check.ActualSize) + "</td></tr>\n";
  }
  for (const std::string& name : result.MissingFiles) {
    // The explanation takes the hash column and the size cell stays empty, which keeps the row at
    // the table's four columns.
    out += "<tr><td>" + htmlStatus(false, "FAIL") + "</td><td>" + htmlCode(name) +
           "</td><td>(missing from zip)</td><td></td></tr>\n";
  }
  for (const std::string& name : result.ExtraFiles) {
    out += "<tr><td>" + htmlStatus(false, "FAIL") + "</td><td>" + htmlCode(name) +
           "</td><td>(extra file not in manifest)</td><td></td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  out += proves(kManifestProves);
  return out + "</section>\n";
}

// The image artifacts that passed their check, as the capture showed them.
std::string figureSection(const verify::BundleResult& result) {
  // Without figures the whole section is dropped, heading included. The entries are dereferenced
  // below, so none may be null.
  if (result.Figures.empty()) return "";
  std::string out = "<section id=\"figures\">\n<h2>The captured images</h2>\n";
  for (const auto& figure : result.Figures) out += figureHtml(*figure, "en");
  return out + "</section>\n";
}

// The facts are shown for a failing token as well, including its timestamp, so they must be read
// together with the signature row and the result in the heading.
std::string tokenSection(const verify::TSRResult& r) {
  std::string out = "<section id=\"rfc3161\">\n<h2>The time-stamp token (RFC 3161, time): " + passWord(r.Pass) +
                    "</h2>\n<table class=\"facts\">\n";
  out += htmlFact("tsr file", htmlCode(r.TSRPath));
  out += htmlFact("bundle sha256", htmlDigest(r.BundleSHA256));
  out += htmlFact("token sha256", digestMatch(r.TokenSHA256, r.HashesMatch));
  out += htmlFact("signature", htmlStatus(r.SignatureValid, r.SignatureValid ? "valid" : "unverified"));
  out += htmlFact("timestamp", "<strong>" + htmlText(util::formatRFC3339Seconds(r.TimestampUTC)) +
                                   "</strong> (accuracy ±" + htmlText(util::formatDuration(r.Accuracy)) + ")");
  if (!r.TSAName.empty()) out += htmlFact("tsa", htmlCode(r.TSAName));
  if (!r.TSACertSubject.empty()) out += htmlFact("tsa certificate", htmlCode(r.TSACertSubject));
  if (r.PinnedTSAMatched) {
    out += htmlFact("pinned tsa", "chains to pinned " + htmlCode(r.PinnedTSAName));
  } else {
    // A missing match with the shipped roots is marked as a failure only if the user required one;
    // otherwise it is stated neutrally.
    out += htmlFact("pinned tsa", r.PinnedRequired ? htmlStatus(false, "no shipped root matched (REQUIRED)")
                                                   : std::string("no shipped root matched"));
  }
  // Absent when neither trusted lists nor a qualification were asked for. Every answer other than
  // Yes, NotChecked included, gets the failing status.
  if (r.Qualified) {
    const bool yes = r.Qualified->answer == verify::Qualification::Answer::Yes;
    out += htmlFact("qualified", htmlStatus(yes, htmlText(verify::qualificationText(*r.Qualified))));
  }
  // Appears only if the user named an anchor, so a chain that was never asked for is not reported
  // as failed.
  if (!r.TrustAnchorPath.empty()) {
    out += htmlFact("trust anchor", htmlCode(r.TrustAnchorPath) + " (chain " +
                                        (r.ChainVerified ? htmlStatus(true, "verified")
                                                         : htmlStatus(false, "FAILED") + ": " + htmlText(r.ChainError)) +
                                        ")");
  }
  if (r.ChainAtTokenTime) {
    out += htmlFact("chain time", htmlText(util::formatRFC3339Seconds(r.TimestampUTC)) + " (token time)");
  }
  out += "</table>\n" + errorList(r.Errors);
  out += proves(kTokenProves);
  return out + "</section>\n";
}

std::string proofSection(const verify::OTSResult& r) {
  std::string out = "<section id=\"ots\">\n<h2>The OpenTimestamps proof (time): " + passWord(r.Pass) +
                    "</h2>\n<table class=\"facts\">\n";
  out += htmlFact("ots file", htmlCode(r.OTSPath));
  out += htmlFact("bundle sha256", htmlDigest(r.BundleSHA256));
  out += htmlFact("ots digest", digestMatch(r.OTSFileSHA256, r.HashesMatch));
  out += htmlFact("status", htmlText(r.Status));
  // Attestations may be absent, which counts as zero. The dereference in the loop below relies on
  // the count > 0 test.
  const std::size_t count = r.Attestations ? r.Attestations->size() : 0;
  out += htmlFact("attestations", count == 0 ? std::string("(none)") : std::to_string(count));
  out += "</table>\n";
  if (count > 0) {
    out += "<table>\n<thead><tr><th>#</th><th>kind</th><th>anchor</th></tr></thead>\n<tbody>\n";
    std::size_t number = 0;
    for (const verify::Attestation& a : *r.Attestations) {
      // The increment comes first, so numbering starts at 1. The match with block.Attestation
      // below uses the same number: for the second attestation, number is 2 and only blocks with
      // Attestation 2 are listed.
      out += "<tr><td>" + std::to_string(++number) + "</td><td>" + htmlText(a.Kind) + "</td><td>";
      if (a.Kind == "bitcoin") {
        out += "block " + std::to_string(a.BlockHeight) + "<br>root " + htmlDigest(a.MerkleRoot);
        for (const verify::BTCChainBlock& block : r.BTCChain) {
          if (block.Attestation != number) continue;
          // The rule text is given for both outcomes, but the mining time only for a confirmed
          // block.
          out += "<br>" +
                 (block.Confirmed ? htmlStatus(true, "confirmed by proof of work") + ": mined " +
                                        htmlText(block.BlockTime) + ", " + htmlText(verify::chainRuleText(block))
                                  : htmlStatus(false, "not confirmed by proof of work") + ": " +
                                        htmlText(verify::chainRuleText(block))) +
                 "<br>block hash " + htmlDigest(block.BlockHash);
        }
      } else if (a.Kind == "pending") {
        out += "uri " + htmlCode(a.URI);
      } else {
        // Any kind other than bitcoin and pending ends up here, so an unfamiliar attestation still
        // gets its row.
        out += "tag " + htmlCode(a.UnknownTag);
      }
      out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  if (r.BTCHeadersProvided) {
    std::string heights;
    for (std::uint64_t height : r.BTCConfirmed) heights += (heights.empty() ? "" : ", ") + std::to_string(height);
    out += "<p>btc confirm: ";
    // Three outcomes: all clear, mixed, or nothing confirmed. Confirmed heights 100 and 200 with
    // one mismatch give "2 confirmed (100, 200), 1 MISMATCH". The last branch also covers
    // mismatches without a single confirmation.
    if (!r.BTCConfirmed.empty() && r.BTCMismatch.empty()) {
      out += htmlStatus(true, "confirmed") + " " + std::to_string(r.BTCConfirmed.size()) +
             " block(s) match supplied roots (" + heights + ") (independent Bitcoin confirmation)";
    } else if (!r.BTCConfirmed.empty()) {
      out += std::to_string(r.BTCConfirmed.size()) + " confirmed (" + heights + "), " +
             htmlStatus(false, std::to_string(r.BTCMismatch.size()) + " MISMATCH");
    } else {
      out += htmlStatus(false, "no supplied block matched the proof");
    }
    out += "</p>\n";
  }
  out += errorList(r.Errors);
  out += proves(kProofProves);
  return out + "</section>\n";
}

}  // namespace

// Puts the page together in a fixed order: banner, manifest, figures, token, proof, uncovered
// names and the closing note. The token and proof sections appear only if their result is present.
std::string formatVerifyHtml(const verify::BundleResult& bundle, const std::optional<verify::TSRResult>& tsr,
                             const std::optional<verify::OTSResult>& ots, const std::vector<std::string>& uncovered,
                             const util::HtmlFooter& footer) {
  // A check that did not run does not count against the verdict: a passing manifest with no token
  // and no proof gives PASS. The detail line below therefore says "not checked" for each absent
  // one.
  const bool pass = bundle.Pass && (!tsr || tsr->Pass) && (!ots || ots->Pass);
  std::string body = "<h1>Verification of an evidence bundle</h1>\n";
  body += std::string("<div class=\"banner ") + (pass ? "pass" : "fail") + "\">\n<p>Result: " +
          (pass ? "PASS — every check that ran passed." : "FAIL — a check failed; its section says which.") +
          "</p>\n<p class=\"detail\">manifest " + (bundle.Pass ? "PASS" : "FAIL");
  body += tsr ? std::string(" · rfc3161 ") + (tsr->Pass ? "PASS" : "FAIL") : std::string(" · rfc3161 not checked");
  body += ots ? std::string(" · ots ") + (ots->Pass ? "PASS" : "FAIL") : std::string(" · ots not checked");
  body += "</p>\n<p class=\"detail\">source " + htmlCode(bundle.Manifest.SourceURL) + " · captured (claimed) " +
          htmlCode(bundle.Manifest.CapturedAt) + "</p>\n</div>\n";
  body += manifestSection(bundle);
  body += figureSection(bundle);
  if (tsr) body += tokenSection(*tsr);
  if (ots) body += proofSection(*ots);
  // These names only add a warning; they leave the verdict in the banner as it is.
  if (!uncovered.empty()) {
    std::string names;
    for (const std::string& name : uncovered) names += (names.empty() ? "" : ", ") + htmlCode(name);
    body += "<section id=\"uncovered\">\n<p class=\"warn\">let op: " + names +
            " valt/vallen BUITEN de cryptografische verificatie.</p>\n<p>Ontleen feiten (URL, tijdstip, hashes) "
            "uitsluitend aan de uitvoer hierboven.</p>\n</section>\n";
  }
  body += "<p class=\"proves\">" + std::string(kClaimNote) + "</p>\n";
  return util::htmlDocument("en", "morra-verify: verification report", body, footer);
}

}  // namespace morra::verify
