// Opening the catalogue: its file or server, its schema brought up to date, its scope.
#include "catalogue/Catalogue.h"

#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "catalogue/Changes.h"

namespace fs = std::filesystem;

namespace orvane::catalogue {
namespace {

constexpr int kStartAttempts = 25;  // about 6 s of a catalogue opened by others at once

// The database file, its folder made; a URI as it is.
std::string databaseFile(const std::string& target)
{
    if (isUri(target))
        return {};
    const fs::path file = fs::weakly_canonical(fs::absolute(target));
    fs::create_directories(file.parent_path());
    return file.string();
}

} // namespace

std::string defaultPath()
{
    return (fs::path(qn::userDataFolder()) / "catalogue.sqlite").string();
}

Scope::Scope(const std::string& folder)
{
    if (folder.empty())
        return;
    // A folder on a share is kept as its files are, whatever this machine mounts.
    this->folder = onShare(folder) ? folder.substr(0, folder.find_last_not_of('/') + 1)
                                   : fs::weakly_canonical(fs::absolute(folder)).string();
    from = this->folder + "/";
    to = this->folder + "0";  // '0' follows '/'
}

Catalogue::Catalogue(const std::string& target)
    : m_path(databaseFile(target)), m_target(m_path.empty() ? target : m_path), m_db(m_target)
{
    // SQLite answers "busy" without waiting where waiting could deadlock: while another
    // program opening the same new catalogue recovers its journal. Such a start is tried
    // again, a little later.
    for (int attempt = 1;; ++attempt) {
        try {
            m_db.migrate(schemaFor(m_db.kind()));
            break;
        } catch (const DatabaseError& e) {
            if ((e.code & 0xff) != SQLITE_BUSY || attempt == kStartAttempts)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
        }
    }
}

void Catalogue::setScope(const std::string& folder)
{
    m_scope = Scope(folder);
    m_annotations.useSite(std::nullopt);
}

void Catalogue::setSite(const Site& site)
{
    setScope(site.folder);
    m_annotations.useSite(site);
}

void Catalogue::watch() { m_db.listen(kChangesTopic); }

std::vector<std::string> Catalogue::changes(std::chrono::milliseconds wait)
{
    std::vector<std::string> out;
    for (auto& [topic, payload] : m_db.notices(wait))
        if (topic == kChangesTopic)
            out.push_back(std::move(payload));
    return out;
}

} // namespace orvane::catalogue
