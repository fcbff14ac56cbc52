#pragma once
// A dossier's report, in three forms over the same findings: Dutch text
// (report.cpp), JSON (report_json.cpp) and HTML (report_html.cpp); and the
// Dutch wording of the verdict that the text and HTML reports share.
#include <string>
#include <vector>

#include "dossier/verify.hpp"
#include "util/html.hpp"

namespace morra::verify {

// The verdict line of the report: "DOSSIER: NIET VOLLEDIG GEVERIFIEERD", or
// "DOSSIER: GEVERIFIEERD — ..." with how the index agrees.
std::string dossierVerdictLine(const DossierContents& contents, const DossierVerdict& verdict);
// The closing words under the verdict, as the text report breaks them into
// lines: they claim only what the run showed. With every exhibit verified,
// that each exhibit package is authentic, and that the index describes them
// consistently or how it does not; else only that the exhibits marked
// GEVERIFIEERD are authentic, how many are not, and, where an exhibit could
// not be read, that its index entry was not compared.
std::vector<std::string> dossierClosing(const DossierContents& contents, const DossierVerdict& verdict);
// When an exhibit has a row per index entry naming it, what the rows count:
// "N  (K pakket staat meer dan eens in de index: één rij per index-regel)";
// empty when every exhibit has one row.
std::string rowCountNote(const DossierVerdict& verdict);

// The Dutch report, every line ending in a line feed.
std::string formatDossierReport(const DossierContents& contents, const DossierVerdict& verdict);

// The same findings as one JSON document (report_json.cpp), ending in a line
// feed: keys in English, the evidence's texts as they are.
std::string formatDossierJson(const DossierContents& contents, const DossierVerdict& verdict);

// The same findings as one self-contained, inert HTML document in Dutch
// (report_html.cpp).
std::string formatDossierHtml(const DossierContents& contents, const DossierVerdict& verdict,
                              const util::HtmlFooter& footer);

}  // namespace morra::verify
