#include "platform/processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/fs.hpp"

namespace kestrel::platform {

namespace {

std::string base_name(std::string_view p) {
    auto slash = p.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string image_name(const std::string& dir) {
    char buf[4096];
    ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
    std::string exe;
    if (n > 0) {
        exe = base_name(std::string_view(buf, static_cast<std::size_t>(n)));
        // The kernel appends " (deleted)" to the link of a replaced executable.
        if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
        if (!exe.starts_with("wine")) return exe;
    }
    std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    if (!argv0.empty()) return base_name(argv0);
    return exe;
}

// The user a process runs for: the real one of its "Uid:" line (a program that switched its
// effective user still runs for whoever started it); nullopt when it cannot be read.
std::optional<uid_t> real_user(const std::string& dir) {
    std::ifstream status(dir + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Uid:")) return static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
    return std::nullopt;
}

}  // namespace

Result<std::vector<ProcessEntry>> snapshot_processes() {
    DIR* d = ::opendir("/proc");
    if (!d) return fail(describe_last_error());
    std::vector<ProcessEntry> out;
    const uid_t me = ::getuid();
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(e->d_name, &end, 10);
        if (!end || *end != '\0' || pid == 0) continue;
        std::string dir = std::string("/proc/") + e->d_name;
        if (real_user(dir) != me) continue;
        std::string name = image_name(dir);
        if (name.empty()) continue;  // kernel threads have neither
        out.push_back({static_cast<std::uint32_t>(pid), std::move(name)});
    }
    ::closedir(d);
    return out;
}

namespace {

// The short-name files of the processes the last lookup saw, kept open between lookups: a
// process's name is then one read of its open file, which the kernel writes anew on every read
// (a process that started another program since shows that one's name), where opening and
// closing `/proc/<pid>/comm` every time was nine tenths of a lookup's cost. A process that ended
// leaves a file that answers nothing, so a number taken again by a new process is opened afresh.
//
// Kernel threads, half the entries of `/proc`, are never read again: one cannot become a
// program. Each entry's inode number tells one process from the next that takes its number
// (the kernel gives each process's folder an inode of its own), so a thread's number reused by a
// program is looked at as new. And `/proc` is listed again only when a process or thread has been
// made since the last listing (the kernel's count of them, in /proc/loadavg, moved): otherwise
// the processes are those it listed, less the ones that ended.
class NameFiles {
public:
    ~NameFiles() {
        for (const auto& [pid, known] : known_)
            if (known.fd >= 0) ::close(known.fd);
        if (loadavg_ >= 0) ::close(loadavg_);
    }

    // One lookup's reading: `seen` is called with every process's number and short name, in
    // the order of their numbers.
    template <class Seen>
    Status read_all(Seen&& seen) {
        std::lock_guard hold(lock_);
        // Read before listing, so that a process made while the listing runs is listed next time.
        const std::optional<unsigned long> newest = newest_task();
        if (newest && listed_whole_ && newest == listed_newest_) {
            // No process (nor thread) has been made since the last listing, which kept every one
            // it saw: the processes now are those of that listing that are still there.
            for (auto it = known_.begin(); it != known_.end();) {
                if (it->second.kernel_thread) {
                    ++it;
                    continue;
                }
                char comm[64];
                const ssize_t n = ::pread(it->second.fd, comm, sizeof comm, 0);
                if (n <= 0) {
                    ::close(it->second.fd);  // ended
                    it = known_.erase(it);
                    continue;
                }
                std::string_view short_name(comm, static_cast<std::size_t>(n));
                if (short_name.ends_with('\n')) short_name.remove_suffix(1);
                seen(it->first, short_name);
                ++it;
            }
            return {};
        }
        DIR* d = ::opendir("/proc");
        if (!d) return fail(describe_last_error());
        const int proc = ::dirfd(d);
        std::map<unsigned long, Known> kept;
        std::size_t kept_files = 0;
        bool whole = true;
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            unsigned long pid = std::strtoul(e->d_name, &end, 10);
            if (!end || *end != '\0' || pid == 0) continue;
            Known entry{static_cast<std::uint64_t>(e->d_ino), -1, false};
            char comm[64];
            ssize_t n = -1;
            if (auto was = known_.find(pid); was != known_.end()) {
                if (was->second.inode == entry.inode) entry = was->second;
                else if (was->second.fd >= 0) ::close(was->second.fd);
                known_.erase(was);
            }
            if (entry.kernel_thread) {
                kept.emplace(pid, entry);
                continue;
            }
            if (entry.fd >= 0) {
                n = ::pread(entry.fd, comm, sizeof comm, 0);
                if (n <= 0) {
                    ::close(entry.fd);  // the process it was opened for ended
                    entry.fd = -1;
                }
            }
            if (entry.fd < 0) {
                entry.fd = ::openat(proc, (std::string(e->d_name) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
                if (entry.fd < 0) {
                    if (errno != ENOENT && errno != ESRCH) whole = false;  // not just ended meanwhile
                    continue;
                }
                n = ::pread(entry.fd, comm, sizeof comm, 0);
                if (n > 0 && is_kernel_thread(proc, e->d_name)) {
                    ::close(entry.fd);
                    kept.emplace(pid, Known{entry.inode, -1, true});
                    continue;
                }
            }
            if (n > 0 && kept_files < limit()) {
                kept.emplace(pid, entry);
                ++kept_files;
            } else {
                if (n > 0) whole = false;  // seen, but not kept
                ::close(entry.fd);
            }
            if (n <= 0) continue;
            std::string_view short_name(comm, static_cast<std::size_t>(n));
            if (short_name.ends_with('\n')) short_name.remove_suffix(1);
            seen(pid, short_name);
        }
        ::closedir(d);
        for (const auto& [pid, gone] : known_)  // processes that ended
            if (gone.fd >= 0) ::close(gone.fd);
        known_ = std::move(kept);
        listed_whole_ = whole;
        listed_newest_ = newest;
        return {};
    }

private:
    struct Known {
        std::uint64_t inode = 0;
        int fd = -1;  // the open short-name file; -1 for a kernel thread
        bool kernel_thread = false;
    };

    // The kernel's own threads carry PF_KTHREAD in the flags of their `stat` line (its ninth field).
    static bool is_kernel_thread(int proc, const char* pid) {
        const int fd = ::openat(proc, (std::string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        char line[1024];
        const ssize_t n = ::read(fd, line, sizeof line - 1);
        ::close(fd);
        if (n <= 0) return false;
        line[n] = '\0';
        // The name in parentheses may hold anything: the fields start after its last ')'.
        const char* p = std::strrchr(line, ')');
        for (int field = 2; p && field < 9; ++field) p = std::strchr(p + 1, ' ');
        if (!p) return false;
        constexpr unsigned long kKernelThread = 0x00200000;
        return (std::strtoul(p + 1, nullptr, 10) & kKernelThread) != 0;
    }

    // Files kept at most: a quarter of what the process may open, and no more than a desktop's
    // processes usually number; beyond that a name is read the slow way.
    static std::size_t limit() {
        static const std::size_t n = [] {
            rlimit files{};
            const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
            return static_cast<std::size_t>(std::min<rlim_t>(soft / 4, 1024));
        }();
        return n;
    }

    // The number the kernel gave the newest task (process or thread), the last field of
    // /proc/loadavg; it changes with every one made. Nothing where that file is not the kernel's
    // own (a container may serve its own /proc/loadavg): then every lookup lists /proc.
    std::optional<unsigned long> newest_task() {
        if (loadavg_ == -2) {
            loadavg_ = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
            struct statfs fs{};
            constexpr long kProcFs = 0x9fa0;
            if (loadavg_ >= 0 && (::fstatfs(loadavg_, &fs) != 0 || static_cast<long>(fs.f_type) != kProcFs)) {
                ::close(loadavg_);
                loadavg_ = -1;
            }
        }
        if (loadavg_ < 0) return std::nullopt;
        char text[128];
        const ssize_t n = ::pread(loadavg_, text, sizeof text - 1, 0);
        if (n <= 0) return std::nullopt;
        text[n] = '\0';
        const char* last = std::strrchr(text, ' ');
        if (!last) return std::nullopt;
        char* end = nullptr;
        const unsigned long pid = std::strtoul(last + 1, &end, 10);
        if (end == last + 1) return std::nullopt;
        return pid;
    }

    std::mutex lock_;
    std::map<unsigned long, Known> known_;
    bool listed_whole_ = false;
    std::optional<unsigned long> listed_newest_;
    int loadavg_ = -2;  // not opened yet; -1: not to be used
};

NameFiles& name_files() {
    static NameFiles files;
    return files;
}

}  // namespace

Result<std::vector<ProcessEntry>> snapshot_processes_named(const std::function<bool(std::string_view)>& may_be) {
    std::vector<ProcessEntry> out;
    KTRY(name_files().read_all([&](unsigned long pid, std::string_view short_name) {
        if (!may_be(short_name)) return;
        // Another user's processes are never looked at, as in snapshot_processes.
        const std::string dir = "/proc/" + std::to_string(pid);
        if (real_user(dir) != ::getuid()) return;
        std::string name = image_name(dir);
        if (name.empty()) return;
        out.push_back({static_cast<std::uint32_t>(pid), std::move(name)});
    }));
    return out;
}

std::optional<std::uint64_t> working_set_bytes(std::uint32_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return std::nullopt;
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    return std::nullopt;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

void mark_running() {}

bool process_exists(std::uint32_t pid) {
    if (pid == 0 || pid > 0x7FFFFFFFu) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace kestrel::platform
