// xml_file_store.cpp - load and save through the ".pending" side file.
#include "xml/xml_file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "xml/file_name_registry.h"
#include "xml/xml_print.h"

namespace {

// TinyXML's code for a file that cannot be opened; every save failure
// reports it.
constexpr int StoreErrorId = TiXmlBase::TIXML_ERROR_OPENING_FILE;

// "<what><code> - <system text>", e.g. "create error 2 - No such file or
// directory". The message is taken with strerror_r: several threads may
// fail at once.
std::string ErrnoText(const char* what, int code) {
    char buffer[256];
    const char* message = ::strerror_r(code, buffer, sizeof buffer);
    std::string text = what;
    text += std::to_string(code);
    text += " - ";
    text += message;
    return text;
}

// fopen(pending, "wb"), except that the open never waits: a FIFO under
// the pending name would hold a plain open until a reader came (without a
// reader the open now fails with ENXIO). A FIFO that has a reader is not
// written either (EINVAL): the reader would take the text and the FIFO
// would then be renamed over the file. On failure returns null with errno
// set.
std::FILE* CreatePending(const std::string& pending) {
    const int fd =
        ::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat status {};
    int flags = -1;
    if (::fstat(fd, &status) != 0 || S_ISFIFO(status.st_mode) ||
        (flags = ::fcntl(fd, F_GETFL)) == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

// True when path names a regular file (not following a final symbolic
// link: a link is left where it is).
bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Deletes the oldest copies "<name><infix>*" beside name beyond keep. The
// stamps sort by time; a "-2" suffix sorts after its plain name.
void PruneCopies(const std::string& name, std::size_t keep) {
    const std::size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? name : name.substr(slash + 1)) +
                               XmlFileStore::UnreadableInfix;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> copies;
    while (const dirent* entry = ::readdir(d)) {
        const std::string entryName = entry->d_name;
        if (entryName.compare(0, prefix.size(), prefix) == 0) copies.push_back(entryName);
    }
    ::closedir(d);
    if (copies.size() <= keep) return;
    std::sort(copies.begin(), copies.end(), [&](const std::string& a, const std::string& b) {
        // Stamps of one length; "-N" suffixes after the plain stamp, by N.
        if (a.size() != b.size()) {
            const std::size_t stamp = prefix.size() + 16;
            const int byStamp = a.compare(0, stamp, b, 0, stamp);
            if (byStamp != 0) return byStamp < 0;
            return a.size() < b.size();
        }
        return a < b;
    });
    const std::string base = slash == std::string::npos ? "" : dir;
    for (std::size_t i = 0; i + keep < copies.size(); ++i) ::unlink((base + copies[i]).c_str());
}

// Renames the unreadable file from aside and records it.
void KeepAside(const std::string& from, const char* reason, UnreadableFiles& unreadable) {
    UnreadableFiles::Copy copy;
    copy.From = from;
    copy.Reason = reason;
    const std::string base = from + XmlFileStore::UnreadableInfix + unreadable.Stamp;
    std::string to = base;
    // Never over an earlier copy: link() fails where the name is taken.
    for (int n = 2; n < 100; ++n) {
        if (::link(from.c_str(), to.c_str()) == 0) break;
        if (errno != EEXIST) {
            to.clear();
            break;
        }
        to = base + "-" + std::to_string(n);
    }
    if (!to.empty() && ::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        to.clear();
        errno = error;
    }
    if (to.empty()) {
        copy.Error = ErrnoText("rename error ", errno);
    } else {
        copy.To = to;
        PruneCopies(from, unreadable.Keep);
    }
    unreadable.Copies.push_back(std::move(copy));
}

}  // namespace

bool XmlFileStore::Load(XmlDocument& document, const std::string& path) {
    return Load(document, path, nullptr);
}

bool XmlFileStore::Load(XmlDocument& document, const std::string& path,
                        UnreadableFiles* unreadable) {
    FileNameHold hold(path);
    const std::string pending = path + PendingSuffix;

    // LoadFile empties the document only once the file is open; empty it
    // (and its error) first, so that a failed load never leaves stale
    // nodes or a stale error behind.
    document.Clear();
    document.ClearError();
    if (document.LoadFile(pending) && document.RootElement() != nullptr) {
        // The pending file holds the newest complete save: it becomes the
        // file. Should the rename fail, the next load takes it again.
        std::rename(pending.c_str(), path.c_str());
        document.SetValue(path);
        return true;
    }
    if (unreadable != nullptr && IsRegularFile(pending))
        KeepAside(pending, document.Error() ? document.ErrorDesc() : "no root element",
                  *unreadable);

    document.Clear();
    document.ClearError();
    if (document.LoadFile(path)) {
        // A file that parses without a root element holds no registry
        // either; the load still counts as made.
        if (unreadable != nullptr && document.RootElement() == nullptr && IsRegularFile(path))
            KeepAside(path, "no root element", *unreadable);
        return true;
    }
    if (unreadable != nullptr && IsRegularFile(path))
        KeepAside(path, document.ErrorDesc(), *unreadable);
    // TinyXML keeps the nodes it parsed before the error; a half-read
    // registry must not pass for the file's content.
    document.Clear();
    return false;
}

bool XmlFileStore::Save(XmlDocument& document, const std::string& path) {
    // Printed to memory before the name is taken: the name is held only for
    // the file work.
    const std::string text = PrintXmlForFile(document);
    const std::size_t size = text.size();

    FileNameHold hold(path);
    const std::string pending = path + PendingSuffix;
    std::string error;
    std::size_t written = 0;
    bool created = false;

    std::FILE* file = CreatePending(pending);
    if (file == nullptr) {
        error = ErrnoText("create error ", errno);
    } else {
        created = true;
        // One write of the whole text; then the data is flushed and forced
        // to disk before the file is closed and renamed, so that the rename
        // never puts a file in place whose data could still be lost. A
        // failing flush or sync fails the save: the data did not reach the
        // disk.
        written = std::fwrite(text.data(), 1, size, file);
        if (std::ferror(file) != 0) error = ErrnoText("write error ", errno);
        if (std::fflush(file) != 0 && error.empty()) error = ErrnoText("write error ", errno);
        if (::fsync(::fileno(file)) != 0 && error.empty()) error = ErrnoText("sync error ", errno);
        if (std::fclose(file) != 0 && error.empty()) error = ErrnoText("close error ", errno);
    }
    if (error.empty() && written != size) {
        error = "only wrote " + std::to_string(written) + " of " + std::to_string(size) + " bytes";
    }

    if (!error.empty()) {
        // Only a pending file this save made is deleted: when the create
        // failed, whatever stands under the pending name (a complete
        // pending file of an earlier save whose rename failed, say) is not
        // ours to remove.
        if (created) ::unlink(pending.c_str());
        document.SetErrorText(StoreErrorId, std::move(error));
        return false;
    }

    if (std::rename(pending.c_str(), path.c_str()) != 0 && errno != ENOENT) {
        document.SetErrorText(StoreErrorId,
                              ErrnoText("Failed to rename .xml.pending to .xml file ", errno));
        return false;
    }
    return true;
}
