// The catalogue's schema in SQLite: the current one whole, then each upgrade step.
#include "catalogue/Schema.h"

namespace orvane::catalogue {
namespace {

// Times are ms of the recorder's clock; a file's keyframes and seconds go with its row, while
// bookmarks, offsets and starts given by hand refer to no row, so that they outlive a re-index.
constexpr const char* kCurrent = R"sql(
CREATE TABLE files(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL, channel TEXT NOT NULL, container TEXT, codec TEXT, width INTEGER,
    height INTEGER, fps REAL, seconds REAL, clock TEXT, start_ms INTEGER, end_ms INTEGER, error TEXT,
    head_sha256 TEXT, sha256 TEXT, site INTEGER);
-- Covers what the time line asks, so that a day of a channel reads no table row.
CREATE INDEX files_by_time ON files(channel, start_ms, end_ms, path);
CREATE TABLE keyframes(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    seconds REAL NOT NULL, pos INTEGER NOT NULL, ms INTEGER NOT NULL, PRIMARY KEY(file_id, seconds)) WITHOUT ROWID;
-- The runs of a file's clock: what the time line, the player and the exports place.
CREATE TABLE segments(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    channel TEXT NOT NULL, from_s REAL NOT NULL, to_s REAL NOT NULL, first_picture INTEGER NOT NULL,
    pictures INTEGER NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL,
    PRIMARY KEY(file_id, from_s)) WITHOUT ROWID;
CREATE INDEX segments_by_time ON segments(channel, start_ms, end_ms);
-- A site is one recorder's export: the folder indexed. Its channels are its own.
CREATE TABLE sites(id INTEGER PRIMARY KEY, folder TEXT NOT NULL UNIQUE, name TEXT NOT NULL);
CREATE TABLE channels(site INTEGER NOT NULL, name TEXT NOT NULL, offset_ms INTEGER NOT NULL DEFAULT 0, zone TEXT,
    PRIMARY KEY(site, name));
CREATE TABLE seconds(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    second INTEGER NOT NULL, bytes INTEGER NOT NULL, PRIMARY KEY(file_id, second)) WITHOUT ROWID;
CREATE TABLE motion(file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
    width INTEGER NOT NULL, height INTEGER NOT NULL, samples BLOB NOT NULL, error TEXT);
CREATE TABLE motion_checks(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    x INTEGER NOT NULL, y INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,
    min_share REAL NOT NULL, from_s REAL NOT NULL, to_s REAL NOT NULL, hits TEXT NOT NULL);
CREATE INDEX motion_checks_by_region ON motion_checks(file_id, x, y, width, height);
CREATE TABLE audit(id INTEGER PRIMARY KEY, at_utc TEXT NOT NULL, user_name TEXT NOT NULL, host TEXT NOT NULL,
    action TEXT NOT NULL, what TEXT NOT NULL, hashes TEXT NOT NULL, prev TEXT NOT NULL, hash TEXT NOT NULL,
    signer TEXT NOT NULL DEFAULT '', public_key TEXT NOT NULL DEFAULT '', signature TEXT NOT NULL DEFAULT '');
CREATE TABLE audit_head(id INTEGER PRIMARY KEY CHECK (id = 1), entries INTEGER NOT NULL, hash TEXT NOT NULL,
    signature TEXT NOT NULL, public_key TEXT NOT NULL DEFAULT '');
-- The head as it stood when entries began to be signed by their writers: it covers the
-- entries before, which carry no signer.
CREATE TABLE audit_unsigned(id INTEGER PRIMARY KEY CHECK (id = 1), entries INTEGER NOT NULL, hash TEXT NOT NULL,
    signature TEXT NOT NULL);
CREATE TABLE bookmarks(id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, channel TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL, site INTEGER);
CREATE INDEX bookmarks_by_time ON bookmarks(at_ms);
CREATE TABLE manual_starts(path TEXT PRIMARY KEY, start_ms INTEGER NOT NULL);
CREATE TABLE work(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL, motion INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'pending',
    worker TEXT, lease_until_ms INTEGER, attempts INTEGER NOT NULL DEFAULT 0, done INTEGER NOT NULL DEFAULT 0,
    error TEXT);
CREATE INDEX work_by_state ON work(state, id);
)sql";

constexpr const char* kUpgrades[] = {
    // 1 to 2: channels with a clock offset, and the video bytes of each second; files indexed
    // before have no activity yet, so the next index reads them again.
    R"sql(
DROP INDEX files_by_time;
CREATE INDEX files_by_time ON files(channel, start_ms, end_ms, path);
CREATE TABLE channels(name TEXT PRIMARY KEY, offset_ms INTEGER NOT NULL DEFAULT 0);
INSERT INTO channels(name) SELECT DISTINCT channel FROM files;
CREATE TABLE seconds(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    second INTEGER NOT NULL, bytes INTEGER NOT NULL, PRIMARY KEY(file_id, second)) WITHOUT ROWID;
UPDATE files SET mtime_ns = -1;
)sql",
    // 2 to 3: the motion grids, and the stretches searched in the pictures.
    R"sql(
CREATE TABLE motion(file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
    width INTEGER NOT NULL, height INTEGER NOT NULL, samples BLOB NOT NULL, error TEXT);
CREATE TABLE motion_checks(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    x INTEGER NOT NULL, y INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,
    min_share REAL NOT NULL, from_s REAL NOT NULL, to_s REAL NOT NULL, hits TEXT NOT NULL);
CREATE INDEX motion_checks_by_region ON motion_checks(file_id, x, y, width, height);
)sql",
    // 3 to 4: each file's first bytes hashed, each channel's time zone, the audit log.
    R"sql(
ALTER TABLE files ADD COLUMN head_sha256 TEXT;
ALTER TABLE channels ADD COLUMN zone TEXT;
CREATE TABLE audit(id INTEGER PRIMARY KEY, at_utc TEXT NOT NULL, user_name TEXT NOT NULL, host TEXT NOT NULL,
    action TEXT NOT NULL, what TEXT NOT NULL, hashes TEXT NOT NULL, prev TEXT NOT NULL, hash TEXT NOT NULL);
CREATE TABLE audit_head(id INTEGER PRIMARY KEY CHECK (id = 1), entries INTEGER NOT NULL, hash TEXT NOT NULL,
    signature TEXT NOT NULL);
)sql",
    // 4 to 5: bookmarks, and the starts given by hand to files without a clock.
    R"sql(
CREATE TABLE bookmarks(id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, channel TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL);
CREATE INDEX bookmarks_by_time ON bookmarks(at_ms);
CREATE TABLE manual_starts(path TEXT PRIMARY KEY, start_ms INTEGER NOT NULL);
)sql",
    // 5 to 6: the work queue.
    R"sql(
CREATE TABLE work(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL, motion INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'pending',
    worker TEXT, lease_until_ms INTEGER, attempts INTEGER NOT NULL DEFAULT 0, done INTEGER NOT NULL DEFAULT 0,
    error TEXT);
CREATE INDEX work_by_state ON work(state, id);
)sql",
    // 6 to 7: the runs of each file's clock. A file placed so far is one run until the next
    // index reads its clock again (only a recorder's clock can jump).
    R"sql(
CREATE TABLE segments(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    channel TEXT NOT NULL, from_s REAL NOT NULL, to_s REAL NOT NULL, first_picture INTEGER NOT NULL,
    pictures INTEGER NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL,
    PRIMARY KEY(file_id, from_s)) WITHOUT ROWID;
CREATE INDEX segments_by_time ON segments(channel, start_ms, end_ms);
INSERT INTO segments(file_id, channel, from_s, to_s, first_picture, pictures, start_ms, end_ms)
    SELECT id, channel, 0, COALESCE(seconds, 0), 0, CAST(ROUND(COALESCE(seconds, 0) * COALESCE(fps, 25)) AS INTEGER),
    start_ms, end_ms FROM files WHERE error IS NULL AND start_ms IS NOT NULL AND end_ms IS NOT NULL;
UPDATE files SET mtime_ns = -1 WHERE clock = 'recorder';
)sql",
    // 7 to 8: each file's whole SHA-256, taken as it is indexed (files indexed before have none
    // until they are read again).
    R"sql(
ALTER TABLE files ADD COLUMN sha256 TEXT;
)sql",
    // 8 to 9: sites. A file's site is the folder that holds it, or the one above where that
    // folder is named for the file's channel (an export's ch01/, ch02/); each channel, its offset
    // and zone go to every site that has its files, a bookmark to its channel's site. Rows of no
    // file, or of a channel at several sites, go to the one site, else to one named for them.
    R"sql(
CREATE TABLE sites(id INTEGER PRIMARY KEY, folder TEXT NOT NULL UNIQUE, name TEXT NOT NULL);
CREATE TEMP TABLE site_of(id INTEGER PRIMARY KEY, folder TEXT NOT NULL);
INSERT INTO site_of SELECT id, rtrim(rtrim(path, replace(path, '/', '')), '/') FROM files;
UPDATE site_of SET folder = rtrim(rtrim(folder, replace(folder, '/', '')), '/')
    WHERE lower(replace(folder, rtrim(folder, replace(folder, '/', '')), '')) = (SELECT channel FROM files f WHERE f.id = site_of.id);
INSERT INTO sites(folder, name) SELECT DISTINCT folder, replace(folder, rtrim(folder, replace(folder, '/', '')), '')
    FROM site_of ORDER BY folder;
INSERT INTO sites(folder, name) SELECT '', 'earlier catalogue' WHERE (SELECT COUNT(*) FROM sites) <> 1
    AND (EXISTS (SELECT 1 FROM bookmarks) OR EXISTS (SELECT 1 FROM channels c WHERE NOT EXISTS (SELECT 1 FROM files f WHERE f.channel = c.name)));
ALTER TABLE files ADD COLUMN site INTEGER;
UPDATE files SET site = (SELECT s.id FROM sites s JOIN site_of o ON o.folder = s.folder WHERE o.id = files.id);
CREATE TEMP TABLE channels_before AS SELECT * FROM channels;
DROP TABLE channels;
CREATE TABLE channels(site INTEGER NOT NULL, name TEXT NOT NULL, offset_ms INTEGER NOT NULL DEFAULT 0, zone TEXT,
    PRIMARY KEY(site, name));
INSERT INTO channels(site, name, offset_ms, zone) SELECT DISTINCT f.site, c.name, c.offset_ms, c.zone
    FROM channels_before c JOIN files f ON f.channel = c.name;
INSERT INTO channels(site, name, offset_ms, zone)
    SELECT COALESCE((SELECT id FROM sites WHERE folder = '' AND name = 'earlier catalogue'), (SELECT MIN(id) FROM sites)),
    c.name, c.offset_ms, c.zone FROM channels_before c WHERE NOT EXISTS (SELECT 1 FROM files f WHERE f.channel = c.name);
ALTER TABLE bookmarks ADD COLUMN site INTEGER;
UPDATE bookmarks SET site = COALESCE((SELECT MIN(f.site) FROM files f WHERE f.channel = bookmarks.channel
    HAVING COUNT(DISTINCT f.site) = 1), (SELECT id FROM sites WHERE folder = '' AND name = 'earlier catalogue'),
    (SELECT MIN(id) FROM sites));
DROP TABLE site_of;
DROP TABLE channels_before;
)sql",
    // 9 to 10: each audit entry signed by its writer, with the writer's fingerprint and public
    // key, and the head with its signer's public key. The entries before keep no signer; the
    // head that signed them is kept as it was, to cover them.
    R"sql(
ALTER TABLE audit ADD COLUMN signer TEXT NOT NULL DEFAULT '';
ALTER TABLE audit ADD COLUMN public_key TEXT NOT NULL DEFAULT '';
ALTER TABLE audit ADD COLUMN signature TEXT NOT NULL DEFAULT '';
ALTER TABLE audit_head ADD COLUMN public_key TEXT NOT NULL DEFAULT '';
CREATE TABLE audit_unsigned(id INTEGER PRIMARY KEY CHECK (id = 1), entries INTEGER NOT NULL, hash TEXT NOT NULL,
    signature TEXT NOT NULL);
INSERT INTO audit_unsigned(id, entries, hash, signature) SELECT 1, entries, hash, signature FROM audit_head;
)sql",
};

const Schema kSchema{kCurrent, kUpgrades};
static_assert(std::size(kUpgrades) + 1 == kSchemaVersion);

} // namespace

const Schema& sqliteSchema() { return kSchema; }

const Schema& schemaFor(Database::Kind kind) { return kind == Database::Kind::Postgres ? postgresSchema() : sqliteSchema(); }

} // namespace orvane::catalogue
