// The catalogue shared by a team: the server's connection faults, first runs at once, change
// notices and writers at once, and the work queue with workers on several machines (here:
// processes), one of them killed in the middle of a file.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "CatalogueFixture.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Audit.h"
#include "catalogue/Queue.h"
#include "qnsign.h"

namespace cat = orvane::catalogue;
using orvane::testing::Backend;

namespace {

// Errors and the queue's counts from `qnplay status`, stderr with stdout.
Output status(const std::string& db) { return run(qnplay() + " status --db '" + db + "' 2>&1"); }

std::int64_t scalar(const std::string& db, const char* sql)
{
    cat::Database d(db);
    cat::Statement q = d.prepare(sql);
    return q.step() ? q.integer(0) : -1;
}

class Server : public CatalogueTest {
protected:
    void SetUp() override
    {
        if (orvane::testing::testServer().empty())
            GTEST_SKIP() << "no PostgreSQL server: run the tests through ctest";
    }
    std::string fresh() { return orvane::testing::freshDatabase(Backend::Postgres, s_tmp, ""); }
};

class Shared : public CatalogueTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Postgres && orvane::testing::testServer().empty())
            GTEST_SKIP() << "no PostgreSQL server: run the tests through ctest";
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_db = orvane::testing::freshDatabase(GetParam(), s_tmp, "shared_" + name.substr(0, name.find('/')));
    }
    std::string m_db;
};

INSTANTIATE_TEST_SUITE_P(Backends, Shared, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(orvane::testing::backendName(info.param)); });

TEST(SharedNames, rootsMapKeptPathsToEachMachinesMount)
{
    cat::Root root;
    EXPECT_FALSE(cat::parseRoot("share", root));
    EXPECT_FALSE(cat::parseRoot("=/mnt", root));
    EXPECT_FALSE(cat::parseRoot("a b=/mnt", root));
    ASSERT_TRUE(cat::parseRoot("cases=/mnt/cases/", root));
    EXPECT_EQ(root.path, "/mnt/cases");
    const cat::Roots here{{"cases", "/mnt/cases"}, {"deep", "/mnt/cases/2024"}};
    const cat::Roots there{{"cases", "/media/team"}, {"deep", "/srv/2024"}};
    const std::pair<const char*, const char*> cases[] = {
        {"/mnt/cases/a/ch01.264", "cases:/a/ch01.264"},
        {"/mnt/cases/2024/ch02.264", "deep:/ch02.264"},  // the longest root
        {"/mnt/casesx/ch01.264", "/mnt/casesx/ch01.264"},  // not under it
        {"/elsewhere/ch01.264", "/elsewhere/ch01.264"},
    };
    for (const auto& [local, stored] : cases) {
        EXPECT_EQ(cat::storedPath(local, here), stored) << local;
        EXPECT_EQ(cat::localPath(stored, here), local) << stored;
    }
    EXPECT_EQ(cat::localPath("cases:/a/ch01.264", there), "/media/team/a/ch01.264");
    EXPECT_EQ(cat::localPath("deep:/ch02.264", there), "/srv/2024/ch02.264");
    EXPECT_EQ(cat::localPath("other:/ch02.264", there), "");
    // A kept path never leads out of its root.
    for (const char* hostile : {"cases:/../../etc/passwd", "cases:/a/../../x.264", "cases:x.264", "cases:"})
        EXPECT_EQ(cat::localPath(hostile, there), "") << hostile;
}

// Each fault one line on stderr that names the server without the password and says what
// to do; nothing waits, and nothing is made in the working folder.
TEST_F(Server, faults_giveOneClearLine_withoutThePassword)
{
    const std::string host = orvane::testing::testServer();
    const std::string db = fresh();
    const std::size_t from = std::string("postgresql:///").size();
    const std::string name = db.substr(from, db.find('?') - from);
    const struct {
        std::string uri;
        const char* env;
        std::string says;
    } cases[] = {
        {"postgresql:///" + name + "?host=" + s_tmp + "/no-server", "", "check that the server runs"},
        {"postgresql://reviewer@/" + name + "?host=" + host, "", "asks for a password: put it in ~/.pgpass or PGPASSWORD"},
        {"postgresql://reviewer@/" + name + "?host=" + host, "PGPASSWORD=not-it ", "refused the login"},
        {"postgresql://reviewer:reviewer-secret@/" + name + "?host=" + host, "", "carries a password"},
        {"postgresql://reviewer@/" + name + "?host=" + host + "&password=reviewer-secret", "", "carries a password"},
        // However libpq reads a password (percent-encoded, its name too, a key=value string), it is never shown.
        {"postgresql://reviewer:reviewer%2Dsecret@/" + name + "?host=" + host, "", "carries a password"},
        {"postgresql://reviewer@/" + name + "?host=" + host + "&pass%77ord=reviewer%2dsecret", "", "carries a password"},
        {"postgresql://reviewer:reviewer%2Dsecret@/" + name + "?host=" + host + "&%70assword=x&nonsense=1", "", "not a PostgreSQL URI"},
        {"host=" + host + " dbname=" + name + " password=reviewer-secret", "", "no such catalogue"},
        {"postgresql:///no_such_db?host=" + host, "", "create it, or name another"},
        {"mysql://server/" + name, "", "give a file or a postgresql:// URI"},
    };
    const std::string work = s_tmp + "/faults";
    fs::create_directories(work);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const Output o = run("cd '" + work + "' && PGPASSFILE='" + s_tmp + "/no-pgpass' " + c.env + qnplay() + " status --db '" + c.uri + "' 2>&1");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("secret"), std::string::npos) << o.out;
        EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << o.out;
    }
    EXPECT_TRUE(fs::is_empty(work));
    // The right password, from the environment, is let in.
    const Output in = run("PGPASSFILE='" + s_tmp + "/no-pgpass' PGPASSWORD=reviewer-secret " + qnplay() + " status --db 'postgresql://reviewer@/" +
                          name + "?host=" + host + "' 2>&1");
    EXPECT_EQ(in.out.find("asks for a password"), std::string::npos) << in.out;
    EXPECT_EQ(in.out.find("refused the login"), std::string::npos) << in.out;
}

// The same folder indexed into a file and into the server answers alike; the server's
// catalogue holds the files, and no file of that name is made.
TEST_F(Server, qnplayAt_answersAlikeFromAFileAndFromTheServer)
{
    const std::string file = s_tmp + "/alike.sqlite", server = fresh();
    const std::string work = s_tmp + "/alike";
    fs::create_directories(work);
    for (const std::string& db : {file, server})
        ASSERT_EQ(run("cd '" + work + "' && " + qnplay() + " index '" + s_dir + "' --db '" + db + "' >/dev/null 2>&1").status, 0);
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_EQ(scalar(server, "SELECT COUNT(*) FROM files"), 6);
    EXPECT_EQ(scalar(server, "SELECT COUNT(*) FROM keyframes"), 50);
    for (const char* time : {"2024-05-01 09:00:00", "2024-05-01 09:00:12.350", "2024-05-01 09:00:25", "2024-05-01 09:00:39.5"}) {
        const Output a = run(qnplay() + " at '" + file + "' '" + time + "'");
        const Output b = run(qnplay() + " at '" + server + "' '" + time + "'");
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(b.status, 0);
        EXPECT_NE(a.out.find("ch01"), std::string::npos);
        EXPECT_EQ(a.out, b.out) << time;
    }
}

// Every table's columns, keys, indexes and constraints, as the backend describes them.
std::string schemaOf(const std::string& db)
{
    const char* sql = cat::isServerUri(db)
        ? "SELECT table_name || ' ' || column_name || ' ' || data_type || ' ' || COALESCE(collation_name, '') || ' '"
          " || is_nullable || ' ' || COALESCE(column_default, '') || ' ' || is_identity FROM information_schema.columns"
          " WHERE table_schema = 'public' UNION ALL SELECT indexdef FROM pg_indexes WHERE schemaname = 'public'"
          " UNION ALL SELECT conrelid::regclass || ' ' || pg_get_constraintdef(oid) FROM pg_constraint"
          " WHERE connamespace = 'public'::regnamespace ORDER BY 1"
        : "SELECT m.name || ' ' || c.cid || ' ' || c.name || ' ' || c.type || ' ' || c.\"notnull\" || ' '"
          " || COALESCE(c.dflt_value, '') || ' ' || c.pk FROM sqlite_master m, pragma_table_info(m.name) c"
          " WHERE m.type = 'table' UNION ALL SELECT m.name || ' ' || i.name || ' ' || i.\"unique\" || ' ' || i.origin"
          " || ' ' || (SELECT group_concat(name) FROM pragma_index_info(i.name)) FROM sqlite_master m,"
          " pragma_index_list(m.name) i WHERE m.type = 'table' UNION ALL SELECT m.name || ' ' || f.\"table\" || ' '"
          " || f.\"from\" || ' ' || f.\"to\" || ' ' || f.on_delete FROM sqlite_master m, pragma_foreign_key_list(m.name) f"
          " WHERE m.type = 'table' UNION ALL SELECT name || ' ' || (sql LIKE '%WITHOUT ROWID%') FROM sqlite_master"
          " WHERE type = 'table' ORDER BY 1";
    cat::Database d(db);
    cat::Statement q = d.prepare(sql);
    std::string out;
    while (q.step())
        out += q.text(0) + "\n";
    return out;
}

// A catalogue as the first version wrote it on each backend.
void writeVersion1(cat::Database& old, bool server)
{
    old.exec(server
        ? "CREATE TABLE files(id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, path TEXT COLLATE \"C\" NOT NULL"
          " UNIQUE, size BIGINT NOT NULL, mtime_ns BIGINT NOT NULL, channel TEXT COLLATE \"C\" NOT NULL, container TEXT"
          " COLLATE \"C\", codec TEXT COLLATE \"C\", width BIGINT, height BIGINT, fps DOUBLE PRECISION, seconds DOUBLE"
          " PRECISION, clock TEXT COLLATE \"C\", start_ms BIGINT, end_ms BIGINT, error TEXT COLLATE \"C\");"
          "CREATE INDEX files_by_time ON files(channel, start_ms);"
          "CREATE TABLE keyframes(file_id BIGINT NOT NULL REFERENCES files(id) ON DELETE CASCADE,"
          " seconds DOUBLE PRECISION NOT NULL, pos BIGINT NOT NULL, ms BIGINT NOT NULL, PRIMARY KEY(file_id, seconds));"
          "CREATE TABLE schema_version(version BIGINT NOT NULL); INSERT INTO schema_version VALUES(1);"
        : kVersion1Sqlite);
}

// A catalogue of the first version, with a file in it, is upgraded step by step to exactly
// the schema a new catalogue is given whole, and keeps its file.
TEST_P(Shared, aVersion1Catalogue_isUpgradedToTheSchemaANewOneIsGiven_keepingItsFile)
{
    const bool server = GetParam() == Backend::Postgres;
    {
        cat::Database old(m_db);
        writeVersion1(old, server);
        old.exec("INSERT INTO files(path, size, mtime_ns, channel, seconds, clock, start_ms, end_ms)"
                 " VALUES('/a/ch01_0900.264', 10, 20, 'ch01', 10, 'recorder', 1000, 11000);"
                 "INSERT INTO keyframes(file_id, seconds, pos, ms) SELECT id, 0, 0, 1000 FROM files");
    }
    const std::string fresh = orvane::testing::freshDatabase(GetParam(), s_tmp, "fresh_schema");
    {
        cat::Catalogue upgraded(m_db), made(fresh);
        EXPECT_EQ(upgraded.schemaVersion(), cat::kSchemaVersion);
        EXPECT_EQ(upgraded.footage().channels(), std::vector<std::string>{"ch01"});
        EXPECT_EQ(upgraded.footage().recordings().size(), 1u);
    }
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM keyframes"), 1);
    const std::string want = schemaOf(fresh);
    EXPECT_NE(want.find("work"), std::string::npos) << want;
    EXPECT_EQ(schemaOf(m_db), want);
}

// A catalogue as the last version before sites wrote it: the first, and each step after it.
void writeVersion7(const std::string& db, bool server)
{
    cat::Database old(db);
    writeVersion1(old, server);
    const cat::Schema& schema = server ? cat::postgresSchema() : cat::sqliteSchema();
    for (std::size_t i = 0; i + 1 < 7; ++i)
        old.exec(schema.upgrades[i]);
    old.exec(server ? "UPDATE schema_version SET version = 7" : "PRAGMA user_version=7");
}

// Each row of a catalogue made before sites goes to the site of the folder its files came
// from; what no file ties to one site goes to the one site, else to one named for it.
TEST_P(Shared, aCatalogueFromBeforeSites_givesEachRowToItsSite_losingNothing)
{
    const bool server = GetParam() == Backend::Postgres;
    const char* files = "INSERT INTO segments(file_id, channel, from_s, to_s, first_picture, pictures, start_ms, end_ms)"
                        " SELECT id, channel, 0, 10, 0, 250, start_ms, end_ms FROM files;";
    auto sql = [&](const std::string& db, const std::string& text) { cat::Database(db).exec(text.c_str()); };
    auto sitesOf = [](cat::Catalogue& c) {
        std::vector<std::string> out;
        for (const cat::Site& site : c.annotations().sites())
            out.push_back(site.name + "=" + site.folder);
        return out;
    };
    // Two recorders' exports, one with a folder per channel.
    writeVersion7(m_db, server);
    sql(m_db, std::string("INSERT INTO files(path, size, mtime_ns, channel, seconds, clock, start_ms, end_ms) VALUES"
                          "('/x/north/ch01/ch01_0900.264', 10, 20, 'ch01', 10, 'recorder', 1000, 11000),"
                          "('/x/north/ch02/CH2_0900.264', 10, 20, 'ch02', 10, 'recorder', 1000, 11000),"
                          "('/x/south/ch01_0900.264', 10, 20, 'ch01', 10, 'recorder', 5000, 15000);") + files +
                  "INSERT INTO channels(name, offset_ms, zone) VALUES('ch01', 1500, 'Europe/Berlin'), ('ch02', -20, NULL),"
                  " ('ch09', 7, NULL);"
                  "INSERT INTO bookmarks(at_ms, channel, note) VALUES(2000, 'ch02', 'north'), (3000, 'ch01', 'either'),"
                  " (4000, '', 'all');");
    {
        cat::Catalogue c(m_db);
        EXPECT_EQ(c.schemaVersion(), cat::kSchemaVersion);
        EXPECT_EQ(sitesOf(c), (std::vector<std::string>{"earlier catalogue=", "north=/x/north", "south=/x/south"}));
        EXPECT_EQ(c.footage().recordings().size(), 3u);
        EXPECT_FALSE(c.annotations().site());  // several: none is assumed
        c.setScope("/x/north");
        EXPECT_EQ(c.annotations().offset("ch01"), 1500);
        EXPECT_EQ(c.annotations().zone("ch01"), "Europe/Berlin");
        EXPECT_EQ(c.annotations().offset("ch02"), -20);
        ASSERT_EQ(c.annotations().bookmarks().size(), 1u);
        EXPECT_EQ(c.annotations().bookmarks()[0].note, "north");
        EXPECT_EQ(c.annotations().bookmarks()[0].atMs, 2000 - 20);
        EXPECT_EQ(c.footage().recordings("ch01", 0, 100000).at(0).startMs, 1000 + 1500);
        c.setScope("/x/south");
        EXPECT_EQ(c.annotations().offset("ch01"), 1500);
        EXPECT_EQ(c.annotations().offset("ch02"), 0);
        EXPECT_TRUE(c.annotations().bookmarks().empty());
        c.setScope("");
    }
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM bookmarks b JOIN sites s ON s.id = b.site WHERE s.name = 'earlier catalogue'"), 2);
    EXPECT_EQ(scalar(m_db, "SELECT offset_ms FROM channels c JOIN sites s ON s.id = c.site WHERE s.folder = '' AND c.name = 'ch09'"), 7);
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM files WHERE site IS NULL"), 0);
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM segments"), 3);

    // One export: everything is its.
    const std::string one = orvane::testing::freshDatabase(GetParam(), s_tmp, "one_site");
    writeVersion7(one, server);
    sql(one, std::string("INSERT INTO files(path, size, mtime_ns, channel, seconds, clock, start_ms, end_ms) VALUES"
                         "('/y/gate/ch01_0900.264', 10, 20, 'ch01', 10, 'recorder', 1000, 11000);") + files +
                 "INSERT INTO channels(name, offset_ms) VALUES('ch01', 1500), ('ch09', 7);"
                 "INSERT INTO bookmarks(at_ms, channel, note) VALUES(4000, '', 'all'), (3000, 'ch01', 'van');");
    cat::Catalogue c(one);
    EXPECT_EQ(sitesOf(c), std::vector<std::string>{"gate=/y/gate"});
    EXPECT_EQ(c.annotations().offset("ch01"), 1500);
    EXPECT_EQ(c.annotations().offset("ch09"), 7);
    EXPECT_EQ(c.annotations().bookmarks().size(), 2u);
}

// An installation of its own: its key and its record of heads seen in `home`, never the user's.
struct Installation {
    std::string home;
    // qnplay run as this installation, stderr with stdout.
    Output qnplay(const std::string& args) const
    {
        return run("XDG_DATA_HOME='" + home + "' " + ::qnplay() + " " + args + " 2>&1");
    }
    std::string fingerprint() const { return orvane::testing::output("XDG_DATA_HOME='" + home + "' " + ::qnplay() + " key"); }
    // Its public key in a file, as the others are given it.
    std::string publicKey() const
    {
        const std::string pem = home + "/public.pem";
        qnplay("key --force --public '" + pem + "'");
        return pem;
    }
};

Installation installation(const std::string& folder, const std::string& name)
{
    Installation i{folder + "/" + name};
    fs::create_directories(i.home);
    return i;
}

std::string shellWord(const std::string& db) { return "'" + db + "'"; }

// Two installations writing to one catalogue each check the other's entries with public keys
// only; a changed entry, a forged signature and a signer outside the trust list fail, saying so.
TEST_P(Shared, auditLog_ofTwoWriters_isCheckedByEachWithPublicKeysOnly)
{
    const std::string backend = orvane::testing::backendName(GetParam());
    const Installation a = installation(s_tmp, "a-" + backend), b = installation(s_tmp, "b-" + backend),
                       c = installation(s_tmp, "c-" + backend);
    {
        // One site, where the bookmarks go.
        cat::Catalogue made(m_db);
        fs::create_directories(s_tmp + "/site-" + backend);
        made.indexer().index(s_tmp + "/site-" + backend);
    }
    const std::string db = shellWord(m_db);
    auto mark = [&](const Installation& who, const std::string& note) {
        ASSERT_EQ(who.qnplay("bookmark " + db + " add \"2024-05-01 09:00:03\" --note '" + note + "'").status, 0);
    };
    mark(a, "a car");
    mark(b, "a van");
    mark(a, "a bike");
    const std::string fa = a.fingerprint(), fb = b.fingerprint();
    ASSERT_EQ(fa.size(), 64u);
    ASSERT_NE(fa, fb);
    for (const Installation* reader : {&a, &b}) {
        const Output o = reader->qnplay("audit " + db + " --verify");
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_NE(o.out.find("signer " + fa + ": 2 entries, the last by "), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("signer " + fb + ": 1 entries"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("3 entries, the chain whole"), std::string::npos) << o.out;
    }
    // Trusted by key file or by fingerprint; each installation's own key always is.
    EXPECT_EQ(a.qnplay("audit " + db + " --verify --trust '" + b.publicKey() + "'").status, 0);
    EXPECT_EQ(b.qnplay("audit " + db + " --verify --trust " + fa).status, 0);
    Output o = b.qnplay("audit " + db + " --verify --trust " + c.fingerprint());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("signer " + fa + " (" ), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("is not in the trust list"), std::string::npos) << o.out;
    mark(c, "a stranger");
    o = a.qnplay("audit " + db + " --verify --trust '" + b.publicKey() + "'");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_NE(o.out.find("signer " + c.fingerprint() + " ("), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("signer " + fb + " ("), std::string::npos) << o.out;
    EXPECT_EQ(a.qnplay("audit " + db + " --verify --trust '" + b.publicKey() + "' --trust '" + c.publicKey() + "'").status, 0);
    EXPECT_EQ(a.qnplay("audit " + db + " --verify --trust /nonexistent.pem").status, 2);

    // Each fault on entry 2 (b's), then put back.
    std::string what, signature, publicKey;
    {
        cat::Database d(m_db);
        cat::Statement q = d.prepare("SELECT what, signature, public_key FROM audit WHERE id = 2");
        ASSERT_TRUE(q.step());
        what = q.text(0), signature = q.text(1), publicKey = q.text(2);
    }
    const std::pair<std::string, std::string> faults[] = {
        {"UPDATE audit SET what = 'nothing' WHERE id = 2", "entry 2: changed since it was written"},
        {"UPDATE audit SET signature = (SELECT signature FROM audit WHERE id = 1) WHERE id = 2",
         "entry 2: its signature does not agree: it was forged"},
        {"UPDATE audit SET public_key = (SELECT public_key FROM audit WHERE id = 1) WHERE id = 2",
         "entry 2: the public key it carries is not the key of its signer " + fb},
    };
    for (const auto& [sql, reason] : faults) {
        SCOPED_TRACE(sql);
        cat::Database(m_db).exec(sql.c_str());
        for (const Installation* reader : {&a, &b}) {
            o = reader->qnplay("audit " + db + " --verify");
            EXPECT_EQ(o.status, 1) << o.out;
            EXPECT_NE(o.out.find(reason), std::string::npos) << o.out;
        }
        cat::Database d(m_db);
        cat::Statement put = d.prepare("UPDATE audit SET what = ?1, signature = ?2, public_key = ?3 WHERE id = 2");
        put.bind(1, what).bind(2, signature).bind(3, publicKey).run();
    }
    o = b.qnplay("audit " + db + " --verify");
    EXPECT_EQ(o.status, 0) << o.out;
    // A check goes into the log of the catalogue named, a server's too.
    const std::int64_t entries = scalar(m_db, "SELECT COUNT(*) FROM audit");
    EXPECT_EQ(a.qnplay("verify '" + s_tmp + "/none.mkv' --db " + db).status, 1);
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM audit"), entries + 1);
}

// A catalogue whose entries were written before writers signed theirs is upgraded: its
// entries verify as what they are, covered by the old head, and new entries are signed.
TEST_P(Shared, auditLogFromBeforeWritersSigned_verifiesAsCoveredByItsOldHead)
{
    const bool server = GetParam() == Backend::Postgres;
    const std::string backend = orvane::testing::backendName(GetParam());
    const Installation a = installation(s_tmp, "old-a-" + backend), b = installation(s_tmp, "old-b-" + backend);
    ASSERT_EQ(a.qnplay("key").status, 0);
    qn::sign::Key key;
    std::string error;
    ASSERT_TRUE(key.loadPrivate(a.home + "/orvane/signing-key.pem", false, error)) << error;
    {
        // Version 9, with two entries and the head as the last version wrote them.
        cat::Database old(m_db);
        writeVersion1(old, server);
        const cat::Schema& schema = server ? cat::postgresSchema() : cat::sqliteSchema();
        for (std::size_t i = 0; i + 1 < 9; ++i)
            old.exec(schema.upgrades[i]);
        old.exec(server ? "UPDATE schema_version SET version = 9" : "PRAGMA user_version=9");
        old.exec("INSERT INTO sites(folder, name) VALUES('/x/north', 'north')");
        cat::AuditEntry e;
        e.prev = std::string(64, '0');
        for (const char* what : {"ch01 2024-05-01 09:00:03.000: a car", "ch01 into /tmp/x.mkv"}) {
            ++e.id;
            e.atUtc = "2024-05-01T10:00:00.000Z", e.user = "ann", e.host = "desk", e.action = "bookmark", e.what = what;
            e.hash = cat::auditHash(e);
            cat::Statement q = old.prepare("INSERT INTO audit(id, at_utc, user_name, host, action, what, hashes, prev, hash)"
                                           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, '', ?7, ?8)");
            q.bind(1, e.id).bind(2, e.atUtc).bind(3, e.user).bind(4, e.host).bind(5, e.action).bind(6, e.what)
                .bind(7, e.prev).bind(8, e.hash).run();
            e.prev = e.hash;
        }
        cat::Statement head = old.prepare("INSERT INTO audit_head(id, entries, hash, signature) VALUES(1, 2, ?1, ?2)");
        head.bind(1, e.hash).bind(2, qn::sign::toHex(key.sign(cat::auditHeadText(2, e.hash)))).run();
    }
    const std::string db = shellWord(m_db);
    Output o = a.qnplay("audit " + db + " --verify");
    EXPECT_EQ(o.status, 0) << o.out;
    const std::string covered = "2 entries from before per-writer signing, covered by the old head, signed by " +
                                a.fingerprint();
    EXPECT_NE(o.out.find(covered), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("signer "), std::string::npos) << o.out;  // none of them counts as signed
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM audit WHERE signer <> ''"), 0);
    // A writer that does not hold the old head's key cannot vouch for it; given it, it does.
    ASSERT_EQ(b.qnplay("bookmark " + db + " add \"2024-05-01 09:00:04\" --note 'a van'").status, 0);
    o = b.qnplay("audit " + db + " --verify");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_NE(o.out.find("the old head that covers them is signed by no key known here"), std::string::npos) << o.out;
    o = b.qnplay("audit " + db + " --verify --trust '" + a.publicKey() + "'");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find(covered), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("signer " + b.fingerprint() + ": 1 entries"), std::string::npos) << o.out;
    o = a.qnplay("audit " + db + " --verify");
    EXPECT_EQ(o.status, 0) << o.out;
    // An old entry changed is caught by the chain, whatever signs after it.
    cat::Database(m_db).exec("UPDATE audit SET what = 'nothing' WHERE id = 1");
    o = a.qnplay("audit " + db + " --verify");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_NE(o.out.find("entry 1: changed since it was written"), std::string::npos) << o.out;
}

// Two recorders' exports with a ch01 each in one catalogue: what is given to one's ch01 stays
// with it, through the catalogue and through qnplay.
TEST_P(Shared, twoSitesWithAChannelOfOneName_keepTheirOffsetsZonesAndBookmarksApart)
{
    const std::string north = s_tmp + "/sites/north", south = s_tmp + "/sites/south";
    for (const std::string& d : {north, south}) {
        fs::create_directories(d);
        fs::copy_file(s_dir + "/ch01/ch01_0900.264", d + "/ch01_0900.264", fs::copy_options::skip_existing);
    }
    const std::int64_t nine = at("2024-05-01 09:00:00");
    {
        cat::Catalogue c(m_db);
        c.indexer().index(north);
        c.indexer().index(south);
        EXPECT_FALSE(c.annotations().site());
        EXPECT_THROW(c.annotations().setOffset("ch01", 1), std::runtime_error);
        c.setScope(north);
        ASSERT_EQ(c.annotations().site()->name, "north");
        c.annotations().setOffset("ch01", 1500);
        c.annotations().setZone("ch01", "Europe/Berlin");
        c.annotations().addBookmark({0, nine + 5000, "ch01", "a car stops"});
        EXPECT_EQ(c.footage().recordings().at(0).startMs, nine + 1500);
        c.setScope(south);
        EXPECT_EQ(c.annotations().offset("ch01"), 0);
        EXPECT_EQ(c.annotations().zone("ch01"), "");
        EXPECT_TRUE(c.annotations().bookmarks().empty());
        EXPECT_EQ(c.footage().recordings().at(0).startMs, nine);
        // The whole catalogue: each file shifted by its own site's offset.
        c.setScope("");
        std::vector<std::int64_t> starts;
        for (const cat::Recording& r : c.footage().recordings())
            starts.push_back(*r.startMs);
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, (std::vector<std::int64_t>{nine, nine + 1500}));
        const std::vector<cat::AuditEntry> audit = c.audit().entries();
        ASSERT_FALSE(audit.empty());
        EXPECT_EQ(audit.back().what.rfind("north ", 0), 0u) << audit.back().what;
    }
    // qnplay takes the site from the folder, or by name from a catalogue.
    const std::string db = " --db '" + m_db + "'";
    EXPECT_EQ(run(qnplay() + " zone '" + south + "' ch01 Europe/Lisbon" + db).out, "ch01\tEurope/Lisbon\n");
    EXPECT_EQ(run(qnplay() + " zone '" + north + "' ch01" + db).out, "ch01\tEurope/Berlin\n");
    EXPECT_EQ(run(qnplay() + " zone '" + m_db + "' ch01 --site south").out, "ch01\tEurope/Lisbon\n");
    ASSERT_EQ(run(qnplay() + " bookmark '" + south + "' add '2024-05-01 09:00:07' --channel ch01 --note 'a bike'" + db).status, 0);
    const std::string northMarks = run(qnplay() + " bookmark '" + m_db + "' list --site north").out;
    EXPECT_NE(northMarks.find("a car stops"), std::string::npos) << northMarks;
    EXPECT_EQ(northMarks.find("a bike"), std::string::npos) << northMarks;
    const Output southMarks = run(qnplay() + " bookmark '" + m_db + "' list --site south");
    EXPECT_NE(southMarks.out.find("a bike"), std::string::npos);
    EXPECT_EQ(southMarks.out.find("a car stops"), std::string::npos);
    const Output unknown = run(qnplay() + " bookmark '" + m_db + "' list --site east 2>&1");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("north (" + north + "), south (" + south + ")"), std::string::npos) << unknown.out;

    // A channel's time line is one site's: where both lie in scope, their ch01s are not taken
    // for one (at no offset); qnplay asks which, and answers each by its own offset.
    {
        cat::Catalogue c(m_db);
        EXPECT_FALSE(c.footage().at("ch01", nine + 3000));
        EXPECT_TRUE(c.footage().spans("ch01", nine, nine + 60000).empty());
        EXPECT_FALSE(c.footage().next("ch01", nine - 1000));
    }
    for (const std::string& where : {m_db, s_tmp + "/sites"}) {
        const Output o = run(qnplay() + " at '" + where + "' '2024-05-01 09:00:03'" + db + " 2>&1");
        EXPECT_EQ(o.status, 1) << o.out;
        EXPECT_NE(o.out.find("--site NAME: north (" + north + "), south (" + south + ")"), std::string::npos) << o.out;
    }
    EXPECT_EQ(run(qnplay() + " at '" + m_db + "' '2024-05-01 09:00:03' --site north").out,
              "ch01\t" + north + "/ch01_0900.264\t1.500\n");
    EXPECT_EQ(run(qnplay() + " at '" + m_db + "' '2024-05-01 09:00:03' --site south").out,
              "ch01\t" + south + "/ch01_0900.264\t3.000\n");
}

// A site's name is listed and changed, audited; a name another site has is refused.
TEST_P(Shared, aSitesName_isListedAndChanged_andNoTwoShareOne)
{
    const std::string gate = s_tmp + "/named/gate", yard = s_tmp + "/named/yard";
    fs::create_directories(gate);
    fs::create_directories(yard + "/ch02");
    fs::copy_file(s_dir + "/ch01/ch01_0900.264", gate + "/ch01_0900.264", fs::copy_options::skip_existing);
    fs::copy_file(s_dir + "/ch01/ch01_0910.264", yard + "/ch02/ch02_0910.264", fs::copy_options::skip_existing);
    const std::string db = " --db '" + m_db + "'";
    // A channel's own folder (ch02/) is a part of its recorder's export: the site is the export.
    ASSERT_EQ(run(qnplay() + " index '" + yard + "/ch02'" + db).status, 0);
    ASSERT_EQ(run(qnplay() + " index '" + gate + "'" + db).status, 0);
    const std::string site = qnplay() + " site '" + m_db + "' ";
    EXPECT_EQ(run(site + "list").out, "gate\t" + gate + "\t1\tch01\nyard\t" + yard + "\t1\tch02\n");

    const std::pair<std::string, const char*> refused[] = {
        {"rename gate yard", "another site is named yard"},
        {"rename east west", "no site named east"},
        {"rename gate ''", "may not be empty"},
    };
    for (const auto& [words, says] : refused) {
        const Output o = run(site + words + " 2>&1");
        EXPECT_EQ(o.status, 1) << words;
        EXPECT_NE(o.out.find(says), std::string::npos) << o.out;
    }
    ASSERT_EQ(run(site + "rename gate 'north gate'").status, 0);
    EXPECT_EQ(run(site + "list").out, "north gate\t" + gate + "\t1\tch01\nyard\t" + yard + "\t1\tch02\n");
    EXPECT_EQ(run(qnplay() + " zone '" + m_db + "' ch01 Etc/UTC --site 'north gate'").status, 0);
    cat::Catalogue c(m_db);
    const std::vector<cat::AuditEntry> audit = c.audit().entries();
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[0].action, "site");
    EXPECT_EQ(audit[0].what, "gate renamed north gate (" + gate + ")");
    EXPECT_EQ(audit[1].what, "north gate ch01: Etc/UTC");
    // Two of one name (as a catalogue from before names were kept apart may hold): --site
    // guesses neither.
    cat::Database(m_db).exec("UPDATE sites SET name = 'yard'");
    const Output twice = run(qnplay() + " zone '" + m_db + "' ch01 --site yard 2>&1");
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.out.find("several sites are named yard: yard (" + gate + "), yard (" + yard + ")"), std::string::npos) << twice.out;
}

// Files queued under a share's name belong to one site, kept as the share's folder: machines
// that mount the share elsewhere agree on it, and the site's channel is found by it.
TEST_P(Shared, queuedFiles_belongToTheSiteOfTheSharesFolder_whateverItsMount)
{
    const std::string a = s_tmp + "/mount-a-" + orvane::testing::backendName(GetParam());
    const std::string b = s_tmp + "/mount-b-" + orvane::testing::backendName(GetParam());
    for (const std::string& m : {a, b}) {
        fs::remove_all(m);
        fs::create_directories(m + "/dvr");
        fs::copy(s_dir + "/ch01", m + "/dvr/ch01", fs::copy_options::recursive);
    }
    {
        cat::Catalogue c(m_db);
        c.queue().enqueue(a + "/dvr", {{"share", fs::weakly_canonical(a).string()}}, false);
        c.queue().enqueue(b + "/dvr/ch01", {{"share", fs::weakly_canonical(b).string()}}, false);
        std::vector<std::string> sites;
        for (const cat::Site& s : c.annotations().sites())
            sites.push_back(s.name + "=" + s.folder);
        EXPECT_EQ(sites, std::vector<std::string>{"dvr=share:/dvr"});
    }
    cat::WorkerOptions options;
    options.untilEmpty = true;
    options.roots = {{"share", b}};
    ASSERT_EQ(cat::runWorker(m_db, options).done, 3);
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM files f JOIN sites s ON s.id = f.site WHERE s.folder = 'share:/dvr'"), 4);
    ASSERT_EQ(run(qnplay() + " zone '" + m_db + "' ch01 Europe/Berlin --site dvr").status, 0);
    cat::Catalogue c(m_db);
    c.setScope("share:/dvr/");
    EXPECT_EQ(c.annotations().zone("ch01"), "Europe/Berlin");
    const auto hit = c.footage().at("ch01", at("2024-05-01 09:00:12.350"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->path, "share:/dvr/ch01/ch01_0910.264");
}

TEST_P(Shared, firstRunsAtOnce_makeTheSchemaOnce)
{
    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < 6; ++i)
        runs.push_back(std::async(std::launch::async, [&] {
            try {
                cat::Catalogue c(m_db);
                return std::to_string(c.schemaVersion());
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        }));
    for (auto& r : runs)
        EXPECT_EQ(r.get(), std::to_string(cat::kSchemaVersion));
}

// One reviewer's change reaches another's open catalogue as a notice, and two writing at
// once both keep everything they wrote, in the audit log too.
TEST_P(Shared, changes_reachOtherConnections_andWritersAtOnceKeepAll)
{
    cat::Catalogue reader(m_db), writer(m_db);
    fs::create_directories(s_tmp + "/site");
    writer.indexer().index(s_tmp + "/site");
    reader.watch();
    EXPECT_TRUE(reader.changes(std::chrono::milliseconds(0)).empty());
    writer.annotations().setOffset("ch01", 1500);
    const std::vector<std::string> seen = reader.changes(std::chrono::seconds(10));
    ASSERT_FALSE(seen.empty());
    if (GetParam() == Backend::Postgres) {
        EXPECT_EQ(seen, std::vector<std::string>{"channels"});
    }
    EXPECT_EQ(reader.annotations().offset("ch01"), 1500);

    constexpr int kEach = 40;
    auto write = [&](const std::string& who) {
        cat::Catalogue c(m_db);
        for (int i = 0; i < kEach; ++i)
            c.annotations().setOffset(who + std::to_string(i), i);
    };
    {
        std::jthread a(write, "a"), b(write, "b");
    }
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM channels WHERE name LIKE 'a%' OR name LIKE 'b%'"), 2 * kEach);
    EXPECT_EQ(reader.annotations().offset("b39"), 39);
    // A bookmark from one reviewer reaches the other's window; two reviewers adding theirs at
    // once keep all of them.
    reader.changes(std::chrono::milliseconds(0));
    writer.annotations().addBookmark({0, at("2024-05-01 09:00:05"), "ch01", "a car stops"});
    const std::vector<std::string> marked = reader.changes(std::chrono::seconds(10));
    ASSERT_FALSE(marked.empty());
    if (GetParam() == Backend::Postgres) {
        EXPECT_NE(std::find(marked.begin(), marked.end(), "bookmarks"), marked.end());
    }
    auto mark = [&](const std::string& who) {
        cat::Catalogue c(m_db);
        for (int i = 0; i < kEach; ++i)
            c.annotations().addBookmark({0, at("2024-05-01 09:00:00") + i * 1000, "", who + std::to_string(i)});
    };
    {
        std::jthread a(mark, "a"), b(mark, "b");
    }
    EXPECT_EQ(reader.annotations().bookmarks().size(), static_cast<std::size_t>(1 + 2 * kEach));
    // Every change in the audit log once, its chain unbroken.
    // a0 and b0 stay at 0; then the bookmarks
    EXPECT_EQ(reader.audit().entries().size(), static_cast<std::size_t>(1 + 2 * (kEach - 1) + 1 + 2 * kEach));
    std::vector<std::string> report;
    EXPECT_TRUE(reader.audit().verify(report)) << (report.empty() ? "" : report.front());
}

// Workers on another machine find the files under their own mount; each file is done
// once, a damaged one fails with its reason, and queuing again records only what changed.
TEST_P(Shared, queue_isWorkedOffOnce_byWorkersThatMapTheShare)
{
    const std::string there = s_tmp + "/mounted-" + orvane::testing::backendName(GetParam());
    fs::remove_all(there);
    fs::copy(s_dir, there, fs::copy_options::recursive);
    const std::string here = fs::weakly_canonical(s_dir).string();
    {
        cat::Catalogue c(m_db);
        EXPECT_EQ(c.queue().enqueue(s_dir, {{"share", here}}, false), 6);
    }
    cat::WorkerOptions options;
    options.jobs = 3;
    options.untilEmpty = true;
    options.roots = {{"share", there}};
    std::vector<std::string> read;
    std::mutex mutex;
    options.indexer = [&](const std::string& local) {
        std::lock_guard lock(mutex);
        read.push_back(local);
        return qn::indexFile(local.c_str());
    };
    const cat::WorkerReport report = cat::runWorker(m_db, options);
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.done, 5);
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(read.size(), 6u);
    for (const std::string& path : read)
        EXPECT_EQ(path.compare(0, there.size(), there), 0) << path;

    const Output s = status(m_db);
    EXPECT_EQ(s.out, "pending 0\nworking 0\ndone 5\nfailed 1\nfailed\tshare:/ch01/ch01_broken.264\tno video stream found\n");
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM work WHERE done <> 1"), 0);
    cat::Catalogue c(m_db);
    const auto hit = c.footage().at("ch01", at("2024-05-01 09:00:12.350"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->path, "share:/ch01/ch01_0910.264");
    EXPECT_NEAR(hit->seconds, 2.35, 1e-9);

    fs::last_write_time(s_dir + "/yard/clip.264", fs::last_write_time(s_dir + "/yard/clip.264") - std::chrono::hours(1));
    c.queue().enqueue(s_dir, {{"share", here}}, false);
    EXPECT_EQ(status(m_db).out.substr(0, 10), "pending 1\n");
}

// A reviewer exporting files kept under a share's name finds them through the same --root
// NAME=PATH as the workers; without it, or with the share not mounted, the export says the
// file cannot be reached and leaves the team's rows as they are.
TEST_P(Shared, anExportOfSharedFiles_resolvesTheirRoot_andNeverRemovesWhatItCannotReach)
{
    const std::string there = s_tmp + "/reviewer-" + orvane::testing::backendName(GetParam());
    fs::remove_all(there);
    fs::copy(s_dir, there, fs::copy_options::recursive);
    {
        cat::Catalogue c(m_db);
        c.queue().enqueue(s_dir, {{"share", fs::weakly_canonical(s_dir).string()}}, false);
    }
    cat::WorkerOptions options;
    options.untilEmpty = true;
    options.roots = {{"share", there}};
    ASSERT_EQ(cat::runWorker(m_db, options).done, 5);
    const std::int64_t files = scalar(m_db, "SELECT COUNT(*) FROM files");
    const std::string out = there + ".mkv";
    const std::string exportFrom = qnplay() + " export '" + m_db + "' ch01 '2024-05-01 09:00:01' '2024-05-01 09:00:03' '" + out + "' --force";
    const std::pair<std::string, const char*> unreachable[] = {
        {"", "cannot be reached from this machine: give its share's --root NAME=PATH"},
        {" --root share=" + s_tmp + "/not-mounted", "its folder is not there"},
    };
    for (const auto& [root, says] : unreachable) {
        const Output o = run(exportFrom + root + " 2>&1");
        EXPECT_EQ(o.status, 1) << o.out;
        EXPECT_NE(o.out.find(says), std::string::npos) << o.out;
        EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM files"), files);
        EXPECT_FALSE(fs::exists(out));
    }
    const Output made = run(exportFrom + " --root share=" + there + " 2>&1");
    EXPECT_EQ(made.status, 0) << made.out;
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM files"), files);
}

// A worker whose lease ran out has lost its file: the next worker's result is kept, its
// own is not, and the file is done once.
TEST_P(Shared, aLeaseRunOut_givesTheFileToTheNextWorker_andOnlyItsResultIsKept)
{
    const std::string folder = s_tmp + "/lease-" + orvane::testing::backendName(GetParam());
    fs::create_directories(folder);
    fs::copy_file(s_dir + "/ch01/ch01_0900.264", folder + "/ch01_0900.264", fs::copy_options::overwrite_existing);
    cat::Catalogue first(m_db), second(m_db);
    cat::WorkQueue &late = first.queue(), &next = second.queue();
    EXPECT_EQ(late.enqueue(folder, {}, false), 1);
    const auto lapsed = late.take("late", std::chrono::milliseconds(-1));
    ASSERT_TRUE(lapsed);
    const auto taken = next.take("next", std::chrono::minutes(1));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->id, lapsed->id);
    EXPECT_FALSE(next.take("third", std::chrono::minutes(1)));  // held, and its lease runs

    cat::FileStat st;
    ASSERT_TRUE(cat::statFile(taken->path, st));
    qn::FileIndex wrong = qn::indexFile(taken->path.c_str());
    wrong.seconds = 99;
    EXPECT_FALSE(late.finish(*lapsed, "late", st, wrong));
    EXPECT_TRUE(next.finish(*taken, "next", st, qn::indexFile(taken->path.c_str())));
    EXPECT_EQ(status(m_db).out, "pending 0\nworking 0\ndone 1\nfailed 0\n");
    EXPECT_EQ(scalar(m_db, "SELECT done FROM work"), 1);
    EXPECT_EQ(scalar(m_db, "SELECT CAST(seconds AS INTEGER) FROM files"), 10);
}

// The file of a worker that is gone is taken before the pending ones, and a worker told to
// work until the queue is empty waits while another live worker holds a file.
TEST_P(Shared, aGoneWorkersFile_isTakenNext_andUntilEmptyWaitsForLiveHolders)
{
    const std::string folder = s_tmp + "/gone-" + orvane::testing::backendName(GetParam());
    fs::create_directories(folder);
    for (const char* name : {"ch01_0900.264", "ch01_0910.264"})
        fs::copy_file(s_dir + "/ch01/" + name, folder + "/" + name, fs::copy_options::overwrite_existing);
    cat::Catalogue first(m_db), second(m_db);
    EXPECT_EQ(first.queue().enqueue(folder, {}, false), 2);
    const auto lapsed = first.queue().take("gone", std::chrono::milliseconds(-1));
    ASSERT_TRUE(lapsed);
    const auto held = second.queue().take("alive", std::chrono::minutes(1));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->id, lapsed->id);

    std::promise<void> didOne;
    cat::WorkerOptions options;
    options.untilEmpty = true;
    options.progress = [&](const std::string&, const std::string&) { didOne.set_value(); };
    auto worker = std::async(std::launch::async, [&] { return cat::runWorker(m_db, options); });
    didOne.get_future().wait();
    EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);  // "alive" holds one
    cat::FileStat st;
    ASSERT_TRUE(cat::statFile(held->path, st));
    EXPECT_TRUE(second.queue().finish(*held, "alive", st, qn::indexFile(held->path.c_str())));
    const cat::WorkerReport report = worker.get();
    EXPECT_EQ(report.done, 1);
    EXPECT_EQ(status(m_db).out, "pending 0\nworking 0\ndone 2\nfailed 0\n");
}

// Two indexes of the same new recordings at once on a server both succeed, with every file
// kept once, whichever writes a name first.
TEST_F(Server, twoIndexesAtOnce_ofNewRecordings_bothSucceed)
{
    const std::string folder = s_tmp + "/at-once";
    fs::remove_all(folder);
    for (const char* channel : {"ch01", "ch02", "ch03", "ch04"})
        for (int i = 0; i < 10; ++i) {
            fs::create_directories(folder + "/" + channel);
            fs::copy_file(s_dir + "/ch01/ch01_0900.264", folder + "/" + channel + "/" + channel + "_" + std::to_string(i) + ".264");
        }
    for (int round = 0; round < 3; ++round) {
        const std::string db = fresh();
        const std::string index = qnplay() + " index '" + folder + "' --db '" + db + "' 2>&1 >/dev/null";
        auto one = std::async(std::launch::async, [&] { return run(index); });
        auto other = std::async(std::launch::async, [&] { return run(index); });
        for (const Output& o : {one.get(), other.get()})
            EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM files"), 40);
    }
}

// A worker whose connection is cut in the middle of a file connects again and goes on; the
// file is taken again and done once.
TEST_F(Server, aConnectionCutMidFile_isOpenedAgain_andTheWorkGoesOn)
{
    const std::string db = fresh();
    {
        cat::Catalogue c(db);
        EXPECT_EQ(c.queue().enqueue(s_dir, {}, false), 6);
    }
    const std::string name = db.substr(std::string("postgresql:///").size(), db.find('?') - std::string("postgresql:///").size());
    cat::WorkerOptions options;
    options.untilEmpty = true;
    int cuts = 0;
    options.indexer = [&](const std::string& path) {
        if (cuts++ == 0) {
            cat::Database admin(orvane::testing::serverUri("postgres"));
            cat::Statement cut = admin.prepare(
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = ?1 AND application_name = 'orvane'"
                " AND pid <> pg_backend_pid()");
            cut.bind(1, name).run();
        }
        return qn::indexFile(path.c_str());
    };
    const cat::WorkerReport report = cat::runWorker(db, options);
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.done, 5);
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(status(db).out.substr(0, 36), "pending 0\nworking 0\ndone 5\nfailed 1\n");
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM work WHERE done <> 1"), 0);
    EXPECT_EQ(scalar(db, "SELECT SUM(attempts) FROM work"), 7);
}

// Three workers at once, one killed in the middle of its file, another started after: each
// file indexed and analysed exactly once, and the catalogue answers `at` and `find` as one
// made in a file.
TEST_F(Server, aWorkerKilledMidFile_leavesItsFileToAnother_andEveryFileIsDoneOnce)
{
    const std::string archive = s_tmp + "/archive";
    fs::remove_all(archive);
    fs::copy(s_dir, archive, fs::copy_options::recursive);
    fs::remove(archive + "/ch01/ch01_broken.264");
    fs::remove(archive + "/yard/clip.264");
    fs::create_directories(archive + "/ch03");
    for (const char* start : {"2024-05-01 09:00:00", "2024-05-01 09:00:10", "2024-05-01 09:00:20", "2024-05-01 09:00:45"}) {
        const std::string name = archive + "/ch03/ch03_" + std::string(start).substr(14, 2) + std::string(start).substr(17, 2) + ".264";
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(s_tmp + "/bare.264", name, at(start), kFps, true));
    }
    const std::string db = fresh();
    ASSERT_EQ(run(qnplay() + " index '" + archive + "' --db '" + db + "' --queue --motion >/dev/null").status, 0);
    EXPECT_EQ(status(db).out, "pending 8\nworking 0\ndone 0\nfailed 0\n");

    // The worker to kill holds its first file until it dies.
    int taken[2];
    ASSERT_EQ(::pipe(taken), 0);
    const pid_t doomed = ::fork();
    ASSERT_GE(doomed, 0);
    if (doomed == 0) {
        ::close(taken[0]);
        cat::WorkerOptions options;
        options.indexer = [&](const std::string&) -> qn::FileIndex {
            (void)!::write(taken[1], "x", 1);
            for (;;)
                ::pause();
        };
        cat::runWorker(db, options);
        ::_exit(0);
    }
    ::close(taken[1]);
    pollfd fd{taken[0], POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 60000), 1);
    ::close(taken[0]);
    const std::string worker = qnplay() + " worker --db '" + db + "' --until-empty 2>&1";
    auto second = std::async(std::launch::async, [&] { return run(worker); });
    auto third = std::async(std::launch::async, [&] { return run(worker); });
    ::kill(doomed, SIGKILL);
    int died = 0;
    ::waitpid(doomed, &died, 0);
    EXPECT_TRUE(WIFSIGNALED(died));
    const Output after = run(worker);
    const Output s2 = second.get(), s3 = third.get();
    EXPECT_EQ(s2.status, 0) << s2.out;
    EXPECT_EQ(s3.status, 0) << s3.out;
    EXPECT_EQ(after.status, 0) << after.out;

    EXPECT_EQ(status(db).out, "pending 0\nworking 0\ndone 8\nfailed 0\n");
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM work WHERE done <> 1"), 0);
    EXPECT_EQ(scalar(db, "SELECT SUM(attempts) FROM work"), 9);  // the killed worker's file twice
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM files"), 8);

    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM motion"), 8);

    const std::string file = s_tmp + "/archive.sqlite";
    ASSERT_EQ(run(qnplay() + " index '" + archive + "' --db '" + file + "' --motion >/dev/null").status, 0);
    const Output found = run(qnplay() + " find '" + file + "' 0 0 160 120");
    EXPECT_EQ(found.status, 0);
    EXPECT_NE(found.out.find("ch03\t"), std::string::npos) << found.out;
    EXPECT_EQ(run(qnplay() + " find '" + db + "' 0 0 160 120").out, found.out);
    for (const char* time : {"2024-05-01 09:00:05", "2024-05-01 09:00:12.350", "2024-05-01 09:00:27", "2024-05-01 09:00:50"}) {
        const Output a = run(qnplay() + " at '" + file + "' '" + time + "'");
        EXPECT_NE(a.out.find("ch03\t"), std::string::npos);
        EXPECT_EQ(run(qnplay() + " at '" + db + "' '" + time + "'").out, a.out) << time;
    }
}

} // namespace
