// The manifest of a case folder: every file in it by size and SHA-256, signed as an export's
// manifest is; its check finds a file changed, gone or added, and checks each export.
#include "qncase.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "manifest.h"
#include "media/output_file.h"
#include "qnevidence.h"
#include "media/wallclock.h"

namespace qn {
namespace {

namespace fs = std::filesystem;
using manifest::Json;

// Written into each case manifest and demanded again by verifyCase() through parseStrictly(), so
// both sides change together.
constexpr const char* kSchema = "orvane-case-manifest";  // docs/manifest.md
constexpr int kSchemaVersion = 2;

// The case's own manifest and signature, which it cannot list.
bool isManifest(const std::string& dir, const std::string& name)
{
    const std::string own = fs::path(caseManifestPath(dir)).filename().string();
    return name == own || name == own + ".sig";
}

// Names directly in the folder, subfolders included as names but not entered. Sorted because a
// directory is listed in no set order. A folder that cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (!isManifest(dir, e.path().filename().string()))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Compares the folder with `files` in both directions, then builds, signs and commits the
// manifest. The SHA-256 values are taken over from `files`; only the sizes are compared with the
// disk. False with `error` at the first disagreement, before any output is created.
bool writeCaseManifest(const std::string& dir, const CaseRecord& record, const std::vector<CaseFile>& files,
                       const std::string& keyPath, std::string& error, std::string* sha256,
                       FolderTransaction* transaction)
{
    sign::Key key;
    if (!sign::signingKey(keyPath, key, error))
        return false;
    // Points into `files`, which outlives it. Of two entries with one name the later counts, so
    // the size of the map is the number of distinct names.
    std::map<std::string, const CaseFile*> listed;
    for (const CaseFile& f : files)
        listed[f.name] = &f;
    const std::vector<std::string> names = filesIn(dir);
    Json entries = Json::array(), channels = Json::array();
    for (const std::string& name : names) {
        const auto f = listed.find(name);
        std::error_code ec;
        const fs::path path = fs::path(dir) / name;
        // A stray file stops the writing, since a manifest without it would fail its own check as
        // ADDED.
        if (f == listed.end())
            return (error = path.string() + " is in the case's folder but not among its files", false);
        // `ec` is looked at last because file_size() reports its failure there.
        if (!fs::is_regular_file(path, ec) || static_cast<std::int64_t>(fs::file_size(path, ec)) != f->second->size || ec)
            return (error = path.string() + " is not as it was written", false);
        entries.push_back(Json{{"name", name}, {"size", f->second->size}, {"sha256", f->second->sha256}});
    }
    // Each name on disk was found in the list by now, so equal counts mean equal sets: with 5
    // files listed and 4 on disk, one is gone.
    if (names.size() != listed.size())
        return (error = "a file of the case is missing from " + dir, false);
    for (const CaseChannel& c : record.channels)
        channels.push_back(Json{{"channel", c.channel}, {"export", c.file}, {"recorded_from", c.recordedFrom},
                                {"recorded_to", c.recordedTo}});
    using namespace std::chrono;
    Json m{{"schema", kSchema},
           {"schema_version", kSchemaVersion},
           {"tool", record.tool},
           {"version", ORVANE_VERSION},
           {"made_utc", wallclock::format(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count())}};
    // Comes before the dump below, so that what it puts into the manifest is covered by the
    // signature.
    manifest::stamp(m, key);
    m["case"] = Json{{"id", record.caseId}, {"note", record.note}};
    m["audit_log"] = manifest::logHeadJson(record.auditLog);
    m["channels"] = channels;
    m["files"] = entries;
    // The signature covers these exact bytes, final newline included; the same string is written
    // and hashed below, and must not be formatted anew.
    const std::string text = m.dump(1) + '\n', signature = key.sign(text);
    OutputFile json, sig;
    const std::string path = caseManifestPath(dir);
    if (!json.create(path, {}, error) || !sig.create(path + ".sig", {}, error))
        return false;
    // An Ed25519 signature has 64 bytes; sign() gives an empty string when the key cannot sign.
    if (signature.size() != 64)
        return (error = "the case manifest cannot be signed", false);
    if (!json.write(text.data(), text.size()))
        return (error = json.failure(), false);
    if (!sig.write(signature.data(), signature.size()))
        return (error = sig.failure(), false);
    if (!OutputFile::commitTogether({&json, &sig}, false, error, transaction))
        return false;
    // Set only once both files are committed. It is the digest of the manifest, not of its
    // signature.
    if (sha256)
        *sha256 = sign::sha256(text);
    return true;
}

// Checks the signature, then the files against the manifest, the folder against the list, the
// channels, and last each export by verifyExport(). Only a manifest that cannot be read as one
// ends it early; any other fault clears `ok` and adds a line, so that the report shows all of
// them.
bool verifyCase(const std::string& dir, std::vector<std::string>& report, const std::vector<std::string>& trusted,
                LogHead* auditLog)
{
    const std::string path = caseManifestPath(dir);
    try {
        Json m;
        std::string why;
        if (!manifest::parseStrictly(path, kSchema, kSchemaVersion, m, why))
            return (report.push_back("case: " + why), false);
        bool ok = manifest::checkSignature(path, manifest::signerOf(m), trusted, report);
        LogHead head;
        if (!manifest::logHead(m, head, why))
            ok = false, report.push_back("case: " + why);
        // Handed out whatever the signature check said; the return value tells whether it may be
        // relied on.
        if (auditLog)
            *auditLog = head;
        // The names the manifest accounts for, missing files and links included. The checks for
        // added files, channels and exports below all go by it.
        std::set<std::string> listed;
        for (const Json& f : m.at("files")) {
            const std::string name = f.at("name").get<std::string>();
            // Every file of a case is in its folder, itself and no link to elsewhere.
            std::error_code ec;
            // Tested before the name is joined to the folder, so that a path leading elsewhere is
            // never opened.
            if (!manifest::plainName(name) || name == fs::path(path).filename().string()) {
                ok = false, report.push_back(name + ": REFUSED, not a file of the case's folder");
                continue;
            }
            // Must come before is_regular_file(), which follows links and would accept the file at
            // the other end.
            if (fs::is_symlink(fs::path(dir) / name, ec)) {
                ok = false, report.push_back(name + ": REFUSED, a link to " + fs::read_symlink(fs::path(dir) / name, ec).string() +
                                             ", not a file of the case's folder");
                // Listed all the same, or the link would be reported a second time as ADDED.
                listed.insert(name);
                continue;
            }
            listed.insert(name);
            manifest::FileDigest d;
            // A file that is there but cannot be read counts as missing too. The digest is
            // computed from the disk and compared by size and SHA-256 with the entry.
            if (!fs::is_regular_file(fs::path(dir) / name, ec) || !manifest::digestFile((fs::path(dir) / name).string(), d))
                ok = false, report.push_back(name + ": MISSING");
            else if (d.size != f.at("size").get<std::int64_t>() || d.sha256 != f.at("sha256").get<std::string>())
                ok = false, report.push_back(name + ": CHANGED (SHA-256 " + d.sha256 + ", the manifest says " +
                                             f.at("sha256").get<std::string>() + ")");
            else
                report.push_back(name + ": agrees (" + d.sha256 + ")");
        }
        // The other direction: what lies in the folder without an entry, a subfolder included.
        for (const std::string& name : filesIn(dir))
            if (!listed.count(name))
                ok = false, report.push_back(name + ": ADDED, not in the case's manifest");
        // A channel must name a file that was checked above, or its export would stand in the
        // manifest with nothing vouching for its content.
        for (const Json& c : m.at("channels"))
            if (!listed.count(c.at("export").get<std::string>()))
                ok = false, report.push_back(c.at("export").get<std::string>() + ": the export of channel " +
                                             c.at("channel").get<std::string>() + " is not among the case's files");
        // Every export of the case (a working copy too) against its own manifest.
        for (const std::string& name : listed) {
            if (fs::is_symlink(fs::path(dir) / name))
                continue;
            // An export is known by its own manifest being listed beside it: `a.mkv` counts when
            // `a.mkv.manifest.json` is listed. Other files have only the digest check above.
            if (!listed.count(name + ".manifest.json"))
                continue;
            std::vector<std::string> lines;
            // An export that is gone fails here without further lines, as it was already reported
            // MISSING.
            const bool agrees = fs::exists(fs::path(dir) / name) &&
                                verifyExport((fs::path(dir) / name).c_str(), lines, trusted);
            for (const std::string& line : lines)
                report.push_back(name + ": " + line);
            ok = ok && agrees;
        }
        // Counts the names accounted for, so a missing file or a refused link is in the number.
        report.push_back(std::string("case ") + m.at("case").at("id").get<std::string>() + ": " +
                         std::to_string(listed.size()) + " files, " + std::to_string(m.at("channels").size()) +
                         " channels");
        return ok;
    } catch (const std::exception& e) {
        // at() and get() throw when a field is absent or of another type. The lines gathered until
        // then stay in the report.
        report.push_back(std::string("case: not a case manifest: ") + e.what());
        return false;
    }
}

} // namespace qn
