// The report of a case, as a PDF: who made it when; the signer's fingerprint and public key;
// per channel its range, the zone and offset of its clock, its first and last picture's
// recorder times, its pictures and duration, its source recordings with their SHA-256, what
// was done to the video and a picture of its start; every file's SHA-256; how to check it all
// with standard tools.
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

// The channels' facts come from their exports' manifests in the case's folder.
struct CaseReport {
    std::string caseId, note, user, host, madeUtc, program, fingerprint, zone;
    std::vector<ReportChannel> channels;
    std::vector<ReportFile> files;
};

// The report as a PDF file's bytes, drawn from what `folder` holds; false with `error`.
bool caseReportPdf(const CaseReport& report, const std::string& folder, std::string& pdf, std::string& error);

} // namespace orvane::report
