// xml_file_store.h - XmlFileStore: guarded load and save of an XML file
// through a side file, the file's name with PendingSuffix appended.
//
// A save writes the whole document to the pending file, forces it to disk
// and renames it over the file, so a save cut off at any point (a crash, a
// kill, a power cut after the data reached the disk) leaves the previous
// file in place. On disk a file is then in one of three states:
//   - only the file (normal);
//   - the file and a complete pending file: a save was cut between writing
//     and renaming; the next load takes the pending content and renames it
//     into place;
//   - the file and a partial pending file: a save was cut while writing;
//     the next load takes the file and leaves the pending file, which the
//     next save overwrites.
//
// Loads and saves of one path are exclusive across threads (they hold the
// path in FileNameRegistry from start to end); different paths do not wait
// for each other. REQUIRES: the caller holds no load or save of the same
// path (it would wait for itself).
#ifndef CORVANE_XML_XML_FILE_STORE_H
#define CORVANE_XML_XML_FILE_STORE_H

#include <cstddef>
#include <string>
#include <vector>

#include "xml/xml_document.h"

// What a load did with files it could not read, when asked to keep them.
struct UnreadableFiles {
    // In: the time in the copies' names ("20261226T014605Z"), and how many
    // copies of each file are kept at most (the newest; older ones are
    // deleted once a new one is made).
    std::string Stamp;
    std::size_t Keep = 3;

    // Out: one entry per file kept aside, pending file first.
    struct Copy {
        std::string From;    // the file that did not read
        std::string To;      // its new name; empty when the rename failed
        std::string Reason;  // the document's error text for it
        std::string Error;   // the rename's error text, when it failed
    };
    std::vector<Copy> Copies;
};

class XmlFileStore {
public:
    static constexpr const char* PendingSuffix = ".pending";
    // In the name of a copy kept aside: "<file>.unreadable-<stamp>".
    static constexpr const char* UnreadableInfix = ".unreadable-";

    // Loads path into document, preferring a pending file that parses and
    // holds a root element (which then becomes the file, renamed into
    // place). A pending file that does not parse, or parses without a root
    // element (a save cut short may leave just the declaration), stays on
    // disk and path itself is loaded.
    // On success returns true; the document holds the loaded content.
    // On failure returns false; the document is empty and holds TinyXML's
    // error for the file: code 2 when it cannot be opened, the parse error
    // (17 for nesting too deep) when it does not parse.
    static bool Load(XmlDocument& document, const std::string& path);
    // The same, except that a regular file that is there and cannot be read
    // (it does not parse, holds no root element, or is too large) is first
    // renamed aside to "<name>.unreadable-<Stamp>" (with "-2", "-3", ...
    // appended should that name be taken), for the pending file and for the
    // file alike, so that the next save cannot overwrite what it held; its
    // bytes stay as they were. Only the Keep newest copies of each name are
    // kept. What was done is in unreadable->Copies; nothing is logged.
    static bool Load(XmlDocument& document, const std::string& path, UnreadableFiles* unreadable);

    // Prints document with four-space indent and "\n" line breaks, writes it
    // to the pending file, forces it to disk and renames it over path.
    // On success returns true and leaves the document's error state as it
    // was. On failure returns false and sets the document's ErrorId() to 2
    // and its ErrorDesc() to what failed (Error() is left as it was):
    //   "create error <errno> - <text>"   the pending file cannot be made;
    //   "write error <errno> - <text>"    writing or flushing it failed;
    //   "sync error <errno> - <text>"     forcing it to disk failed;
    //   "close error <errno> - <text>"    closing it failed;
    //   "only wrote <n> of <size> bytes"  the write stopped short;
    // in these cases the pending file this save made is deleted and the file
    // under path is untouched; and
    //   "Failed to rename .xml.pending to .xml file <errno> - <text>"
    // when the rename fails, in which case the complete pending file stays
    // and the next load takes it. A rename that finds the pending file gone
    // (ENOENT) counts as success. Nothing is logged.
    static bool Save(XmlDocument& document, const std::string& path);
};

#endif  // CORVANE_XML_XML_FILE_STORE_H
