// Outputs written whole or not at all, never over one of the inputs, journalled so that a
// killed writer's half is undone by the next.
#include "media/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <utility>

namespace qn {
namespace {

using FileId = std::pair<dev_t, ino_t>;

std::atomic<OutputStepHook> g_stepHook{nullptr};

void step(const char* name)
{
    if (const OutputStepHook hook = g_stepHook.load())
        hook(name);
}

// Regular files this process reads: whatever it writes must not land on one of them.
std::vector<FileId> filesOpenForReading()
{
    std::vector<FileId> ids;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return ids;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        struct stat st {};
        if (end == entry->d_name || *end || fd == dirfd(dir) || fstat(static_cast<int>(fd), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        const int flags = fcntl(static_cast<int>(fd), F_GETFL);
        if (flags != -1 && (flags & O_ACCMODE) != O_WRONLY)
            ids.emplace_back(st.st_dev, st.st_ino);
    }
    closedir(dir);
    return ids;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six letters or digits, fresh for every name.
std::string randomTag()
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string tag(6, 'x');
    for (char& c : tag)
        c = kChars[pick(generator)];
    return tag;
}

// The hidden names a target's own files take: "." NAME "." six characters and a suffix; the
// name is cut to leave room for the rest within a file name's 255 bytes.
std::string hiddenName(const std::string& target, const char* suffix)
{
    return "." + nameOf(target).substr(0, 200) + "." + randomTag() + suffix;
}

bool sameFile(int dir, const std::string& name, const FileId& id)
{
    struct stat st {};
    return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && FileId(st.st_dev, st.st_ino) == id;
}

constexpr char kMagic[] = "orvane-journal 1\n";

// What a journal holds: every record is a kind and its fields, each ended by a NUL (a file
// name may hold any other byte).
struct Plan {
    struct Temp {
        std::string name;
        FileId id;
    };
    struct Keep {
        std::string target, kept;
        FileId id;  // the file the target held, linked as `kept`
    };
    struct New {
        std::string target;
        FileId id;  // the file that takes the target's name
    };
    std::vector<Temp> temps;
    std::vector<Keep> keeps;
    std::vector<New> news;
    bool committing = false, done = false;
};

std::string field(const std::string& value) { return value + '\0'; }
std::string field(const FileId& id)
{
    return field(std::to_string(id.first)) + field(std::to_string(id.second));
}

Plan parse(const std::string& text)
{
    Plan plan;
    std::vector<std::string> fields;
    for (std::size_t at = sizeof kMagic - 1, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        fields.push_back(text.substr(at, end - at));
    auto id = [&](std::size_t i) {
        return FileId(static_cast<dev_t>(std::strtoull(fields[i].c_str(), nullptr, 10)),
                      static_cast<ino_t>(std::strtoull(fields[i + 1].c_str(), nullptr, 10)));
    };
    // A record cut short by the kill is as if never written.
    for (std::size_t i = 0; i < fields.size();) {
        const std::string& kind = fields[i];
        const std::size_t left = fields.size() - i - 1;
        if (kind == "temp" && left >= 3)
            plan.temps.push_back({fields[i + 1], id(i + 2)}), i += 4;
        else if (kind == "keep" && left >= 4)
            plan.keeps.push_back({fields[i + 1], fields[i + 2], id(i + 3)}), i += 5;
        else if (kind == "new" && left >= 3)
            plan.news.push_back({fields[i + 1], id(i + 2)}), i += 4;
        else if (kind == "commit")
            plan.committing = true, ++i;
        else if (kind == "done")
            plan.done = true, ++i;
        else
            break;
    }
    return plan;
}

// Every name of a commit that did not end gets back what it held; a commit that ended lets
// the old files go; the temporary files go.
void undo(int dir, const Plan& plan)
{
    if (plan.committing && !plan.done) {
        for (const Plan::New& n : plan.news) {
            bool kept = false;
            for (const Plan::Keep& k : plan.keeps)
                kept = kept || k.target == n.target;
            if (!kept && sameFile(dir, n.target, n.id))
                unlinkat(dir, n.target.c_str(), 0);
        }
        for (const Plan::Keep& k : plan.keeps) {
            if (!sameFile(dir, k.kept, k.id))
                continue;
            renameat(dir, k.kept.c_str(), dir, k.target.c_str());
            // Both names already being the one file, the rename does nothing.
            if (sameFile(dir, k.kept, k.id))
                unlinkat(dir, k.kept.c_str(), 0);
        }
    } else if (plan.done) {
        for (const Plan::Keep& k : plan.keeps)
            if (sameFile(dir, k.kept, k.id))
                unlinkat(dir, k.kept.c_str(), 0);
    }
    // Once ended, what a folder's journal lists under final names is made and stays.
    if (!plan.done)
        for (const Plan::Temp& t : plan.temps)
            if (sameFile(dir, t.name, t.id))
                unlinkat(dir, t.name.c_str(), 0);
}

// A new file in `dir`, locked from its birth (so that another writer's cleaning never takes
// it for a dead writer's) and named by `makeName` once `beforeNaming` has been told its
// identity. An unnamed file where the file system has them, so that a kill before its naming
// leaves nothing; -1 with errno on failure.
int createLocked(int dir, const std::function<std::string()>& makeName, std::string& name,
                 const std::function<bool(int fd, const FileId& id)>& beforeNaming)
{
    const int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st {};
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0)
            return close(fd), -1;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = makeName();
            if (!beforeNaming(fd, FileId(st.st_dev, st.st_ino)))
                return close(fd), -1;
            if (linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return fd;
            if (errno != EEXIST)
                break;
        }
        const int saved = errno;
        close(fd);
        // Without /proc the unnamed file cannot be named: made by name below.
        if (saved != ENOENT)
            return errno = saved, -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = makeName();
        const int named = openat(dir, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (named < 0 && errno == EEXIST)
            continue;
        struct stat st {};
        if (named < 0)
            return -1;
        if (flock(named, LOCK_EX) != 0 || fstat(named, &st) != 0 || !beforeNaming(named, FileId(st.st_dev, st.st_ino))) {
            unlinkat(dir, name.c_str(), 0);
            return close(named), -1;
        }
        return named;
    }
    return errno = EEXIST, -1;
}

bool writeAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string why(const std::string& what, int err)
{
    if (err == ENOSPC || err == EDQUOT)
        return "the disk is full: " + what;
    return what + ": " + std::strerror(err);
}

// `path` from `folder` on, as a name to open below the folder; empty when it is not below it.
std::string pathWithin(const std::string& folder, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path name =
        fs::absolute(path, ec).lexically_normal().lexically_relative(fs::absolute(folder, ec).lexically_normal());
    return ec || name.empty() || name == "." || *name.begin() == ".." ? std::string() : name.string();
}

} // namespace

// A writer's record of what it made and what its commit replaces, in its folder under a
// hidden name and locked while the writer lives; removed when the writer is done.
class Journal {
public:
    ~Journal()
    {
        if (m_fd)
            unlinkat(m_dir.get(), m_name.c_str(), 0);
    }

    bool open(const std::string& folder, std::string& error)
    {
        m_dir = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!m_dir)
            return (error = why("cannot write in " + folder, errno), false);
        const int fd = createLocked(
            m_dir.get(), [] { return ".orvane-" + randomTag() + ".journal"; }, m_name,
            [](int f, const FileId&) {
                return pwrite(f, kMagic, sizeof kMagic - 1, 0) == sizeof kMagic - 1 && fdatasync(f) == 0;
            });
        if (fd < 0)
            return (error = why("cannot write in " + folder, errno), false);
        m_fd = UniqueFd(fd);
        return true;
    }

    // Appends a record; on disk when `sync`.
    bool add(const std::string& record, bool sync = true)
    {
        return lseek(m_fd.get(), 0, SEEK_END) >= 0 && writeAll(m_fd.get(), record.data(), record.size()) &&
               (!sync || fdatasync(m_fd.get()) == 0);
    }

    int dir() const { return m_dir.get(); }

private:
    UniqueFd m_dir;  // the folder, which all the names are in
    UniqueFd m_fd;
    std::string m_name;
};

void setOutputStepHook(OutputStepHook hook) { g_stepHook.store(hook); }

FolderTransaction::FolderTransaction() = default;

FolderTransaction::~FolderTransaction()
{
    if (!m_journal)
        return;
    // The names replaced get their old files back (over the new ones), then the new files go.
    for (const Kept& k : m_kept)
        if (sameFile(m_journal->dir(), k.kept, FileId(k.id.first, k.id.second)))
            renameat(m_journal->dir(), k.kept.c_str(), m_journal->dir(), k.name.c_str());
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (sameFile(m_journal->dir(), m_names[i], FileId(m_ids[i].first, m_ids[i].second)))
            unlinkat(m_journal->dir(), m_names[i].c_str(), 0);
}

bool FolderTransaction::begin(const std::string& folder, std::string& error)
{
    recoverAbandonedWrites(folder);
    auto journal = std::make_unique<Journal>();
    if (!journal->open(folder, error))
        return false;
    m_journal = std::move(journal);
    m_folder = folder;
    return true;
}

bool FolderTransaction::add(const std::string& path, std::string& error)
{
    struct stat st {};
    if (!m_journal || lstat(path.c_str(), &st) != 0)
        return (error = "cannot read " + path, false);
    const std::string name = pathWithin(m_folder, path);
    if (name.empty() || !sameFile(m_journal->dir(), name, FileId(st.st_dev, st.st_ino)))
        return (error = path + " is not in " + m_folder, false);
    return naming(path, st.st_dev, st.st_ino, error);
}

bool FolderTransaction::naming(const std::string& path, std::uint64_t dev, std::uint64_t ino, std::string& error)
{
    if (!m_journal)
        return (error = "nothing is being made", false);
    // By its path from the journal's folder: a case's journal stays out of the case's folder,
    // which lists every file in it.
    const std::string name = pathWithin(m_folder, path);
    if (name.empty())
        return (error = path + " is not in " + m_folder, false);
    const FileId id(static_cast<dev_t>(dev), static_cast<ino_t>(ino));
    // Listed as a temporary file is: the next write into the folder takes it out unless the
    // journal has gone by then.
    if (!m_journal->add(field("temp") + field(name) + field(id)))
        return (error = why("cannot write in the folder of " + path, errno), false);
    m_names.push_back(name);
    m_ids.emplace_back(dev, ino);
    step("added");
    return true;
}

bool FolderTransaction::keeping(const std::string& path, const std::string& kept, std::uint64_t dev, std::uint64_t ino,
                                std::string& error)
{
    const std::string name = pathWithin(m_folder, path), keptName = pathWithin(m_folder, kept);
    if (!m_journal || name.empty() || keptName.empty())
        return (error = path + " is not in " + m_folder, false);
    const FileId id(static_cast<dev_t>(dev), static_cast<ino_t>(ino));
    // Recorded as a commit that has not ended: the next write into the folder puts it back.
    if (!m_journal->add(field("keep") + field(name) + field(keptName) + field(id) + field("commit")))
        return (error = why("cannot write in the folder of " + path, errno), false);
    m_kept.push_back({name, keptName, {dev, ino}});
    return true;
}

bool FolderTransaction::write(const std::string& path, const std::string& bytes, std::string& error, bool replace)
{
    OutputFile file;
    if (!file.create(path, {}, error))
        return false;
    if (!file.write(bytes.data(), bytes.size()))
        return (error = file.failure(), false);
    return replace ? OutputFile::commitTogether({&file}, true, error, this) : file.commit(false, error, this);
}

bool FolderTransaction::commit()
{
    if (m_journal && !m_kept.empty()) {
        // Once the journal says so, the old files are let go, also by the next write after a kill.
        if (!m_journal->add(field("done")))
            return false;  // not ended: the old files come back
        step("committed");
        for (const Kept& k : m_kept)
            if (sameFile(m_journal->dir(), k.kept, FileId(k.id.first, k.id.second)))
                unlinkat(m_journal->dir(), k.kept.c_str(), 0);
    }
    m_journal.reset();
    return true;
}

void recoverAbandonedWrites(const std::string& folder)
{
    const UniqueFd dirFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Under the folder's lock, as no commit may run while a dead one is undone.
    if (!dirFd || flock(dirFd.get(), LOCK_EX) != 0)
        return;
    DIR* dir = fdopendir(dup(dirFd.get()));
    if (!dir)
        return;
    std::vector<std::string> journals;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(".orvane-", 0) == 0 && name.size() > 8 + 8 && name.compare(name.size() - 8, 8, ".journal") == 0)
            journals.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : journals) {
        const UniqueFd fd(openat(dirFd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat st {};
        // A live writer holds its journal's lock; one already undone has no name any more.
        if (!fd || flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_nlink == 0 || st.st_size > (1 << 20))
            continue;
        std::string text(static_cast<std::size_t>(st.st_size), '\0');
        if (pread(fd.get(), text.data(), text.size(), 0) != st.st_size || text.rfind(kMagic, 0) != 0)
            continue;
        undo(dirFd.get(), parse(text));
        fsync(dirFd.get());
        unlinkat(dirFd.get(), name.c_str(), 0);
    }
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile()
{
    if (!m_temp.empty() && m_journal && sameFile(m_journal->dir(), nameOf(m_temp), FileId(m_dev, m_ino)))
        unlink(m_temp.c_str());
}

std::string OutputFile::refusal(const std::string& target, const std::vector<std::string>& inputs)
{
    if (target.empty())
        return "no output named";
    struct stat folder {};
    if (stat(folderOf(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return "the folder of " + target + " does not exist";
    struct stat st {};
    if (target.back() == '/' || (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return target + " is a folder";
    if (stat(target.c_str(), &st) != 0)
        return {};
    const FileId id(st.st_dev, st.st_ino);
    for (const std::string& input : inputs) {
        struct stat in {};
        if (stat(input.c_str(), &in) == 0 && FileId(in.st_dev, in.st_ino) == id)
            return target + " is the input " + input;
    }
    for (const FileId& open : filesOpenForReading())
        if (open == id)
            return target + " is a file being read";
    return {};
}

bool OutputFile::create(const std::string& target, const std::vector<std::string>& inputs, std::string& error)
{
    error = refusal(target, inputs);
    if (!error.empty())
        return false;
    // Hidden beside the target, so that the final rename stays within one file system.
    const std::string folder = folderOf(target);
    recoverAbandonedWrites(folder);
    auto journal = std::make_unique<Journal>();
    if (!journal->open(folder, error))
        return false;
    std::string name;
    const int fd = createLocked(
        journal->dir(), [&] { return hiddenName(target, ".part"); }, name,
        [&](int, const FileId& id) {
            m_dev = id.first, m_ino = id.second;
            return journal->add(field("temp") + field(name) + field(id));
        });
    if (fd < 0)
        return (error = why("cannot write in the folder of " + target, errno), false);
    fchmod(fd, 0644);
    m_fd = UniqueFd(fd);
    m_target = target;
    m_temp = folder + "/" + name;
    m_journal = std::move(journal);
    step("temp");
    return true;
}

bool OutputFile::write(const void* data, std::size_t size)
{
    if (writeAll(m_fd.get(), static_cast<const char*>(data), size))
        return true;
    m_writeErrno = errno ? errno : EIO;
    return false;
}

std::string OutputFile::sync() const
{
    return m_fd && fdatasync(m_fd.get()) == 0 ? std::string() : why("cannot finish " + m_target, m_fd ? errno : EBADF);
}

std::string OutputFile::failure() const { return why("cannot write " + m_target, m_writeErrno); }

bool OutputFile::ready(std::string& error)
{
    if (m_temp.empty())
        return (error = "nothing was written", false);
    struct stat written {}, named {};
    if (fsync(m_fd.get()) != 0 || fstat(m_fd.get(), &written) != 0)
        return (error = why("cannot finish " + m_target, errno), false);
    // The name must still be the file created: anything else put there is not ours to move.
    if (lstat(m_temp.c_str(), &named) != 0 || named.st_dev != written.st_dev || named.st_ino != written.st_ino)
        return (error = "the temporary file of " + m_target + " was replaced", false);
    return true;
}

bool OutputFile::commitTogether(const std::vector<OutputFile*>& files, bool replace, std::string& error,
                                FolderTransaction* transaction)
{
    if (files.empty())
        return (error = "nothing was written", false);
    for (OutputFile* f : files)
        if (!f->ready(error) || (transaction && !transaction->naming(f->m_target, f->m_dev, f->m_ino, error)))
            return false;
    Journal& journal = *files.front()->m_journal;
    const int dir = journal.dir();
    const UniqueFd folderLock(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderLock || flock(folderLock.get(), LOCK_EX) != 0)
        return (error = "cannot lock the folder of " + files.front()->m_target + ": " + std::strerror(errno), false);
    struct stat st {};
    if (!replace)
        for (OutputFile* f : files)
            if (lstat(f->m_target.c_str(), &st) == 0)
                return (error = f->m_target + " exists", false);
    // The plan goes to the journal before any name changes: what each target held is linked
    // under a hidden name until all are in place, and a kill anywhere before the end gives
    // every name back what it held.
    Plan plan;
    std::string records;
    for (OutputFile* f : files) {
        const std::string target = nameOf(f->m_target);
        if (fstatat(dir, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            std::string kept = hiddenName(f->m_target, ".kept");
            while (faccessat(dir, kept.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
                kept = hiddenName(f->m_target, ".kept");
            plan.keeps.push_back({target, kept, FileId(st.st_dev, st.st_ino)});
            records += field("keep") + field(target) + field(kept) + field(plan.keeps.back().id);
        }
        plan.news.push_back({target, FileId(f->m_dev, f->m_ino)});
        records += field("new") + field(target) + field(plan.news.back().id);
    }
    plan.committing = true;
    if (!journal.add(records + field("commit")))
        return (error = why("cannot write in the folder of " + files.front()->m_target, errno), false);
    step("journal");
    auto fail = [&](const std::string& what) {
        error = why(what, errno);
        undo(dir, plan);
        return false;
    };
    for (const Plan::Keep& k : plan.keeps)
        if (linkat(dir, k.target.c_str(), dir, k.kept.c_str(), 0) != 0)
            return fail("cannot replace " + k.target);
    step("kept");
    for (OutputFile* f : files) {
        if (rename(f->m_temp.c_str(), f->m_target.c_str()) != 0)
            return fail("cannot write " + f->m_target);
        step("renamed");
    }
    // In a transaction the old files stay until it ends: its journal takes them over, and
    // this one goes without ending (an ended one would let them go).
    const bool handedOver = transaction && !plan.keeps.empty();
    if (fsync(dir) != 0)
        return fail("cannot write in the folder of " + files.front()->m_target);
    for (const Plan::Keep& k : handedOver ? plan.keeps : std::vector<Plan::Keep>{}) {
        const std::string folder = folderOf(files.front()->m_target);
        if (!transaction->keeping(folder + "/" + k.target, folder + "/" + k.kept, k.id.first, k.id.second, error))
            return undo(dir, plan), false;
    }
    if (!handedOver && !journal.add(field("done")))
        return fail("cannot write in the folder of " + files.front()->m_target);
    step("done");
    for (const Plan::Keep& k : handedOver ? std::vector<Plan::Keep>{} : plan.keeps)
        unlinkat(dir, k.kept.c_str(), 0);
    for (OutputFile* f : files) {
        f->m_temp.clear();
        f->m_fd = UniqueFd();
    }
    // The journals go last, the first's once the others' have.
    for (std::size_t i = files.size(); i-- > 0;)
        files[i]->m_journal.reset();
    return true;
}

bool OutputFile::commit(bool replace, std::string& error, FolderTransaction* transaction)
{
    if (!ready(error) || (transaction && !transaction->naming(m_target, m_dev, m_ino, error)))
        return false;
    if (replace) {
        if (rename(m_temp.c_str(), m_target.c_str()) != 0)
            return (error = why("cannot write " + m_target, errno), false);
    } else {
        // A new link fails when the name exists, however close another writer is.
        if (link(m_temp.c_str(), m_target.c_str()) != 0)
            return (error = errno == EEXIST ? m_target + " exists" : why("cannot write " + m_target, errno), false);
        unlink(m_temp.c_str());
    }
    step("renamed");
    m_temp.clear();
    m_fd = UniqueFd();
    m_journal.reset();
    return true;
}

} // namespace qn
