// qnplay verify, key and audit: an export or a case checked against its signed manifest, the
// installation's signing key, and the catalogue's audit log.
#include "verify.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "messages.h"
#include "qncase.h"
#include "qnevidence.h"
#include "qnsign.h"

namespace qnplay {
namespace {

namespace cat = orvane::catalogue;
namespace fs = std::filesystem;

int usage()
{
    std::fprintf(stderr, qnplay::text("qnplay", "usage: qnplay verify EXPORT|CASE_FOLDER [--trust KEY.pem]... [--db FILE]\n"
                                                "       qnplay key [--key FILE.pem] [--public OUT.pem]\n"
                                                "       qnplay audit DB [--verify]\n"));
    return 2;
}

} // namespace

int verify(int argc, char** argv)
{
    std::vector<std::string> words, trusted;
    std::string db;
    for (int i = 2; i < argc; ++i) {
        std::string pem;
        if (!std::strcmp(argv[i], "--trust") && i + 1 < argc) {
            if (!qn::sign::readFile(argv[++i], pem)) {
                std::fprintf(stderr, qnplay::text("qnplay", "qnplay: cannot read %s\n"), argv[i]);
                return 2;
            }
            trusted.push_back(pem);
        } else if (!std::strcmp(argv[i], "--db") && i + 1 < argc) {
            db = argv[++i];
        } else {
            words.push_back(argv[i]);
        }
    }
    if (words.size() != 1)
        return usage();
    const std::string& what = words[0];
    std::error_code ec;
    std::vector<std::string> report;
    const bool folder = fs::is_directory(what, ec);
    std::string sha256;  // of the export, as its check read it
    const bool ok = folder ? qn::verifyCase(what, report, trusted) : qn::verifyExport(what.c_str(), report, trusted, &sha256);
    for (const std::string& line : report)
        std::printf("%s\n", line.c_str());
    std::printf("%s: %s\n", what.c_str(), ok ? "verified" : "DOES NOT AGREE with its manifest");
    // The check goes into the audit log of the catalogue named, or of the default one if any.
    const std::string log = db.empty() ? cat::defaultPath() : db;
    if (fs::exists(log, ec)) {
        try {
            cat::Catalogue catalogue(log);
            catalogue.audit().append("verify", fs::absolute(what).string() + (ok ? ": verified" : ": does not agree"),
                            folder ? "case.manifest.json=" + qn::sign::fileSha256(qn::caseManifestPath(what))
                                   : fs::path(what).filename().string() + "=" +
                                         (sha256.empty() ? qn::sign::fileSha256(what) : sha256));
        } catch (const std::exception& e) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: warning: the check is not in the audit log: %s\n"), e.what());
        }
    }
    return ok ? 0 : 1;
}

int keyCommand(int argc, char** argv, bool force)
{
    std::string path, publicOut;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--key") && i + 1 < argc)
            path = argv[++i];
        else if (!std::strcmp(argv[i], "--public") && i + 1 < argc)
            publicOut = argv[++i];
        else
            return usage();
    }
    qn::sign::Key key;
    std::string error;
    if (!qn::sign::signingKey(path, key, error)) {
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

int auditCommand(int argc, char** argv)
{
    std::string db;
    bool check = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--verify"))
            check = true;
        else if (db.empty())
            db = argv[i];
        else
            return usage();
    }
    std::error_code ec;
    if (db.empty() || (!cat::isUri(db) && !fs::is_regular_file(db, ec))) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no such catalogue: %s\n"), db.c_str());
        return db.empty() ? usage() : 1;
    }
    try {
        cat::Catalogue catalogue(db);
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
            std::printf("%lld\t%s\t%s@%s\t%s\t%s\t%s\n", static_cast<long long>(e.id), e.atUtc.c_str(), e.user.c_str(),
                        e.host.c_str(), e.action.c_str(), e.what.c_str(), hashes.c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
}

} // namespace qnplay
