// The report of a case: who made it when, the channels and their ranges with a picture of
// each at its start, every file's SHA-256 and the signer's fingerprint, as a PDF.
#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace orvane::report {

struct ReportChannel {
    std::string channel, file, recordedFrom, recordedTo;
    QImage picture;  // its first picture; null when there is none
};

struct ReportFile {
    std::string name, sha256;
};

struct CaseReport {
    std::string caseId, note, user, host, madeUtc, program, fingerprint, zone;
    std::vector<ReportChannel> channels;
    std::vector<ReportFile> files;
};

// Writes the report to `path`; false with `error`.
bool writeCaseReport(const CaseReport& report, const std::string& path, std::string& error);

} // namespace orvane::report
