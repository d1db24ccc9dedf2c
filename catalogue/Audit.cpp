// The audit log: appended under the catalogue's write lock, checked link by link.
#include "catalogue/Audit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "catalogue/Time.h"
#include "qnsign.h"

#include <unistd.h>

namespace orvane::catalogue {
namespace {

namespace sign = qn::sign;

// Stands in for the hash before the first entry: append() gets it from head() on an empty log, and
// verify() starts its chain from it, so both must use the same 64 zeros.
const std::string kNoEntry(64, '0');

std::string nowUtc()
{
    using namespace std::chrono;
    std::string t = formatTime(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    // Position 10 is the character between the date and the time, which the entry's format wants
    // as a T.
    t[10] = 'T';
    return t + "Z";
}

// The last head of each catalogue's log this installation saw: "ENTRIES HASH NAME" lines in a
// file beside the key, which a catalogue's writer cannot reach.
std::filesystem::path seenFile() { return std::filesystem::path(sign::defaultKeyPath()).parent_path() / "audit-heads"; }

// A missing file gives an empty list and a line that does not parse is skipped. The name is read
// last and to the end of the line, because a path may hold spaces.
std::vector<std::pair<std::string, AuditHead>> readSeen()
{
    std::vector<std::pair<std::string, AuditHead>> all;
    std::ifstream in(seenFile());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        AuditHead s;
        std::string name;
        if (words >> s.entries >> s.hash && std::getline(words >> std::ws, name))
            all.emplace_back(name, s);
    }
    return all;
}

// A catalogue not seen before gives 0 entries, which holds() accepts, so the first look at a log
// is not taken for one that went back.
AuditHead seenOf(const std::string& name)
{
    for (const auto& [n, s] : readSeen())
        if (n == name)
            return s;
    return {};
}

// A signer of the log and what it signed, in the order they first signed.
struct Signer {
    std::string fingerprint;
    std::int64_t entries = 0;
    std::string who;  // user@host of its last entry
};

} // namespace

// The name is the key into the record of heads seen, so one file must give one name from any
// working directory: in /data, `x/../cat.sqlite` and `cat.sqlite` both become `/data/cat.sqlite`.
// Symbolic links are not resolved here.
AuditLog::AuditLog(Database& db, const std::string& target)
    : m_db(db),
      m_name(isUri(target) ? shownTarget(target) : std::filesystem::absolute(target).lexically_normal().string())
{
}

void AuditLog::saw(std::int64_t entries, const std::string& hash)
{
    namespace fs = std::filesystem;
    const AuditHead before = seenOf(m_name);
    // The record only moves forward. With 12 entries seen, a log cut to 9 leaves it alone, and so
    // does one grown again to 15 whose entry 12 has another hash; otherwise the next verify()
    // would find nothing amiss.
    if (entries == 0 || entries < before.entries || !holds(before))
        return;
    auto all = readSeen();
    std::erase_if(all, [&](const auto& s) { return s.first == m_name; });
    all.emplace_back(m_name, AuditHead{entries, hash});
    // Whole or not at all: written beside, then named.
    std::error_code ec;
    // The process id keeps two processes from writing the same temporary file. It lies in the same
    // folder as the record, so that the rename can replace the old file in one step.
    const fs::path file = seenFile(), part = file.string() + ".part" + std::to_string(::getpid());
    fs::create_directories(file.parent_path(), ec);
    {
        std::ofstream out(part, std::ios::trunc);
        for (const auto& [name, s] : all)
            out << s.entries << ' ' << s.hash << ' ' << name << '\n';
        // On a failed write the old record stays as it was. Errors here are swallowed because
        // append() has already committed its entry by then.
        if (!out.flush())
            return (void)fs::remove(part, ec);
    }
    fs::rename(part, file, ec);
}

std::string auditHash(const AuditEntry& e)
{
    // Each field with its length before it: no field can pass for the next. The signer's
    // fingerprint is chained too, so that no entry can be given to another signer; entries from
    // before writers signed have none.
    std::string text;
    // With the lengths, "ab" and "c" give `2:ab`, `1:c`, while "a" and "bc" give `1:a`, `2:bc`.
    // The order and the spelling are fixed: a change to either would make every stored hash
    // disagree.
    for (const std::string* field : {&e.prev, &e.atUtc, &e.user, &e.host, &e.action, &e.what, &e.hashes})
        text += std::to_string(field->size()) + ":" + *field + "\n";
    // Left out altogether when empty, not written as a field of length 0, so that unsigned entries
    // still give the hash they were stored with.
    if (!e.signer.empty())
        text += std::to_string(e.signer.size()) + ":" + e.signer + "\n";
    return sign::sha256(std::to_string(e.id) + "\n" + text);
}

// Signing and checking both build their text here. The wording differs from the head's, so a
// signature of an entry cannot serve as one of a head; changing either text would invalidate the
// signatures already stored.
std::string auditEntryText(const std::string& hash) { return "orvane audit entry: " + hash; }

std::string auditHeadText(std::int64_t entries, const std::string& hash)
{
    return "orvane audit log: " + std::to_string(entries) + " entries, the last " + hash;
}

void AuditLog::append(const std::string& action, const std::string& what, const std::string& hashes)
{
    // The key comes before the transaction, so without one the call throws with nothing written.
    sign::Key key;
    std::string error;
    if (!sign::signingKey({}, key, error))
        throw std::runtime_error("the audit log cannot be signed: " + error);
    Transaction t(m_db);
    m_db.serialize("audit");  // each entry follows the last one
    AuditEntry e;
    // Read only after serialize(): two writers that read the same last entry would both take its
    // number plus one and carry the same previous hash. On an empty log this gives entry 1 after
    // the 64 zeros.
    const AuditHead last = head();
    e.id = last.entries + 1;
    e.prev = last.hash;
    e.atUtc = nowUtc();
    e.user = sign::userName();
    e.host = sign::hostName();
    e.action = action;
    e.what = what;
    e.hashes = hashes;
    e.signer = key.fingerprint();
    e.publicKey = key.publicPem();
    // The order matters: the hash covers the signer's fingerprint, so that is set first, and the
    // signature covers the hash.
    e.hash = auditHash(e);
    e.signature = sign::toHex(key.sign(auditEntryText(e.hash)));
    m_db.cached("INSERT INTO audit(id, at_utc, user_name, host, action, what, hashes, prev, hash, signer, public_key,"
                " signature) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
        ->bind(1, e.id).bind(2, e.atUtc).bind(3, e.user).bind(4, e.host).bind(5, e.action).bind(6, e.what)
        .bind(7, e.hashes).bind(8, e.prev).bind(9, e.hash).bind(10, e.signer).bind(11, e.publicKey)
        .bind(12, e.signature).run();
    // The table keeps a single row, replaced in the same transaction as the entry, so that the
    // signed count and hash match the log's end, as verify() demands.
    m_db.cached("INSERT INTO audit_head(id, entries, hash, signature, public_key) VALUES(1, ?1, ?2, ?3, ?4)"
                " ON CONFLICT(id) DO UPDATE SET entries = ?1, hash = ?2, signature = ?3, public_key = ?4")
        ->bind(1, e.id).bind(2, e.hash).bind(3, sign::toHex(key.sign(auditHeadText(e.id, e.hash)))).bind(4, e.publicKey)
        .run();
    t.commit();
    // Only after the commit: a head recorded for an entry that was then not written would make the
    // log look as if it went back.
    saw(e.id, e.hash);
}

std::vector<AuditEntry> AuditLog::entries()
{
    std::vector<AuditEntry> out;
    // The columns stand in the order of AuditEntry's fields, which are filled by position below; a
    // change to one needs the same change to the other.
    auto q = m_db.cached("SELECT id, at_utc, user_name, host, action, what, hashes, prev, hash, signer, public_key,"
                         " signature FROM audit ORDER BY id");
    while (q->step())
        out.push_back({q->integer(0), q->text(1), q->text(2), q->text(3), q->text(4), q->text(5), q->text(6), q->text(7),
                       q->text(8), q->text(9), q->text(10), q->text(11)});
    return out;
}

AuditHead AuditLog::head()
{
    auto last = m_db.cached("SELECT id, hash FROM audit ORDER BY id DESC LIMIT 1");
    return last->step() ? AuditHead{last->integer(0), last->text(1)} : AuditHead{0, kNoEntry};
}

bool AuditLog::holds(const AuditHead& head)
{
    // An empty head is held by any log. For others the entry of that number is compared, not the
    // last one, so a log that has grown since still holds it.
    if (head.entries == 0)
        return true;
    auto q = m_db.cached("SELECT hash FROM audit WHERE id = ?1");
    q->bind(1, head.entries);
    return q->step() && q->text(0) == head.hash;
}

bool AuditLog::verify(std::vector<std::string>& report, const std::vector<std::string>& trusted)
{
    namespace fs = std::filesystem;
    const std::vector<AuditEntry> log = entries();
    bool ok = true;
    // A failure is noted and the checks go on, so one run reports all it finds.
    auto fail = [&](const std::string& line) {
        ok = false;
        report.push_back(line);
    };
    // The trust list by fingerprint; its keys and the log's own may have signed the old head.
    std::set<std::string> trust;
    std::vector<std::string> keys;
    for (const std::string& t : trusted) {
        sign::Key k;
        // What loads as a public key is trusted by its fingerprint and kept to try on the old
        // head; anything else is taken as a fingerprint itself.
        if (k.loadPublic(t))
            trust.insert(k.fingerprint()), keys.push_back(t);
        else
            trust.insert(t);
    }
    sign::Key own;
    std::string error;
    if (fs::exists(sign::defaultKeyPath()) && own.loadPrivate(sign::defaultKeyPath(), false, error))
        keys.push_back(own.publicPem());
    const std::string ownFingerprint = own ? own.fingerprint() : std::string();

    AuditHead before;  // the head that covers the entries from before writers signed theirs
    std::string beforeSignature;
    {
        // Without this row `before` stays at 0 entries, and then any unsigned entry fails below.
        auto q = m_db.cached("SELECT entries, hash, signature FROM audit_unsigned WHERE id = 1");
        if (q->step())
            before = {q->integer(0), q->text(1)}, beforeSignature = sign::fromHex(q->text(2));
    }
    std::vector<Signer> signers;
    std::string prev = kNoEntry;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const AuditEntry& e = log[i];
        const std::string n = "entry " + std::to_string(e.id);
        // Numbers run from 1 without gaps: with 1, 2, 4 the third entry is 4 where 3 was expected.
        if (e.id != static_cast<std::int64_t>(i + 1))
            fail(n + ": out of turn (expected entry " + std::to_string(i + 1) + "): one was removed or slipped in");
        if (e.prev != prev)
            fail(n + ": does not carry the hash of the entry before it: an entry was removed, inserted or changed");
        if (auditHash(e) != e.hash)
            fail(n + ": changed since it was written");
        // The stored hash is carried on, not the recomputed one, so an entry whose text alone
        // changed is reported once and does not fail those after it.
        prev = e.hash;
        if (e.signer.empty()) {
            if (e.id > before.entries)
                fail(n + ": is not signed by its writer, and is not one of the entries from before writers signed theirs");
            continue;
        }
        sign::Key key;
        // The key must give the fingerprint that the hash covers; a signature that merely agrees
        // with the key beside it would not tie the entry to its signer.
        if (!key.loadPublic(e.publicKey) || key.fingerprint() != e.signer)
            fail(n + ": the public key it carries is not the key of its signer " + e.signer);
        else if (!key.verify(auditEntryText(e.hash), sign::fromHex(e.signature)))
            fail(n + ": its signature does not agree: it was forged, or the entry changed after " + e.signer + " signed it");
        auto s = std::find_if(signers.begin(), signers.end(), [&](const Signer& x) { return x.fingerprint == e.signer; });
        if (s == signers.end()) {
            signers.push_back({e.signer});
            s = signers.end() - 1;
            keys.push_back(e.publicKey);
        }
        ++s->entries;
        s->who = e.user + "@" + e.host;
    }

    auto trustedHere = [&](const std::string& fingerprint) {
        return fingerprint == ownFingerprint ? std::string(", this installation's key")
             : trust.count(fingerprint)      ? std::string(", trusted")
                                             : std::string();
    };
    // Without a trust list nobody is untrusted. With a list of A alone, A and this installation's
    // own key pass and any other signer fails.
    auto untrusted = [&](const std::string& fingerprint) {
        return !trust.empty() && fingerprint != ownFingerprint && !trust.count(fingerprint);
    };
    for (const Signer& s : signers) {
        report.push_back("signer " + s.fingerprint + ": " + std::to_string(s.entries) + " entries, the last by " + s.who +
                         trustedHere(s.fingerprint));
        if (untrusted(s.fingerprint))
            fail("signer " + s.fingerprint + " (" + s.who + ") is not in the trust list: its " +
                 std::to_string(s.entries) + " entries are not trusted");
    }
    // The entries from before: covered by the head as it stood then, whose signer's key the
    // catalogue did not keep.
    if (before.entries > 0) {
        const std::string what = std::to_string(before.entries) + " entries from before per-writer signing";
        // The size is tested first because it guards the index: for 40 old entries, the last of
        // them is `log[39]`.
        if (static_cast<std::int64_t>(log.size()) < before.entries || log[before.entries - 1].hash != before.hash) {
            fail(what + ": the log does not hold the old head that covers them (entry " + std::to_string(before.entries) +
                 ", " + before.hash + ")");
        } else {
            std::string by;
            // The head came without its key, so each known one is tried: the trust list's, this
            // installation's, then those of the log's signers. The first that verifies it is taken
            // as its signer.
            for (const std::string& pem : keys) {
                sign::Key k;
                if (by.empty() && k.loadPublic(pem) && k.verify(auditHeadText(before.entries, before.hash), beforeSignature))
                    by = k.fingerprint();
            }
            if (by.empty())
                fail(what + ": the old head that covers them is signed by no key known here: give --trust with the "
                            "public key of the installation that wrote the last of them");
            else if (untrusted(by))
                fail(what + ": covered by the old head, signed by " + by + ", which is not in the trust list");
            else
                report.push_back(what + ", covered by the old head, signed by " + by + trustedHere(by));
        }
    }
    // The head: signed by the writer of the last entry, or still the old one.
    AuditHead signedHead{0, kNoEntry};
    std::string signature, publicKey;
    {
        auto q = m_db.cached("SELECT entries, hash, signature, public_key FROM audit_head WHERE id = 1");
        if (q->step())
            signedHead = {q->integer(0), q->text(1)}, signature = sign::fromHex(q->text(2)), publicKey = q->text(3);
    }
    // Catches entries cut from the end, which leave a sound chain: 50 signed and 48 there does not
    // agree. `prev` is now the last entry's hash, or the zeros for an empty log, which passes
    // without a head row.
    if (signedHead.entries != static_cast<std::int64_t>(log.size()) || signedHead.hash != prev) {
        fail("the log's last entry is not the one signed: " + std::to_string(signedHead.entries) + " entries were signed, " +
             std::to_string(log.size()) + " are there");
    } else if (signedHead.entries > before.entries) {
        sign::Key key;
        if (!key.loadPublic(publicKey) || key.fingerprint() != log.back().signer ||
            !key.verify(auditHeadText(signedHead.entries, signedHead.hash), signature))
            fail("the log's head is not signed by the writer of its last entry");
    } else if (signedHead.entries > 0 && (signedHead.entries != before.entries || signature != beforeSignature)) {
        fail("the log's head is not the old head that covers the entries from before per-writer signing");
    }
    const AuditHead seen = seenOf(m_name);
    if (!holds(seen))
        fail("the log went back: this installation saw " + std::to_string(seen.entries) + " entries, the last " + seen.hash +
             ", and " + std::to_string(log.size()) + " are there that do not hold it: it was wiped, cut short or put back");
    // Only a log that passed every check moves the record of heads seen.
    if (ok)
        saw(signedHead.entries, signedHead.hash);
    report.push_back(std::to_string(log.size()) + (ok ? " entries, the chain whole" : " entries: DOES NOT AGREE"));
    return ok;
}

} // namespace orvane::catalogue
