// file_name_registry.h - FileNameRegistry: the process-wide set of file names
// whose load or save is in progress, which makes loads and saves of one file
// exclusive across threads.
//
// Names are compared byte by byte: "a.xml" and "./a.xml" are different
// names. The registry's one mutex is held only while the set is looked at or
// changed, never while a file is read or written. Waiting has no time-out.
//
// REQUIRES: a thread never acquires a name it already holds (it would wait
// for itself forever). Different names never wait for each other.
#ifndef CORVANE_XML_FILE_NAME_REGISTRY_H
#define CORVANE_XML_FILE_NAME_REGISTRY_H

#include <cstddef>
#include <string>

// Waits until name is not held, then holds it. Returns the caller's copy of
// the name, to be handed to ReleaseFileName.
std::string AcquireFileName(const std::string& name);

// Ends the hold on name and wakes the threads waiting for it. Releasing a
// name that is not held changes nothing.
void ReleaseFileName(const std::string& name);

// For tests only: whether name is held now, and how many threads are waiting in
// AcquireFileName now (for any name). Both may be stale as soon as they
// return, unless the caller knows that no other thread acquires or releases.
bool IsFileNameHeldForTest(const std::string& name);
std::size_t FileNameWaiterCountForTest();

// Holds a file name for the lifetime of the object, so that every way out
// of a load or save releases it.
class FileNameHold {
public:
    explicit FileNameHold(const std::string& name) : Name_(AcquireFileName(name)) {}
    ~FileNameHold() { ReleaseFileName(Name_); }

    FileNameHold(const FileNameHold&) = delete;
    FileNameHold& operator=(const FileNameHold&) = delete;

    const std::string& Name() const { return Name_; }

private:
    std::string Name_;
};

#endif  // CORVANE_XML_FILE_NAME_REGISTRY_H
