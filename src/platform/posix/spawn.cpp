#include "platform/spawn.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace kestrel::platform {

Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     SpawnOptions options) {
    // A folder would otherwise fail only inside the child, after the spawn reported success.
    if (!options.search_path) {
        struct stat st;
        if (::stat(program.c_str(), &st) != 0) return fail(std::strerror(errno));
        if (S_ISDIR(st.st_mode)) return fail(std::strerror(EACCES));
    }
    std::vector<char*> argv;
    std::string prog = program.string();
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a terminal's Ctrl+C for us does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Only the standard streams reach the child: descriptors the window toolkit or another
    // thread opened without close-on-exec must not leak into it.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    pid_t pid = 0;
    int rc = options.search_path ? ::posix_spawnp(&pid, prog.c_str(), &fa, &attr, argv.data(), environ)
                                 : ::posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(std::strerror(rc));
    // Reap it whenever it ends so it never lingers as a zombie.
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return static_cast<std::uint32_t>(pid);
}

}  // namespace kestrel::platform
