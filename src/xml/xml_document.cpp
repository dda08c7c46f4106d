// xml_document.cpp - XmlDocument: TinyXML's document with the depth limit.
#include "xml/xml_document.h"

#include <sys/stat.h>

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
      OwnErrorDesc_(copy.OwnErrorDesc_) {}

XmlDocument& XmlDocument::operator=(const XmlDocument& copy) {
    // TinyXML's assignment empties the target before copying from the
    // source, which would lose everything on self-assignment.
    if (this == &copy) return *this;
    TiXmlDocument::operator=(copy);
    MaxParseDepth_ = copy.MaxParseDepth_;
    HasOwnError_ = copy.HasOwnError_;
    OwnErrorId_ = copy.OwnErrorId_;
    OwnErrorDesc_ = copy.OwnErrorDesc_;
    return *this;
}

const char* XmlDocument::Parse(const char* p, TiXmlParsingData* data, TiXmlEncoding encoding) {
    ResetOwnError();
    if (p == nullptr) return TiXmlDocument::Parse(p, data, encoding);

    // The parser works on a copy with read slack after its end (see
    // TinyXmlReadSlack), so that no text can make it read past its buffer.
    const std::string text = CopyWithReadSlack(p);
    const std::size_t length = text.size() - TinyXmlReadSlack;
    if (ExceedsParseDepth(text.c_str(), encoding, MaxParseDepth_)) {
        // TinyXML's own error flag is raised (with its generic code and no
        // position) so that its LoadFile, which tests the flag, fails too;
        // the code and text callers see are the depth error's.
        TiXmlDocument::ClearError();
        TiXmlDocument::SetError(TIXML_ERROR, nullptr, nullptr, encoding);
        SetErrorText(ParseDepthErrorId, ParseDepthErrorText);
        return nullptr;
    }
    const char* end = TiXmlDocument::Parse(text.c_str(), data, encoding);
    if (end == nullptr) return nullptr;
    // Where the parse stopped, as a position in the caller's text.
    const auto offset = static_cast<std::size_t>(end - text.c_str());
    return p + (offset < length ? offset : length);
}

namespace {

// On Linux a directory opens for reading; TinyXML then sizes its read
// buffer by seeking to the end, gets a size no allocation can meet and
// throws. A directory is a file that cannot be opened.
bool IsDirectory(std::FILE* file) {
    struct stat status {};
    return ::fstat(::fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool XmlDocument::LoadFile(TiXmlEncoding encoding) {
    const std::string filename = Value();
    return LoadFile(filename.c_str(), encoding);
}

// As TiXmlDocument::LoadFile: the name becomes the document's value, and a
// file that cannot be opened sets error 2.
bool XmlDocument::LoadFile(const char* filename, TiXmlEncoding encoding) {
    ResetOwnError();
    SetValue(filename);
    std::FILE* file = std::fopen(filename, "rb");
    if (file == nullptr) {
        SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    const bool loaded = LoadFile(file, encoding);
    std::fclose(file);
    return loaded;
}

bool XmlDocument::LoadFile(std::FILE* file, TiXmlEncoding encoding) {
    ResetOwnError();
    if (file != nullptr && IsDirectory(file)) {
        SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    return TiXmlDocument::LoadFile(file, encoding);
}

bool XmlDocument::LoadFile(const std::string& filename, TiXmlEncoding encoding) {
    return LoadFile(filename.c_str(), encoding);
}

int XmlDocument::ErrorId() const {
    return HasOwnError_ ? OwnErrorId_ : TiXmlDocument::ErrorId();
}

const char* XmlDocument::ErrorDesc() const {
    return HasOwnError_ ? OwnErrorDesc_.c_str() : TiXmlDocument::ErrorDesc();
}

void XmlDocument::ClearError() {
    ResetOwnError();
    TiXmlDocument::ClearError();
}

TiXmlNode* XmlDocument::Clone() const {
    return new XmlDocument(*this);
}

void XmlDocument::SetErrorText(int id, std::string description) {
    HasOwnError_ = true;
    OwnErrorId_ = id;
    OwnErrorDesc_ = std::move(description);
}

void XmlDocument::ResetOwnError() {
    HasOwnError_ = false;
    OwnErrorId_ = 0;
    OwnErrorDesc_.clear();
}
