// A case: several channels' exports in one folder, with a report, under one signed manifest
// that lists every file of the folder by size and SHA-256.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qnevidence.h"

namespace qn {

struct CaseChannel {
    std::string channel;
    std::string file;  // its export, a name in the case's folder
    std::string recordedFrom, recordedTo;
};

struct CaseRecord {
    std::string tool = "qnplay case";
    std::string caseId, note;
    std::vector<CaseChannel> channels;
    LogHead auditLog;  // the audit log's head as the case is made
};

// The case's manifest in `dir`.
inline std::string caseManifestPath(const std::string& dir) { return dir + "/case.manifest.json"; }

// A file of the case's folder with its size and SHA-256 (hex), as its writer took them.
struct CaseFile {
    std::string name;
    std::int64_t size = 0;
    std::string sha256;
};

// Writes DIR/case.manifest.json and its signature (.sig, the 64 raw bytes of Ed25519), listing
// `files`, which must be every other file in `dir` at its size: their hashes are taken as given,
// not read again. Signed with the key of `keyPath` (empty: the installation's). `sha256`, when
// given, receives the manifest's own. False with `error`, also when the folder holds a file
// not listed or of another size than listed. The manifest and its signature join
// `transaction` when given.
bool writeCaseManifest(const std::string& dir, const CaseRecord& record, const std::vector<CaseFile>& files,
                       const std::string& keyPath, std::string& error, std::string* sha256 = nullptr,
                       FolderTransaction* transaction = nullptr);

// Checks a case folder: the case manifest's signature (the installation's key or one of
// `trusted`), every file it lists, that no file is missing or added, and each export (every
// file with a manifest beside it) against its own manifest. `report` gets one line per finding; true only when all agrees.
// `auditLog`, when given, receives the head of the audit log the case manifest names.
bool verifyCase(const std::string& dir, std::vector<std::string>& report, const std::vector<std::string>& trusted = {},
                LogHead* auditLog = nullptr);

} // namespace qn
