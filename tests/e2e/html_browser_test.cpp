// The HTML reports in a real browser: headless Chromium, its network switched
// off, prints each document to PDF and pdftotext reads the PDF back. The
// samples show their verdict and key facts; hostile names and texts show
// literally, run no script and make no request (Chromium's net log and its
// verbose log are searched for the hostile host). The tests skip, saying so,
// only where the browser cannot start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/zip_writer.hpp"

namespace morra::testing {
namespace {

const std::string kExamples = std::string(MORRA_SOURCE_DIR) + "/examples/";
const std::string kHostileHost = "hostile.invalid";

std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The text without any white space: the PDF's line breaks fall where the
// layout puts them.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') out += c;
  }
  return out;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Printed {
  bool pdf = false;  // the browser made a PDF
  bool ok = false;   // and pdftotext read it
  std::string text;  // pdftotext's reading of the PDF
  std::string log;   // Chromium's verbose log and its net log
  int images = -1;   // the images the PDF holds (pdfimages -list); -1 when it could not be listed
};

// Prints the document at html (a file in dir) to PDF with a fresh profile and
// every route to the network closed.
Printed printToPdf(const ScratchDir& dir, const std::string& name, const std::string& document) {
  const std::filesystem::path html = dir.write(name + ".html", document);
  const std::filesystem::path pdf = dir.path() / (name + ".pdf");
  const std::filesystem::path profile = dir.path() / (name + "-profile");
  const std::filesystem::path log = dir.path() / (name + ".log");
  const std::filesystem::path netLog = dir.path() / (name + "-net.json");
  std::filesystem::create_directory(profile);
  const std::string command =
      "timeout 180 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking "
      "--disable-component-update --disable-sync --disable-default-apps --disable-extensions "
      "--user-data-dir=" + shellQuote(profile.string()) +
      " --proxy-server=127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND' --enable-logging=stderr --v=1"
      " --log-net-log=" + shellQuote(netLog.string()) + " --no-pdf-header-footer --print-to-pdf=" +
      shellQuote(pdf.string()) + " " + shellQuote("file://" + html.string()) + " >" + shellQuote(log.string()) +
      " 2>&1";
  Printed printed;
  const int status = std::system(command.c_str());
  printed.log = readFile(log) + readFile(netLog);
  if (status != 0 || !std::filesystem::exists(pdf)) return printed;
  printed.pdf = true;
  const std::filesystem::path text = dir.path() / (name + ".txt");
  if (std::system(("pdftotext -enc UTF-8 " + shellQuote(pdf.string()) + " " + shellQuote(text.string())).c_str()) != 0) {
    return printed;
  }
  printed.text = readFile(text);
  printed.ok = true;
  // pdfimages lists one line per image below its two header lines.
  const std::filesystem::path list = dir.path() / (name + "-images.txt");
  if (std::system(("pdfimages -list " + shellQuote(pdf.string()) + " >" + shellQuote(list.string())).c_str()) == 0) {
    const std::string lines = readFile(list);
    printed.images = static_cast<int>(std::count(lines.begin(), lines.end(), '\n')) - 2;
  }
  return printed;
}

class HtmlInBrowser : public ::testing::Test {
 protected:
  // Starts the browser once on a page that requests the hostile host: the
  // test skips when no PDF comes out, and the request must show in the logs,
  // else searching them proves nothing.
  static void SetUpTestSuite() {
    ScratchDir dir;
    Printed control = printToPdf(dir, "control",
                                 "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>c</title></head>"
                                 "<body><p>browser control</p><img alt=\"\" src=\"http://" +
                                     kHostileHost + "/control.png\"></body></html>");
    if (!control.pdf) {
      skipReason_ = "the browser cannot start (chromium --headless --print-to-pdf made no PDF); log:\n" +
                    control.log.substr(0, 2000);
      return;
    }
    if (!control.ok) {
      setupFailure_ = "pdftotext (poppler-utils) could not read the browser's PDF";
      return;
    }
    controlText_ = control.text;
    controlLogSeesRequest_ = control.log.find(kHostileHost) != std::string::npos;
  }

  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    ASSERT_EQ(setupFailure_, "");
    ASSERT_NE(controlText_.find("browser control"), std::string::npos) << controlText_;
    ASSERT_TRUE(controlLogSeesRequest_) << "Chromium's logs do not show a request the control page made";
  }

  static inline std::string skipReason_;
  static inline std::string setupFailure_;
  static inline std::string controlText_;
  static inline bool controlLogSeesRequest_ = false;
};

struct SampleCase {
  const char* label;
  std::vector<std::string> args;
  std::vector<std::string> shown;  // texts the printed report holds (white space aside)
  int images;                      // the captured images the PDF holds
};

TEST_F(HtmlInBrowser, SamplesPrintWithVerdictAndKeyFacts) {
  const std::string bundleSha = "ae48b82ddf7ac7a80fe26424b3740de627989dfe1e5935e8634195ff869b6bb9";
  // The screenshots of the first, second and third capture.
  const std::string shot1 = "be35f3fa54a10582f8130288643dc2687e69db06aba35181f3c69c1dff3d6861";
  const std::string shot2 = "b1cea71e1700e3e60c93c5b6c86fb20dfc331c19d38e1302accdbd6745f905d6";
  const std::string shot3 = "178d5d2f196bd2b5ab3548481fe4a08999d15b34f7b4c3723dbdbbc1ace3456b";
  const SampleCase cases[] = {
      {"verify",
       {"verify", "--html", "--tsr", kExamples + "sample-bundle.zip.tsr", "--tsa-root",
        kExamples + "demo-tsa-root.pem", "--ots", kExamples + "sample-bundle.zip.ots", "--btc-headers",
        kExamples + "sample-blocks.txt", kExamples + "sample-bundle.zip"},
       {"Result: PASS — every check that ran passed.", bundleSha, "2026-12-14T23:46:42Z", "Morra Demo TSA",
        "chain verified", "block 871234", "1 block(s) match supplied roots",
        "https://www.voorbeeld.example/bekendmakingen", "It proves nothing about time and nothing about who wrote it",
        "morra-verify 0.5.5", "screenshot.png · 368 bytes · SHA-256 " + shot1 + " — verified against the manifest"},
       1},
      {"dossier",
       {"verify-dossier", "--html", "--btc-headers", kExamples + "sample-blocks.txt", kExamples + "sample-dossier.zip"},
       {"DOSSIER: GEVERIFIEERD", "exhibit-1-bekendmaking.zip", "exhibit-2-wijziging.zip", bundleSha,
        "b0d44900ce537fa413bcf16e80c8b1d23c64d6af3c7803b812890864677edeed", "✓ SHA-256 komt overeen met index",
        "2026-11-08T10:00:00Z", "Oorspronkelijke bekendmaking",
        "screenshot.png · 368 bytes · SHA-256 " + shot1 + " — geverifieerd tegen het manifest",
        "screenshot.png · 368 bytes · SHA-256 " + shot2 + " — geverifieerd tegen het manifest"},
       2},
      {"timeline",
       {"timeline", "--html", "--btc-headers", kExamples + "sample-blocks.txt", kExamples + "capture-3.zip",
        kExamples + "capture-1.zip", kExamples + "capture-2.zip"},
       {"TIJDLIJN: GEVERIFIEERD", "3 bewijspakketten (3 geverifieerd, 0 NIET geverifieerd)",
        "2026-11-15T10:00:00Z (geclaimd)", "RFC-3161 2026-12-14 23:46:43 UTC", "OTS blok 871234 (bevestigd)",
        "−Bekendmaking: de markt verhuist naar het plein.", "+Bekendmaking: de markt verhuist naar de haven.",
        "+Bezwaar maken kan tot 15 december.",
        "screenshot.png · 379 bytes · SHA-256 " + shot3 + " — geverifieerd tegen het manifest"},
       3},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r = runMorra(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ScratchDir dir;
    Printed printed = printToPdf(dir, c.label, r.out);
    ASSERT_TRUE(printed.ok) << printed.log.substr(0, 2000);
    const std::string text = squeezed(printed.text);
    for (const std::string& fact : c.shown) EXPECT_NE(text.find(squeezed(fact)), std::string::npos) << fact;
    // The browser decoded every captured image and printed it.
    EXPECT_EQ(printed.images, c.images);
  }
}

// Texts that would be markup, a stylesheet's end, a running link or a
// reordered line if a report wrote them raw. A script that ran would write
// "PWNED" or "OWNED", which the texts themselves only hold split.
const std::string kScript = "<script>document.write('PW'+'NED')</script>";
const std::string kImage = "\"><img src=http://" + kHostileHost + "/i.png onerror=document.write('OW'+'NED')>";
const std::string kStyleEnd = "</style><link rel=stylesheet href=http://" + kHostileHost + "/s.css>";
// The same as member names, which hold no empty folder name ("//"): a
// browser reads "http:host/path" as "http://host/path" all the same.
const std::string kImageName = "\"><img src=http:" + kHostileHost + "/i.png onerror=document.write('OW'+'NED')>";
const std::string kStyleEndName = "</style><link rel=stylesheet href=http:" + kHostileHost + "/s.css>";
const std::string kLink = "<a href=\"javascript:document.write('PW'+'NED')\">klik</a>";
const std::string kBidi = "\xe2\x80\xae" "fdp.exe";  // U+202E RIGHT-TO-LEFT OVERRIDE
const std::string kUrl = "javascript:document.write('PW'+'NED')//" + kHostileHost + "/" + kBidi;

// A package whose proof names block height, and the --btc-block value that
// confirms it, so that the capture's time is proven and its text compared.
struct HostilePackage {
  std::string bytes;
  std::string confirm;
};

HostilePackage hostilePackage(const std::string& text, const std::string& capturedAt, std::uint64_t height) {
  const std::string bundle = buildBundle({{"text.txt", text}}, kUrl, capturedAt);
  return {buildZip(Files{{"bundle.zip", bundle}, {"bundle.zip.ots", ots::proofFor(bundle, ots::bitcoin(height))}}),
          "--btc-block=" + std::to_string(height) + ":" + sha256HexOf(bundle)};
}

TEST_F(HtmlInBrowser, HostileTextsShowLiterallyAndStayInert) {
  ScratchDir dir;
  const std::string bundle = buildZip(Files{{"manifest.json", manifestFor({}, kUrl)}, {kScript, ""},
                                            {kImageName, ""}, {kStyleEndName, ""}, {kLink, ""}});
  const HostilePackage first = hostilePackage("Welkom\n" + kScript + "\n", "2026-11-01T08:00:00Z", 871234);
  const HostilePackage second = hostilePackage(
      "Welkom\n" + kImage + "\n" + kStyleEnd + "\n" + kLink + "\n" + kBidi + "\n", "2026-11-02T08:00:00Z", 871235);
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> literals;
  } runs[] = {
      {"verify", {"verify", "--html", dir.write("hostile.zip", bundle)}, {kScript, kImageName, kStyleEndName, kLink}},
      {"timeline",
       {"timeline", "--html", first.confirm, second.confirm, dir.write("first.zip", first.bytes),
        dir.write("second.zip", second.bytes)},
       {kScript, kImage, kStyleEnd, kLink}},
  };
  const std::string shownBidi = "\\u202efdp.exe";
  for (const auto& run : runs) {
    SCOPED_TRACE(run.label);
    RunResult r = runMorra(run.args);
    ASSERT_TRUE(r.out.starts_with("<!DOCTYPE html>")) << r.err;
    Printed printed = printToPdf(dir, run.label, r.out);
    ASSERT_TRUE(printed.ok) << printed.log.substr(0, 2000);
    const std::string text = squeezed(printed.text);
    std::vector<std::string> literals = run.literals;
    literals.push_back(shownBidi);
    for (const std::string& literal : literals) {
      EXPECT_NE(text.find(squeezed(literal)), std::string::npos) << literal << "\nin:\n" << printed.text;
    }
    EXPECT_EQ(text.find("PWNED"), std::string::npos) << printed.text;
    EXPECT_EQ(text.find("OWNED"), std::string::npos) << printed.text;
    EXPECT_EQ(printed.text.find("\xe2\x80\xae"), std::string::npos);
    EXPECT_EQ(printed.log.find(kHostileHost), std::string::npos) << "a request to the hostile host";
  }
}

}  // namespace
}  // namespace morra::testing
