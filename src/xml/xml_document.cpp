// xml_document.cpp - XmlDocument: TinyXML's document with the depth limit.
#include "xml/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "xml/parse_depth.h"

XmlDocument::XmlDocument() = default;

XmlDocument::XmlDocument(const char* documentName) : TiXmlDocument(documentName) {}

XmlDocument::XmlDocument(const std::string& documentName) : TiXmlDocument(documentName) {}

XmlDocument::XmlDocument(const XmlDocument& copy)
    : TiXmlDocument(copy),
      MaxParseDepth_(copy.MaxParseDepth_),
      HasOwnError_(copy.HasOwnError_),
      OwnErrorId_(copy.OwnErrorId_),
      OwnErrorDesc_(copy.OwnErrorDesc_),
      Refusal_(copy.Refusal_) {}

XmlDocument& XmlDocument::operator=(const XmlDocument& copy) {
    // TinyXML's assignment empties the target before copying from the
    // source, which would lose everything on self-assignment.
    if (this == &copy) return *this;
    TiXmlDocument::operator=(copy);
    MaxParseDepth_ = copy.MaxParseDepth_;
    HasOwnError_ = copy.HasOwnError_;
    OwnErrorId_ = copy.OwnErrorId_;
    OwnErrorDesc_ = copy.OwnErrorDesc_;
    Refusal_ = copy.Refusal_;
    return *this;
}

const char* XmlDocument::Parse(const char* p, TiXmlParsingData* data, TiXmlEncoding encoding) {
    ResetOwnError();
    if (p == nullptr) return TiXmlDocument::Parse(p, data, encoding);

    // The parser works on a copy with read slack after its end (see
    // TinyXmlReadSlack), so that no text can make it read past its buffer.
    const std::string text = CopyWithReadSlack(p);
    const char* end = ParsePadded(text, data, encoding);
    if (end == nullptr) return nullptr;
    // Where the parse stopped, as a position in the caller's text.
    const std::size_t length = text.size() - TinyXmlReadSlack;
    const auto offset = static_cast<std::size_t>(end - text.c_str());
    return p + (offset < length ? offset : length);
}

bool XmlDocument::ParseText(const char* data, std::size_t length, TiXmlEncoding encoding) {
    ResetOwnError();
    const std::string text = CopyWithReadSlack(data, length);
    (void)ParsePadded(text, nullptr, encoding);
    return !Error();
}

const char* XmlDocument::ParsePadded(const std::string& text, TiXmlParsingData* data,
                                     TiXmlEncoding encoding) {
    const std::size_t length = text.size() - TinyXmlReadSlack;
    const ParseLimits limits{MaxParseDepth_, MaxAttributesPerElement, MaxNodesFor(length)};
    switch (CheckPaddedParseBounds(text.c_str(), encoding, limits)) {
    case ParseBound::Within:
        break;
    case ParseBound::TooDeep:
        Refuse(XmlRefusal::TooDeep, TIXML_ERROR, ParseDepthErrorId, ParseDepthErrorText);
        return nullptr;
    case ParseBound::TooManyAttributes:
        Refuse(XmlRefusal::TooManyAttributes, TIXML_ERROR, AttributeCountErrorId,
               AttributeCountErrorText);
        return nullptr;
    case ParseBound::TooManyNodes:
        Refuse(XmlRefusal::TooManyNodes, TIXML_ERROR, NodeCountErrorId, NodeCountErrorText);
        return nullptr;
    }
    return TiXmlDocument::Parse(text.c_str(), data, encoding);
}

namespace {

// What LoadFile may read: a regular file of at most MaxFileSize bytes.
XmlRefusal CheckReadable(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return XmlRefusal::NotRegularFile;
    if (static_cast<std::uint64_t>(status.st_size) > MaxFileSize) return XmlRefusal::FileTooLarge;
    return XmlRefusal::None;
}

}  // namespace

bool XmlDocument::LoadFile(TiXmlEncoding encoding) {
    const std::string filename = Value();
    return LoadFile(filename.c_str(), encoding);
}

// As TiXmlDocument::LoadFile: the name becomes the document's value, and a
// file that cannot be opened sets error 2. The open does not wait (a FIFO
// without a writer would hold it for ever); only once the path is known to
// be a regular file is it read, in the ordinary blocking way.
bool XmlDocument::LoadFile(const char* filename, TiXmlEncoding encoding) {
    ResetOwnError();
    SetValue(filename);
    const int fd = ::open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    const XmlRefusal refusal = CheckReadable(fd);
    std::FILE* file = nullptr;
    if (refusal == XmlRefusal::None) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1)
            file = ::fdopen(fd, "rb");
    }
    if (file == nullptr) {
        ::close(fd);
        RefuseFile(refusal);
        return false;
    }
    const bool loaded = LoadFile(file, encoding);
    std::fclose(file);
    return loaded;
}

bool XmlDocument::LoadFile(std::FILE* file, TiXmlEncoding encoding) {
    ResetOwnError();
    if (file != nullptr) {
        if (const XmlRefusal refusal = CheckReadable(::fileno(file)); refusal != XmlRefusal::None) {
            RefuseFile(refusal);
            return false;
        }
    }
    return TiXmlDocument::LoadFile(file, encoding);
}

bool XmlDocument::LoadFile(const std::string& filename, TiXmlEncoding encoding) {
    return LoadFile(filename.c_str(), encoding);
}

int XmlDocument::ErrorId() const { return HasOwnError_ ? OwnErrorId_ : TiXmlDocument::ErrorId(); }

const char* XmlDocument::ErrorDesc() const {
    return HasOwnError_ ? OwnErrorDesc_.c_str() : TiXmlDocument::ErrorDesc();
}

void XmlDocument::ClearError() {
    ResetOwnError();
    TiXmlDocument::ClearError();
}

TiXmlNode* XmlDocument::Clone() const { return new XmlDocument(*this); }

void XmlDocument::SetErrorText(int id, std::string description) {
    HasOwnError_ = true;
    OwnErrorId_ = id;
    OwnErrorDesc_ = std::move(description);
}

void XmlDocument::ResetOwnError() {
    HasOwnError_ = false;
    OwnErrorId_ = 0;
    OwnErrorDesc_.clear();
    Refusal_ = XmlRefusal::None;
}

void XmlDocument::Refuse(XmlRefusal refusal, int tinyId, int id, const char* description) {
    TiXmlDocument::ClearError();
    TiXmlDocument::SetError(tinyId, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    SetErrorText(id, description);
    Refusal_ = refusal;
}

void XmlDocument::RefuseFile(XmlRefusal refusal) {
    switch (refusal) {
    case XmlRefusal::FileTooLarge:
        Refuse(refusal, TIXML_ERROR_OPENING_FILE, FileSizeErrorId, FileSizeErrorText);
        return;
    case XmlRefusal::NotRegularFile:
        Refuse(refusal, TIXML_ERROR_OPENING_FILE, TIXML_ERROR_OPENING_FILE,
               NotRegularFileErrorText);
        return;
    case XmlRefusal::None:
    case XmlRefusal::TooDeep:
    case XmlRefusal::TooManyAttributes:
    case XmlRefusal::TooManyNodes:
        break;
    }
    // The descriptor passed its checks but could not become a stream.
    SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
}
