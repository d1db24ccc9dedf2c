// Outputs written whole or not at all, never over one of the inputs.
#include "media/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qn {
namespace {

using FileId = std::pair<dev_t, ino_t>;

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

// The hidden name a target's temporary files take: "." NAME "." six characters ".part".
std::string tempPrefix(const std::string& target) { return "." + nameOf(target).substr(0, 200) + "."; }
constexpr std::size_t kTempSuffix = 6 + 5;  // XXXXXX.part

// Temporary files of `target` left by a run that was killed: a live writer holds a lock on
// its own, so one whose lock can be taken has no writer any more.
void removeAbandoned(const std::string& target)
{
    const std::string folder = folderOf(target), prefix = tempPrefix(target);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kTempSuffix || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 5, 5, ".part") != 0)
            continue;
        const UniqueFd fd(openat(dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat st {};
        if (fd.get() >= 0 && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

} // namespace

OutputFile::~OutputFile()
{
    if (!m_temp.empty())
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
    // Hidden beside the target, so that the final rename stays within one file system; the
    // name is cut to leave room for the rest within a file name's 255 bytes.
    removeAbandoned(target);
    std::string name = folderOf(target) + "/" + tempPrefix(target) + "XXXXXX.part";
    const int fd = mkostemps(name.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write in the folder of " + target + ": " + std::strerror(errno);
        return false;
    }
    // Held while the file lives: it tells another run's cleaning that a writer is at work.
    flock(fd, LOCK_EX);
    fchmod(fd, 0644);
    m_fd = UniqueFd(fd);
    m_target = target;
    m_temp = name;
    return true;
}

bool OutputFile::write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd.get(), bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::ready(std::string& error)
{
    if (m_temp.empty())
        return (error = "nothing was written", false);
    struct stat written {}, named {};
    if (fsync(m_fd.get()) != 0 || fstat(m_fd.get(), &written) != 0)
        return (error = "cannot finish " + m_target + ": " + std::strerror(errno), false);
    // The name must still be the file created: anything else put there is not ours to move.
    if (lstat(m_temp.c_str(), &named) != 0 || named.st_dev != written.st_dev || named.st_ino != written.st_ino)
        return (error = "the temporary file of " + m_target + " was replaced", false);
    return true;
}

bool OutputFile::commitTogether(const std::vector<OutputFile*>& files, bool replace, std::string& error)
{
    if (files.empty())
        return (error = "nothing was written", false);
    for (OutputFile* f : files)
        if (!f->ready(error))
            return false;
    const UniqueFd folder(open(folderOf(files.front()->m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || flock(folder.get(), LOCK_EX) != 0)
        return (error = "cannot lock the folder of " + files.front()->m_target + ": " + std::strerror(errno), false);
    struct stat st {};
    if (!replace)
        for (OutputFile* f : files)
            if (lstat(f->m_target.c_str(), &st) == 0)
                return (error = f->m_target + " exists", false);
    // What each target held, linked under a hidden name until all are in place.
    std::vector<std::string> kept(files.size());
    // Undoes the first `renamed` renames and lets the kept links go.
    auto restore = [&](std::size_t renamed) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i < renamed && kept[i].empty())
                unlink(files[i]->m_target.c_str());
            else if (i < renamed)
                rename(kept[i].c_str(), files[i]->m_target.c_str());
            else if (!kept[i].empty())
                unlink(kept[i].c_str());
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (lstat(files[i]->m_target.c_str(), &st) != 0)
            continue;
        std::string name = folderOf(files[i]->m_target) + "/" + tempPrefix(files[i]->m_target) + "XXXXXX.kept";
        const int fd = mkostemps(name.data(), 5, O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            unlink(name.c_str());
        }
        if (fd < 0 || link(files[i]->m_target.c_str(), name.c_str()) != 0) {
            error = "cannot replace " + files[i]->m_target + ": " + std::strerror(errno);
            restore(0);
            return false;
        }
        kept[i] = name;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (rename(files[i]->m_temp.c_str(), files[i]->m_target.c_str()) != 0) {
            error = "cannot write " + files[i]->m_target + ": " + std::strerror(errno);
            restore(i);
            return false;
        }
        files[i]->m_temp.clear();
    }
    for (OutputFile* f : files)
        f->m_fd = UniqueFd();
    for (const std::string& k : kept)
        if (!k.empty())
            unlink(k.c_str());
    return true;
}

bool OutputFile::commit(bool replace, std::string& error)
{
    if (!ready(error))
        return false;
    if (replace) {
        if (rename(m_temp.c_str(), m_target.c_str()) != 0)
            return (error = "cannot write " + m_target + ": " + std::strerror(errno), false);
    } else {
        // A new link fails when the name exists, however close another writer is.
        if (link(m_temp.c_str(), m_target.c_str()) != 0)
            return (error = errno == EEXIST ? m_target + " exists"
                                            : "cannot write " + m_target + ": " + std::strerror(errno),
                    false);
        unlink(m_temp.c_str());
    }
    m_temp.clear();
    return true;
}

} // namespace qn
