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

// Writes DIR/verify.html whole (under a temporary name first); false with `error`. An
// existing page is replaced only when `replace`.
bool writeVerifyPage(const std::string& dir, const VerifyPage& page, bool replace, std::string& error);

// The page in `dir` for what `made` holds of the plan's exports (masters and working copies),
// by the public half of the plan's key; replaces a page there. False with `error`, also when
// nothing was written.
bool writeExportsPage(const std::string& dir, const ExportPlan& plan, const ExportMade& made, std::string& error);

} // namespace orvane::report
