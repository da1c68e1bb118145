/*
 * Decides once per process whether another copy is running by taking an exclusive lock, without
 * waiting, in the first of four places that can hold one: a lock file in the private runtime
 * folder, one in the private lock folder, one in a per-user folder under the temp folder, and
 * finally an abstract unix socket. Each attempt returns Taken, HeldElsewhere or Unusable, and only
 * Unusable moves on to the next place. A taken lock's descriptor is left open, so the kernel keeps
 * the lock until the process ends. The two path functions name the same files the lock attempts
 * use.
 */
#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/private_folder.h"
#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

// Taken: this process holds the lock now; HeldElsewhere: another process of ours holds it;
// Unusable: this place cannot decide, so the next place is tried.
enum class Lock { Taken, HeldElsewhere, Unusable };

// Only a value starting with '/' counts; an unset, empty or relative value gives null.
const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

// Named by effective uid, so uid 1000 gives "tunnix-1000"; used both for the temp folder and for
// the socket name.
std::string user_tag() { return "tunnix-" + std::to_string(::geteuid()); }

std::filesystem::path private_temp_folder() {
    const char* temp = absolute_env("TMPDIR");
    return std::filesystem::path(temp ? temp : "/tmp") / user_tag();
}

Lock unusable(const std::filesystem::path& path, const char* why) {
    trace("single instance: cannot lock " + path.string() + ": " + why);
    return Lock::Unusable;
}

Lock lock_file(const std::filesystem::path& path) {
    // O_NOFOLLOW makes a symlink at the path fail the open instead of being followed.
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return unusable(path, std::strerror(errno));
    struct stat st;
    // A file that another user put at our path in a shared folder must not decide for us.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return unusable(path, "not a regular file of ours");
    }
    int rc;
    // LOCK_NB makes a lock held by another process fail at once with EWOULDBLOCK; a signal's EINTR
    // is retried.
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return Lock::Taken;  // fd stays open for the process's life
    const int error = errno;
    ::close(fd);
    // Only EWOULDBLOCK means somebody holds the lock; any other error, such as a file system
    // without flock, makes this place unusable.
    return error == EWOULDBLOCK ? Lock::HeldElsewhere : unusable(path, std::strerror(error));
}

Lock lock_in_private_temp_folder() {
    const std::filesystem::path dir = private_temp_folder();
    // EEXIST is accepted because the folder may already exist, possibly made by someone else; the
    // checks below decide whether it may be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return unusable(dir, std::strerror(errno));
    struct stat st;
    // lstat rather than stat, so a symlink planted at the folder's path fails S_ISDIR instead of
    // leading elsewhere.
    if (::lstat(dir.c_str(), &st) != 0) return unusable(dir, std::strerror(errno));
    // The mask 022 refuses a folder that its group or others may write to.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        return unusable(dir, "not a private folder of ours");
    return lock_file(dir / "tunnix.lock");
}

// The lock in the user's own lock folder, which no other user can plant or fill.
Lock lock_in_private_folder() {
    std::string why;
    const std::filesystem::path dir = private_lock_folder(why);
    if (dir.empty()) {
        trace("single instance: no private lock folder: " + why);
        return Lock::Unusable;
    }
    // The host name is part of the file name, so copies on different hosts use different lock
    // files.
    return lock_file(dir / ("tunnix-" + host_name() + ".lock"));
}

Lock lock_abstract_socket() {
    const std::string name = user_tag();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays zero from the value-initialised address; the name follows without a
    // terminating zero, and length counts exactly the zero byte plus the name.
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const std::filesystem::path shown = "@" + name;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return unusable(shown, std::strerror(errno));
    // bind succeeds only while no socket holds the name; the name is freed when the socket closes,
    // which includes the process dying.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        // Listening lets a later copy connect and see whose socket this is.
        if (::listen(fd, SOMAXCONN) == 0) return Lock::Taken;  // fd stays open for the process's life
        const int error = errno;
        ::close(fd);
        return unusable(shown, std::strerror(error));
    }
    if (errno != EADDRINUSE) {
        const int error = errno;
        ::close(fd);
        return unusable(shown, std::strerror(error));
    }
    // EADDRINUSE: someone holds the name; connecting shows whether it is a listener and whose it
    // is.
    int rc;
    do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        // A listener whose queue is full is still a listener; anything else means nobody does.
        return error == EAGAIN ? Lock::HeldElsewhere : unusable(shown, std::strerror(error));
    }
    ucred peer{};
    socklen_t peer_size = sizeof peer;
    // SO_PEERCRED gives the listener's credentials; only the same effective uid counts as another
    // copy, so a name squatted by another user makes this place unusable.
    const bool ours = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) == 0 && peer.uid == ::geteuid();
    ::close(fd);
    return ours ? Lock::HeldElsewhere : unusable(shown, "bound by another user");
}

// Places are tried in the order the header gives, each only when the one before is Unusable; when
// all four are Unusable the result is false and the program runs without a lock.
bool lock_held_elsewhere() {
    Lock lock = Lock::Unusable;
    if (const std::filesystem::path runtime_dir = private_runtime_folder(); !runtime_dir.empty())
        lock = lock_file(runtime_dir / "tunnix.lock");
    if (lock == Lock::Unusable) lock = lock_in_private_folder();
    if (lock == Lock::Unusable) lock = lock_in_private_temp_folder();
    if (lock == Lock::Unusable) lock = lock_abstract_socket();
    if (lock == Lock::Unusable) trace("single instance: no lock could be taken; running without one");
    return lock == Lock::HeldElsewhere;
}

}  // namespace

std::filesystem::path private_temp_lock_path() { return private_temp_folder() / "tunnix.lock"; }

std::filesystem::path single_instance_lock_path() {
    if (const std::filesystem::path runtime_dir = private_runtime_folder(); !runtime_dir.empty())
        return runtime_dir / "tunnix.lock";
    std::string why;
    const std::filesystem::path dir = private_lock_folder(why);
    return dir.empty() ? private_temp_lock_path() : dir / ("tunnix-" + host_name() + ".lock");
}

bool another_copy_running() {
    // A function-local static: the lock is tried only on the first call, with thread-safe
    // initialisation, and every later call returns that first answer.
    static const bool running = lock_held_elsewhere();
    return running;
}

}  // namespace tunnix::posix
