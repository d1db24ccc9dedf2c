// The audit log: appended under the catalogue's write lock, checked link by link.
#include "catalogue/Audit.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalogue/Time.h"
#include "qnsign.h"

#include <unistd.h>

namespace orvane::catalogue {
namespace {

namespace sign = qn::sign;

const std::string kNoEntry(64, '0');

std::string headText(std::int64_t entries, const std::string& hash)
{
    return "orvane audit log: " + std::to_string(entries) + " entries, the last " + hash;
}

std::string nowUtc()
{
    using namespace std::chrono;
    std::string t = formatTime(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    t[10] = 'T';
    return t + "Z";
}

// The last head of each catalogue's log this installation saw: "ENTRIES HASH NAME" lines in a
// file beside the key, which a catalogue's writer cannot reach.
struct Seen {
    std::int64_t entries = 0;
    std::string hash;
};

std::filesystem::path seenFile() { return std::filesystem::path(sign::defaultKeyPath()).parent_path() / "audit-heads"; }

std::vector<std::pair<std::string, Seen>> readSeen()
{
    std::vector<std::pair<std::string, Seen>> all;
    std::ifstream in(seenFile());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Seen s;
        std::string name;
        if (words >> s.entries >> s.hash && std::getline(words >> std::ws, name))
            all.emplace_back(name, s);
    }
    return all;
}

Seen seenOf(const std::string& name)
{
    for (const auto& [n, s] : readSeen())
        if (n == name)
            return s;
    return {};
}

// True when the log holds the head seen: the entry seen last where it was.
bool holds(Database& db, const Seen& seen)
{
    if (seen.entries == 0)
        return true;
    auto q = db.cached("SELECT hash FROM audit WHERE id = ?1");
    q->bind(1, seen.entries);
    return q->step() && q->text(0) == seen.hash;
}

} // namespace

AuditLog::AuditLog(Database& db, const std::string& target)
    : m_db(db),
      m_name(isUri(target) ? shownTarget(target) : std::filesystem::absolute(target).lexically_normal().string())
{
}

void AuditLog::saw(std::int64_t entries, const std::string& hash)
{
    namespace fs = std::filesystem;
    const Seen before = seenOf(m_name);
    if (entries == 0 || entries < before.entries || !holds(m_db, before))
        return;
    auto all = readSeen();
    std::erase_if(all, [&](const auto& s) { return s.first == m_name; });
    all.emplace_back(m_name, Seen{entries, hash});
    // Whole or not at all: written beside, then named.
    std::error_code ec;
    const fs::path file = seenFile(), part = file.string() + ".part" + std::to_string(::getpid());
    fs::create_directories(file.parent_path(), ec);
    {
        std::ofstream out(part, std::ios::trunc);
        for (const auto& [name, s] : all)
            out << s.entries << ' ' << s.hash << ' ' << name << '\n';
        if (!out.flush())
            return (void)fs::remove(part, ec);
    }
    fs::rename(part, file, ec);
}

std::string auditHash(const AuditEntry& e)
{
    // Each field with its length before it: no field can pass for the next.
    std::string text;
    for (const std::string* field : {&e.prev, &e.atUtc, &e.user, &e.host, &e.action, &e.what, &e.hashes})
        text += std::to_string(field->size()) + ":" + *field + "\n";
    return sign::sha256(std::to_string(e.id) + "\n" + text);
}

void AuditLog::append(const std::string& action, const std::string& what, const std::string& hashes)
{
    sign::Key key;
    std::string error;
    if (!sign::signingKey({}, key, error))
        throw std::runtime_error("the audit log cannot be signed: " + error);
    Transaction t(m_db);
    m_db.serialize("audit");  // each entry follows the last one
    AuditEntry e;
    e.prev = kNoEntry;
    {
        auto last = m_db.cached("SELECT id, hash FROM audit ORDER BY id DESC LIMIT 1");
        if (last->step()) {
            e.id = last->integer(0);
            e.prev = last->text(1);
        }
    }
    ++e.id;
    e.atUtc = nowUtc();
    e.user = sign::userName();
    e.host = sign::hostName();
    e.action = action;
    e.what = what;
    e.hashes = hashes;
    e.hash = auditHash(e);
    m_db.cached("INSERT INTO audit(id, at_utc, user_name, host, action, what, hashes, prev, hash)"
                " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        ->bind(1, e.id).bind(2, e.atUtc).bind(3, e.user).bind(4, e.host).bind(5, e.action).bind(6, e.what)
        .bind(7, e.hashes).bind(8, e.prev).bind(9, e.hash).run();
    m_db.cached("INSERT INTO audit_head(id, entries, hash, signature) VALUES(1, ?1, ?2, ?3)"
                " ON CONFLICT(id) DO UPDATE SET entries = ?1, hash = ?2, signature = ?3")
        ->bind(1, e.id).bind(2, e.hash).bind(3, sign::toHex(key.sign(headText(e.id, e.hash)))).run();
    t.commit();
    saw(e.id, e.hash);
}

std::vector<AuditEntry> AuditLog::entries()
{
    std::vector<AuditEntry> out;
    auto q = m_db.cached("SELECT id, at_utc, user_name, host, action, what, hashes, prev, hash FROM audit ORDER BY id");
    while (q->step())
        out.push_back({q->integer(0), q->text(1), q->text(2), q->text(3), q->text(4), q->text(5), q->text(6), q->text(7),
                       q->text(8)});
    return out;
}

bool AuditLog::verify(std::vector<std::string>& report)
{
    const std::vector<AuditEntry> log = entries();
    bool ok = true;
    std::string prev = kNoEntry;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const AuditEntry& e = log[i];
        const std::string n = "entry " + std::to_string(e.id);
        if (e.id != static_cast<std::int64_t>(i + 1))
            ok = false, report.push_back(n + ": out of turn (expected entry " + std::to_string(i + 1) + "): one was removed or slipped in");
        if (e.prev != prev)
            ok = false, report.push_back(n + ": does not carry the hash of the entry before it: an entry was removed, inserted or changed");
        if (auditHash(e) != e.hash)
            ok = false, report.push_back(n + ": changed since it was written");
        prev = e.hash;
    }
    std::int64_t entries = 0;
    std::string hash = kNoEntry, signature;
    {
        auto head = m_db.cached("SELECT entries, hash, signature FROM audit_head WHERE id = 1");
        if (head->step()) {
            entries = head->integer(0);
            hash = head->text(1);
            signature = sign::fromHex(head->text(2));
        }
    }
    if (entries != static_cast<std::int64_t>(log.size()) || hash != prev)
        ok = false, report.push_back("the log's last entry is not the one signed: " + std::to_string(entries) +
                                     " entries were signed, " + std::to_string(log.size()) + " are there");
    sign::Key key;
    std::string error;
    if (entries > 0 && !(key.loadPrivate(sign::defaultKeyPath(), false, error) && key.verify(headText(entries, hash), signature)))
        ok = false, report.push_back("the log's last entry is not signed by this installation's key");
    const Seen seen = seenOf(m_name);
    if (!holds(m_db, seen))
        ok = false, report.push_back("the log went back: this installation saw " + std::to_string(seen.entries) +
                                     " entries, the last " + seen.hash + ", and " + std::to_string(log.size()) +
                                     " are there that do not hold it: it was wiped, cut short or put back");
    if (ok)
        saw(entries, hash);
    report.push_back(std::to_string(log.size()) + (ok ? " entries, the chain whole" : " entries: DOES NOT AGREE"));
    return ok;
}

} // namespace orvane::catalogue
