// A disk that fills for real: a child process gets a small tmpfs of its own on a folder, in a
// mount namespace of that child (and what it starts) alone, so nothing outside it sees the mount.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

struct SmallDiskRun {
    static constexpr int kNoMount = 77;
    int exit = -1;     // 0: the body returned true, 1: false, kNoMount: no small disk here
    std::string said;  // what the body wrote into its string
};

// Runs `body` in the child with a tmpfs of `size` (a mount option: "12k", "8192") on `folder`.
// False when the child could not be started or did not exit.
inline bool onSmallDisk(const std::string& folder, const std::string& size,
                        const std::function<bool(std::string& said)>& body, SmallDiskRun& run)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return false;
    }
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            _exit(SmallDiskRun::kNoMount);
        std::string said;
        const bool ok = body(said);
        (void)!::write(pipe[1], said.data(), said.size());
        _exit(ok ? 0 : 1);
    }
    ::close(pipe[1]);
    run = {};
    char text[4096];
    for (ssize_t n; (n = ::read(pipe[0], text, sizeof text)) > 0;)
        run.said.append(text, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return false;
    run.exit = WEXITSTATUS(status);
    return true;
}
