#include "platform/spawn.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/posix/posix.hpp"

namespace kestrel::platform {

Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     SpawnOptions options) {
    // A folder would otherwise fail only inside the child, after the spawn reported success.
    if (!options.search_path) {
        struct stat st;
        if (::stat(program.c_str(), &st) != 0) return fail(posix::errno_text(errno));
        if (S_ISDIR(st.st_mode)) return fail(posix::errno_text(EACCES));
    }
    posix::Argv argv(program.string(), args);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a terminal's Ctrl+C for us does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix::SpawnActions actions;

    pid_t pid = 0;
    int rc = options.search_path
                 ? ::posix_spawnp(&pid, argv.program(), actions.get(), &attr, argv.get(), posix::environment())
                 : ::posix_spawn(&pid, argv.program(), actions.get(), &attr, argv.get(), posix::environment());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(posix::errno_text(rc));
    // Reap it whenever it ends so it never lingers as a zombie.
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return static_cast<std::uint32_t>(pid);
}

}  // namespace kestrel::platform
