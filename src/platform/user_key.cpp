/*
 * Reads the user's key file, or makes it when there is none. user_key tries read_key first; a file
 * that exists but fails its checks ends in false and is not replaced, since a new key could not
 * open what the old one sealed. Only ENOENT leads on to the folder, the check of its owner and
 * make_key.
 */
#include "platform/user_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/registry_store.h"

namespace {

// Each missing level of the folder, made 0700.
bool make_private_directory(const std::string& dir) {
    // Starting at 1 skips the root's slash: /a/b gives /a, then /a/b at npos, where the loop ends.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// Owned by this user, a regular file, and closed to everybody else.
bool private_file(int fd) {
    struct stat st{};
    // 077 covers the permission bits of group and others: 0600 leaves 0, while 0640 leaves 040 and
    // fails.
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool read_whole(int fd, uint8_t* out, uint32_t size) {
    uint32_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        // An end of file before `size` bytes is a failure, so a short key is not used.
        if (n <= 0) return false;
        got += static_cast<uint32_t>(n);
    }
    return true;
}

bool random_bytes(uint8_t* out, uint32_t size) {
    uint32_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<uint32_t>(n);
    }
    return true;
}

bool read_key(const std::string& path, uint8_t key[USER_KEY_SIZE]) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The checks look at the open descriptor, so they hold for the very file that is read.
    const bool ok = private_file(fd) && read_whole(fd, key, USER_KEY_SIZE);
    close(fd);
    return ok;
}

// Written beside the key's place and linked there, so a second process that
// makes one at the same time cannot leave a torn key: the first link wins.
bool make_key(const std::string& dir, const std::string& path, uint8_t key[USER_KEY_SIZE]) {
    if (!random_bytes(key, USER_KEY_SIZE)) return false;
    std::string temp = dir + "/prefs.key.XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    ssize_t written = 0;
    while (written < static_cast<ssize_t>(USER_KEY_SIZE)) {
        const ssize_t n = write(fd, key + written, USER_KEY_SIZE - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    // fsync comes before the link, so the key's name does not appear ahead of its bytes.
    const bool complete = written == static_cast<ssize_t>(USER_KEY_SIZE) && fchmod(fd, 0600) == 0 && fsync(fd) == 0;
    close(fd);
    // link fails with EEXIST when the key is already there; rename would replace it.
    const bool linked = complete && link(temp.c_str(), path.c_str()) == 0;
    // Kept across unlink, which may change errno; user_key tests it.
    const int link_error = errno;
    unlink(temp.c_str());
    errno = link_error;
    return linked;
}

}  // namespace

bool user_key(uint8_t key[USER_KEY_SIZE]) {
    const std::string dir = config_directory();
    const std::string path = dir + "/prefs.key";
    if (read_key(path, key)) return true;
    if (access(path.c_str(), F_OK) == 0 || errno != ENOENT) return false;
    if (!make_private_directory(dir)) return false;
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != geteuid()) return false;
    if (make_key(dir, path, key)) return true;
    // Another process linked first: its key replaces the random bytes now in `key`.
    return errno == EEXIST && read_key(path, key);
}
