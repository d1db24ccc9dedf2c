// Every file the engine writes (exports, snapshots) goes through here, so that nothing of the
// user's is ever overwritten by halves: the bytes go to a fresh name in the target's folder,
// created exclusively, and take the target's name only when they are whole. Each writer keeps
// a journal beside them (its temporary files, and what a commit replaces), so that whatever a
// killed writer left is found by the next one and undone, and nothing else is ever removed.
#pragma once

#include "media/unique_fd.h"
#include "qnmedia.h"

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Journal;

class OutputFile {
public:
    OutputFile();
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Why `target` may not be written, or empty when it may: a folder, a missing folder, or
    // one of the inputs (the same device and inode, whatever the path says). The inputs are
    // `inputs` and every regular file this process holds open for reading.
    static std::string refusal(const std::string& target, const std::vector<std::string>& inputs);

    // Checks `target` as refusal does, finishes what killed writers left in its folder and
    // creates its temporary file; false with `error`.
    bool create(const std::string& target, const std::vector<std::string>& inputs, std::string& error);

    // Appends to the temporary file; false when not all of it could be written, `failure`
    // then saying why.
    bool write(const void* data, std::size_t size);
    std::string failure() const;
    // Puts what was written on disk, as committing does anyway (it is then quick); empty, or
    // what failed.
    std::string sync() const;
    // The temporary file's name, for writers that open files by name.
    const std::string& tempPath() const { return m_temp; }

    // Gives the whole file the target's name: replacing what is there when `replace`,
    // otherwise failing when the target exists (checked atomically, as two writers may race).
    // Joining `transaction`, the file is listed in its journal before it takes its name.
    bool commit(bool replace, std::string& error, FolderTransaction* transaction = nullptr);

    // Gives several whole files (an export and its manifest) their names as one: under a lock
    // of their folder, so that two writers never leave one's file beside the other's, and
    // journalled, so that a failure or a kill half way gives every name back what it held.
    // All in one folder.
    static bool commitTogether(const std::vector<OutputFile*>& files, bool replace, std::string& error,
                               FolderTransaction* transaction = nullptr);

    const std::string& target() const { return m_target; }

private:
    // Written to disk and still under its temporary name; false with `error`.
    bool ready(std::string& error);

    std::string m_target;
    std::string m_temp; // empty once committed or never created
    UniqueFd m_fd;      // the temporary file; its identity is checked again at commit
    int m_writeErrno = 0;  // of the write that failed
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    std::unique_ptr<Journal> m_journal;  // this writer's, locked while it lives
};

} // namespace qn
