// verify.html: a page that checks a case or exports in any browser, offline, with the
// browser's own Ed25519 and SHA-256 (report/verify.html, with the signer's key filled in).
// A convenience for receivers without openssl; the check with standard tools stays the proof.
#pragma once

#include <string>
#include <vector>

#include "report/Export.h"

namespace orvane::report {

inline constexpr const char* kVerifyPageName = "verify.html";

struct VerifyPage {
    // A case's folder: its manifest, which lists every file (the page too). Else exports: the
    // files named, each against the manifest beside it; the page itself is covered by nothing.
    bool isCase = false;
    std::vector<std::string> exports;  // names in the folder, for exports
    std::string publicKey;             // the signer's, in PEM: the page checks signatures by it
};

// The page's HTML: its script and style allowed by hash in its Content-Security-Policy, and
// nothing else (no network, no other scripts).
std::string verifyPageHtml(const VerifyPage& page);

// Writes the plan's exports and the page over them (masters and working copies, by the public
// half of the plan's key) in `dir` as one transaction: a page that cannot be written, or a kill
// anywhere before the end, leaves the folder as it was (the files replaced with plan.force get
// their old ones back; after a kill, once the next write into the folder has run), and `made`
// then holds no export. A channel that fails leaves the others, which the page covers. False
// with `error` when the page was not written (also when no export was); else false when a
// channel failed (made.errors says why).
bool makeExportsWithPage(const std::string& dir, const ExportPlan& plan, const ExportProgress& progress,
                         ExportMade& made, std::string& error);

} // namespace orvane::report
