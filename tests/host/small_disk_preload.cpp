// small_disk_preload.cpp - a small disk for one folder, as an LD_PRELOAD library.
//
// Where a test may not mount a small file system (no root, no mount
// namespace), the host runs with this library preloaded: every write() to a
// file under CORVANE_SMALL_DISK_DIR fails with ENOSPC (or is cut short) once
// the files under that folder take CORVANE_SMALL_DISK_KB kilobytes, each
// counted in whole 4 KiB blocks, and statvfs() of a path under it reports
// what is left. Deleting files frees their space, as on a disk. Nothing
// else is changed.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned long long Block = 4096;

const char* Folder() {
    static const char* folder = std::getenv("CORVANE_SMALL_DISK_DIR");
    return folder;
}

unsigned long long Capacity() {
    static const unsigned long long bytes = [] {
        const char* kb = std::getenv("CORVANE_SMALL_DISK_KB");
        return kb != nullptr ? std::strtoull(kb, nullptr, 10) * 1024 : 0;
    }();
    return bytes;
}

bool Under(const char* path) {
    const char* folder = Folder();
    if (folder == nullptr || path == nullptr) return false;
    const std::size_t n = std::strlen(folder);
    return std::strncmp(path, folder, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

bool FdUnder(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    return Under(target);
}

unsigned long long UsedIn(const char* folder, int depth) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return 0;
    unsigned long long used = 0;
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        char path[PATH_MAX];
        std::snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
        struct stat st {};
        if (lstat(path, &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            used += (static_cast<unsigned long long>(st.st_size) + Block - 1) / Block * Block;
        } else if (S_ISDIR(st.st_mode) && depth < 4) {
            used += Block + UsedIn(path, depth + 1);
        }
    }
    closedir(dir);
    return used;
}

unsigned long long Free() {
    const unsigned long long used = UsedIn(Folder(), 0);
    return used < Capacity() ? Capacity() - used : 0;
}

void Shrink(struct statvfs* st) {
    const unsigned long long unit = st->f_frsize != 0 ? st->f_frsize : Block;
    st->f_blocks = Capacity() / unit;
    st->f_bfree = Free() / unit;
    st->f_bavail = st->f_bfree;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    using WriteFn = ssize_t (*)(int, const void*, size_t);
    static const auto real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    if (Folder() != nullptr && count > 0 && FdUnder(fd)) {
        // The write may use the rest of the file's last block and the free
        // blocks; a file is counted in whole blocks.
        struct stat st {};
        unsigned long long slack = 0;
        if (fstat(fd, &st) == 0 && st.st_size % Block != 0) slack = Block - st.st_size % Block;
        const unsigned long long room = Free() + slack;
        if (room == 0) {
            errno = ENOSPC;
            return -1;
        }
        if (count > room) count = room;
    }
    return real(fd, buffer, count);
}

extern "C" int statvfs(const char* path, struct statvfs* st) {
    using StatvfsFn = int (*)(const char*, struct statvfs*);
    static const auto real = reinterpret_cast<StatvfsFn>(dlsym(RTLD_NEXT, "statvfs"));
    const int rc = real(path, st);
    if (rc == 0 && Under(path)) Shrink(st);
    return rc;
}
