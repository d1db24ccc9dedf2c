// qnplay verify, key and audit: an export or a case checked against its signed manifest, the
// installation's signing key, and the catalogue's audit log.
#include "verify.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "catalogue/Catalogue.h"
#include "messages.h"
#include "qncase.h"
#include "qnevidence.h"
#include "qnsign.h"

namespace qnplay {
namespace {

namespace cat = orvane::catalogue;
namespace fs = std::filesystem;

int usage(std::FILE* to)
{
    std::fprintf(to, qnplay::text("qnplay", "usage: qnplay verify EXPORT|CASE_FOLDER [--trust KEY.pem]... [--db FILE]\n"
                                                "       qnplay key [--key FILE.pem] [--public OUT.pem]\n"
                                                "       qnplay audit DIR_OR_DB [--verify] [--db DB]\n"));
    return 2;
}

struct VerifyArguments {
    std::string what, db;
    std::vector<std::string> trust;
};

int verify(const VerifyArguments& a)
{
    std::vector<std::string> trusted;
    for (const std::string& path : a.trust) {
        std::string pem;
        if (!qn::sign::readFile(path, pem)) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: cannot read %s\n"), path.c_str());
            return 2;
        }
        trusted.push_back(pem);
    }
    const std::string& what = a.what;
    const std::string& db = a.db;
    std::error_code ec;
    std::vector<std::string> report;
    const bool folder = fs::is_directory(what, ec);
    std::string sha256;  // of the export, as its check read it
    // The catalogue named, or the default one if any: the sources' clocks are read from it,
    // and the check goes into its audit log.
    const std::string log = db.empty() ? cat::defaultPath() : db;
    std::unique_ptr<cat::Catalogue> catalogue;
    if (fs::exists(log, ec)) {
        try {
            catalogue = std::make_unique<cat::Catalogue>(log);
        } catch (const std::exception& e) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: warning: the catalogue cannot be read: %s\n"), e.what());
        }
    }
    qn::SourceClocks clocks;
    if (catalogue) {
        clocks.what = "the catalogue " + log;
        clocks.stored = [&](const std::string& path) -> std::optional<qn::FileIndex> {
            try {
                return catalogue->indexer().stored(path);
            } catch (const std::exception&) {
                return std::nullopt;  // read from the file instead
            }
        };
    }
    const bool ok = folder ? qn::verifyCase(what, report, trusted)
                           : qn::verifyExport(what.c_str(), report, trusted, &sha256, &clocks);
    for (const std::string& line : report)
        std::printf("%s\n", line.c_str());
    std::printf("%s: %s\n", what.c_str(), ok ? "verified" : "DOES NOT AGREE with its manifest");
    if (catalogue) {
        try {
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
        std::FILE* f = std::fopen(publicOut.c_str(), force ? "w" : "wx");
        const std::string pem = key.publicPem();
        const bool written = f && std::fwrite(pem.data(), 1, pem.size(), f) == pem.size();
        if (!f || std::fclose(f) != 0 || !written) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: cannot write %s%s\n"), publicOut.c_str(),
                         f ? "" : " (when it exists, --force replaces it)");
            return 1;
        }
    }
    std::printf("%s\n", key.fingerprint().c_str());
    return 0;
}

int audit(const CatalogueSource& source, bool check)
{
    try {
        const std::unique_ptr<cat::Catalogue> opened = openCatalogue(source, nullptr, SiteNeed::Any);
        if (!opened)
            return 1;
        cat::Catalogue& catalogue = *opened;
        if (check) {
            std::vector<std::string> report;
            const bool ok = catalogue.audit().verify(report);
            for (const std::string& line : report)
                std::printf("%s\n", line.c_str());
            return ok ? 0 : 1;
        }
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

void addCheckCommands(Commands& commands)
{
    auto v = std::make_shared<VerifyArguments>();
    CLI::App& verifying = commands.add("verify", [v] { return verify(*v); }, usage);
    verifying.add_option("EXPORT", v->what)->required();
    verifying.add_option("--trust", v->trust)->allow_extra_args(false);
    verifying.add_option("--db", v->db);
    auto k = std::make_shared<KeyArguments>();
    CLI::App& keying = commands.add("key", [k] { return key(*k); }, usage);
    keying.add_option("--key", k->path);
    keying.add_option("--public", k->publicOut);
    keying.add_flag("--force", k->force);
    auto a = std::make_shared<std::pair<CatalogueSource, bool>>();
    CLI::App& auditing = commands.add("audit", [a] { return audit(a->first, a->second); }, usage);
    addCatalogueSource(auditing, a->first);
    auditing.add_flag("--verify", a->second);
}

} // namespace qnplay
