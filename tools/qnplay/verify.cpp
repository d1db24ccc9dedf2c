// qnplay verify, key and audit: an export or a case checked against its signed manifest, the
// installation's signing key, and the catalogue's audit log.
#include "verify.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "catalogue/Audit.h"
#include "catalogue/Catalogue.h"
#include "messages.h"
#include "qncase.h"
#include "qnevidence.h"
#include "qnsign.h"

namespace qnplay {
namespace {

namespace cat = orvane::catalogue;
namespace fs = std::filesystem;

// Goes to the stream the caller picks and gives back 2 whichever it is, the status verify and
// audit also return for a --trust value they cannot use. A check that ran and failed returns 1
// instead.
int usage(std::FILE* to)
{
    std::fprintf(to, qnplay::text("qnplay", "usage: qnplay verify EXPORT|CASE_FOLDER [--trust KEYS.pem|FINGERPRINT]... [--db DB]\n"
                                                "       qnplay key [--key FILE.pem] [--public OUT.pem]\n"
                                                "       qnplay audit DIR_OR_DB [--verify [--trust KEYS.pem|FINGERPRINT]...] [--db DB]\n"
                                                "  --trust: a file of PEM public keys, or a key's fingerprint (SHA-256 of its DER, as\n"
                                                "  qnplay key prints it); this installation's own key is always trusted. With it,\n"
                                                "  audit --verify fails on a signer of the log not trusted.\n"
                                                "  verify --db DB: also checks that DB's audit log holds the head the manifest names.\n"));
    return 2;
}

// The keys of --trust: each a fingerprint (64 hex digits) or a file of PEM public keys, as
// PEM text or a fingerprint. False, saying why, for one that is neither.
bool trustList(const std::vector<std::string>& given, std::vector<std::string>& trusted)
{
    // The form of the text decides first: 64 hex digits are a fingerprint even if a file has that
    // name, and anything else is a path. Results are appended in the order given, so fingerprints
    // and PEM texts end up mixed in one list.
    for (const std::string& t : given) {
        if (t.size() == 64 && t.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
            // Stored in lower case, so a fingerprint typed as AB12... and one typed as ab12...
            // give the same entry. The cast to unsigned char is needed because std::tolower is
            // undefined for negative char values.
            std::string lower = t;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            trusted.push_back(lower);
            continue;
        }
        std::string text;
        if (!qn::sign::readFile(t, text)) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: cannot read %s (--trust takes a file of PEM public keys or a fingerprint)\n"),
                         t.c_str());
            return false;
        }
        const std::string begin = "-----BEGIN PUBLIC KEY-----", end = "-----END PUBLIC KEY-----";
        std::size_t keys = 0;
        // One file may hold several keys. Each search starts one character past the last BEGIN
        // line found, and text between the blocks is skipped.
        for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
            const std::size_t to = text.find(end, at);
            qn::sign::Key key;
            // The slice runs from the BEGIN line through the END line, whose own line break it
            // leaves out, hence the added newline.
            if (to == std::string::npos || !key.loadPublic(text.substr(at, to + end.size() - at) + "\n"))
                break;
            trusted.push_back(key.publicPem());
            ++keys;
        }
        if (keys == 0) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s holds no Ed25519 public key in PEM\n"), t.c_str());
            return false;
        }
    }
    return true;
}

// Filled by the command-line parser through the bindings made in addCheckCommands, before verify
// runs.
struct VerifyArguments {
    std::string what, db;
    std::vector<std::string> trust;
};

// Returns 2 for an unusable --trust, 1 when something disagrees and 0 otherwise. The verdict is
// settled and printed before the check is logged, so the new log entry plays no part in the
// result.
int verify(const VerifyArguments& a)
{
    std::vector<std::string> trusted;
    if (!trustList(a.trust, trusted))
        return 2;
    const std::string& what = a.what;
    std::error_code ec;
    std::vector<std::string> report;
    // With the error code overload a path that cannot be examined gives false rather than an
    // exception, and is then handled as an export.
    const bool folder = fs::is_directory(what, ec);
    std::string sha256;  // of the export, as its check read it
    // The catalogue named, or the default one if any: the sources' clocks are read from it, its
    // log must still hold the head the manifest names (the default one's only when it is the
    // catalogue named), and the check goes into it.
    const std::string log = a.db.empty() ? cat::defaultPath() : a.db;
    std::unique_ptr<cat::Catalogue> catalogue;
    // A URI is not a path on disk, so it skips the existence test. From here on a null catalogue
    // means no log to compare with or write to, and the later steps test for it.
    if (cat::isUri(log) || fs::exists(log, ec)) {
        try {
            catalogue = std::make_unique<cat::Catalogue>(log);
        } catch (const std::exception& e) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: warning: the check is not in the audit log: %s\n"), e.what());
        }
    }
    qn::SourceClocks clocks;
    if (catalogue) {
        clocks.what = "the catalogue " + log;
        // Holds the catalogue by reference, so the catalogue must outlive the clocks; it is
        // declared before them for that reason. Only the export check is given the clocks.
        clocks.stored = [&](const std::string& path) -> std::optional<qn::FileIndex> {
            try {
                return catalogue->indexer().stored(path);
            } catch (const std::exception&) {
                return std::nullopt;  // read from the file instead
            }
        };
    }
    qn::LogHead head;    // of the audit log the manifest names
    // The case check takes neither the digest nor the clocks, so sha256 stays empty for a folder.
    bool ok = folder ? qn::verifyCase(what, report, trusted, &head)
                     : qn::verifyExport(what.c_str(), report, trusted, &sha256, &head, &clocks);
    if (catalogue) {
        cat::AuditLog& audit = catalogue->audit();
        // A negative count marks a manifest that names no head. That is reported only when --db
        // asked for the comparison, and it leaves the verdict alone.
        if (head.entries < 0) {
            if (!a.db.empty())
                report.push_back("audit log: the manifest names no head of its catalogue's log (made before manifests "
                                 "did): not checked");
        } else if (!a.db.empty() || head.catalogue == audit.name()) {
            // Without --db the comparison is made only if the manifest names this very log; a
            // manifest made under another catalogue would otherwise fail against an unrelated one.
            // The current head serves only the failure message: if the manifest names 120 entries,
            // a log of 90 is called cut short, and one of 150 lacking that entry is called
            // rewritten.
            const cat::AuditHead now = audit.head();
            if (audit.holds({head.entries, head.hash})) {
                report.push_back("audit log: " + audit.name() + " holds the head the manifest names (entry " +
                                 std::to_string(head.entries) + ")");
            } else {
                // Overrides a manifest check that passed, so the printed verdict, the logged one
                // and the exit status all turn negative.
                ok = false;
                report.push_back("audit log: DOES NOT HOLD the head the manifest names (" + std::to_string(head.entries) +
                                 " entries, the last " + head.hash + "): " + audit.name() + " has " +
                                 std::to_string(now.entries) +
                                 (now.entries < head.entries ? ", fewer: its log was wiped or cut short"
                                                             : " without that entry: its log was rolled back or rewritten"));
            }
        }
    }
    for (const std::string& line : report)
        std::printf("%s\n", line.c_str());
    std::printf("%s: %s\n", what.c_str(), ok ? "verified" : "DOES NOT AGREE with its manifest");
    if (catalogue) {
        try {
            // The path is made absolute so that the entry does not depend on the working
            // directory. A case is identified by the hash of its manifest, an export by its file
            // name and digest. The digest from the check is preferred, as it belongs to the bytes
            // that were checked; the file is hashed again only if the check left none. A failure
            // here gives a warning and does not change the exit status.
            catalogue->audit().append("verify", fs::absolute(what).string() + (ok ? ": verified" : ": does not agree"),
                                      folder ? "case.manifest.json=" + qn::sign::fileSha256(qn::caseManifestPath(what))
                                             : fs::path(what).filename().string() + "=" +
                                                   (sha256.empty() ? qn::sign::fileSha256(what) : sha256));
        } catch (const std::exception& e) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: warning: the check is not in the audit log: %s\n"), e.what());
        }
    }
    return ok ? 0 : 1;
}

struct KeyArguments {
    std::string path, publicOut;
    bool force = false;
};

// The fingerprint is printed last, so when the public key cannot be written standard output stays
// empty and the status is 1.
int key(const KeyArguments& a)
{
    const std::string& publicOut = a.publicOut;
    const bool force = a.force;
    qn::sign::Key key;
    std::string error;
    if (!qn::sign::signingKey(a.path, key, error)) {
        std::fprintf(stderr, "qnplay: %s\n", error.c_str());
        return 1;
    }
    if (!publicOut.empty()) {
        // Mode "wx" makes fopen itself fail on an existing file, so no other program can create
        // one between a test and the opening; "w" empties what is there.
        std::FILE* f = std::fopen(publicOut.c_str(), force ? "w" : "wx");
        const std::string pem = key.publicPem();
        const bool written = f && std::fwrite(pem.data(), 1, pem.size(), f) == pem.size();
        // The order matters: a null file must not reach fclose, and fclose must run even after a
        // short write. Its result counts too, since buffered data may fail to reach the disk only
        // then.
        if (!f || std::fclose(f) != 0 || !written) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: cannot write %s%s\n"), publicOut.c_str(),
                         f ? "" : " (when it exists, --force replaces it)");
            return 1;
        }
    }
    std::printf("%s\n", key.fingerprint().c_str());
    return 0;
}

// The source is filled by addCatalogueSource, the other two by options of the audit command.
struct AuditArguments {
    CatalogueSource source;
    bool check = false;
    std::vector<std::string> trust;
};

// Either checks the log or lists it, not both. The --trust values are read before the catalogue is
// opened, so a bad one ends the command with 2 even when only a listing was asked for.
int audit(const AuditArguments& a)
{
    std::vector<std::string> trusted;
    if (!trustList(a.trust, trusted))
        return 2;
    const CatalogueSource& source = a.source;
    try {
        const std::unique_ptr<cat::Catalogue> opened = openCatalogue(source, nullptr, SiteNeed::Any);
        if (!opened)
            return 1;
        cat::Catalogue& catalogue = *opened;
        if (a.check) {
            std::vector<std::string> report;
            const bool ok = catalogue.audit().verify(report, trusted);
            for (const std::string& line : report)
                std::printf("%s\n", line.c_str());
            return ok ? 0 : 1;
        }
        // One entry a line, its fields parted by tabs. Hashes may be separated by line breaks,
        // which would split the entry, so "a=1" and "b=2" on two lines come out as "a=1 b=2".
        for (const cat::AuditEntry& e : catalogue.audit().entries()) {
            std::string hashes = e.hashes;
            for (char& c : hashes)
                c = c == '\n' ? ' ' : c;
            std::printf("%lld\t%s\t%s@%s\t%s\t%s\t%s\n", static_cast<long long>(e.id), field(e.atUtc).c_str(),
                        field(e.user).c_str(), field(e.host).c_str(), field(e.action).c_str(), field(e.what).c_str(),
                        field(hashes).c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
}

} // namespace

// The parser writes into the argument structs after this function has returned. Each is therefore
// shared, and the copy of the pointer in the command's lambda keeps it alive; capturing by
// reference would leave it dangling.
void addCheckCommands(Commands& commands)
{
    auto v = std::make_shared<VerifyArguments>();
    CLI::App& verifying = commands.add("verify", [v] { return verify(*v); }, usage);
    verifying.add_option("EXPORT", v->what)->required();
    // One value for each --trust. A list option would otherwise go on taking words, and in "verify
    // --trust keys.pem case1" it would swallow case1, the thing to check.
    verifying.add_option("--trust", v->trust)->allow_extra_args(false);
    verifying.add_option("--db", v->db);
    auto k = std::make_shared<KeyArguments>();
    CLI::App& keying = commands.add("key", [k] { return key(*k); }, usage);
    keying.add_option("--key", k->path);
    keying.add_option("--public", k->publicOut);
    keying.add_flag("--force", k->force);
    auto a = std::make_shared<AuditArguments>();
    CLI::App& auditing = commands.add("audit", [a] { return audit(*a); }, usage);
    addCatalogueSource(auditing, a->source);
    auditing.add_flag("--verify", a->check);
    // Limited to one value as for verify, so that a catalogue written after it is not taken for a
    // key.
    auditing.add_option("--trust", a->trust)->allow_extra_args(false);
}

} // namespace qnplay
