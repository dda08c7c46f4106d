// xml_document.h - XmlDocument, the document type of every XML document the
// module reads or writes: a TiXmlDocument (TinyXML's standard-string build)
// that enforces a maximum parse depth on every parse.
//
// Every parse of an XmlDocument, Parse of text from the core and LoadFile of
// a file alike, first checks the text's nesting and the attributes of each
// start tag (CheckParseBounds, xml/parse_depth.h). A text whose markup nests
// deeper than MaxParseDepth(), or has a start tag with more attributes than
// MaxAttributesPerElement, is not handed to the parser. A text nesting too
// deep is refused thus: the parse fails with ErrorId() == ParseDepthErrorId and
// ErrorDesc() == ParseDepthErrorText, Error() is true, there is no error
// position (ErrorRow() and ErrorCol() are 0) and the document's nodes are
// left as they were. So TinyXML's recursive parser never recurses deeper
// than the limit, however deep the text.
//
// Error state: ErrorId() and ErrorDesc() report, besides TinyXML's own
// errors, the depth error above and the errors that XmlFileStore::Save sets
// (code 2 with a text of its own; a save leaves Error() as it was). They
// hide TiXmlDocument's functions of the same names, so read them through an
// XmlDocument, not through a TiXmlDocument reference. Every Parse, LoadFile
// and ClearError resets them.
//
// Streaming a document in with operator>> is not offered: TinyXML's stream
// reader recurses per level before any parse could check the depth.
//
// Not thread-safe, like TinyXML: one document is used by one thread at a
// time.
#ifndef CORVANE_XML_XML_DOCUMENT_H
#define CORVANE_XML_XML_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

#include <tinyxml.h>

// The nesting limit every document is made with: elements nest at most 100
// deep (the root element is level 1), and an element on level 100 may hold
// text but no markup.
inline constexpr std::int32_t DefaultMaxParseDepth = 100;

// The parse error of a text nested too deeply; the code follows TinyXML's
// own error codes.
inline constexpr int ParseDepthErrorId = 17;
inline constexpr const char* ParseDepthErrorText =
    "Elements nested too deeply (exceeds the configured maximum parse depth).";

// At most this many attributes on one element: far above any document the
// module writes (its richest element has 13), far below where TinyXML's
// attribute lookups take noticeable time (about 4 ms for one element).
inline constexpr std::size_t MaxAttributesPerElement = 1024;
inline constexpr int AttributeCountErrorId = 18;
inline constexpr const char* AttributeCountErrorText =
    "Too many attributes on one element (exceeds the configured maximum attribute count).";

// At most NodeAllowance nodes (elements, attributes, texts, other leaves)
// and one more for every BytesPerNode bytes of text: TinyXML spends some
// 200 bytes on an element and 100 on an attribute, so this keeps a parse
// within a small multiple of its text's size (docs/reliability.md has the
// figures). The module's own descriptions run at about 18 bytes per node.
inline constexpr std::size_t NodeAllowance = 65536;
inline constexpr std::size_t BytesPerNode = 8;
inline constexpr int NodeCountErrorId = 20;
inline constexpr const char* NodeCountErrorText =
    "Too many nodes for the size of the text (exceeds the configured node density).";
inline constexpr std::size_t MaxNodesFor(std::size_t textLength) {
    return NodeAllowance + textLength / BytesPerNode;
}

// At most this many bytes in a file LoadFile reads: far above any registry
// (two boards of eight cameras save about 19 kB, 255 such devices under
// 3 MB), and TinyXML reads a file whole into memory.
inline constexpr std::uint64_t MaxFileSize = 64ull * 1024 * 1024;
inline constexpr int FileSizeErrorId = 19;
inline constexpr const char* FileSizeErrorText =
    "File too large (exceeds the configured maximum file size).";

// A path that names no regular file: TinyXML's code for a file that cannot
// be opened, with a text that says why.
inline constexpr const char* NotRegularFileErrorText = "Failed to open file (not a regular file).";

// Which of the document's own bounds refused the last Parse or LoadFile.
enum class XmlRefusal {
    None,               // TinyXML's own result stands (success or its error)
    NotRegularFile,     // LoadFile of a directory, FIFO, device, ...
    FileTooLarge,       // LoadFile of a file above MaxFileSize
    TooDeep,            // nesting above MaxParseDepth()
    TooManyAttributes,  // an element above MaxAttributesPerElement
    TooManyNodes,       // more nodes than MaxNodesFor the text's length
};

class XmlFileStore;

class XmlDocument : public TiXmlDocument {
public:
    XmlDocument();
    // The name is the document's file name for LoadFile() and SaveFile().
    explicit XmlDocument(const char* documentName);
    explicit XmlDocument(const std::string& documentName);

    // Copies carry the nodes, the error state and the depth limit.
    XmlDocument(const XmlDocument& copy);
    XmlDocument& operator=(const XmlDocument& copy);
    ~XmlDocument() override = default;

    std::int32_t MaxParseDepth() const { return MaxParseDepth_; }

    // TiXmlDocument::Parse with the depth check first. TinyXML's LoadFile
    // reaches this through the virtual call, so files are checked too.
    const char* Parse(const char* p, TiXmlParsingData* data = nullptr,
                      TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING) override;
    // Parse of the length bytes at data (the text ends at the first NUL
    // among them), with one copy of the text in memory. Returns true when
    // the parse succeeded.
    bool ParseText(const char* data, std::size_t length,
                   TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

    // TinyXML's LoadFile, except that only a regular file of at most
    // MaxFileSize bytes is read. Anything else is refused as a file that
    // cannot be opened (error 2): TinyXML would size its buffer from a
    // directory's seek end and throw std::bad_alloc, and opening a FIFO for
    // reading waits for a writer, for ever if none comes. The path is
    // opened without waiting and checked before it is read.
    bool LoadFile(TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    bool LoadFile(const char* filename, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    bool LoadFile(std::FILE* file, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    bool LoadFile(const std::string& filename, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

    bool Error() const { return TiXmlDocument::Error(); }
    int ErrorId() const;
    const char* ErrorDesc() const;
    void ClearError();
    // Which bound refused the last Parse or LoadFile (None after a
    // ClearError or a parse TinyXML itself ran).
    XmlRefusal Refusal() const { return Refusal_; }

    // A new XmlDocument with a copy of this one's nodes, error state and
    // limit; the caller owns it.
    TiXmlNode* Clone() const override;

    friend std::istream& operator>>(std::istream& in, XmlDocument& document) = delete;

private:
    friend class XmlFileStore;

    // Sets the error code and description that ErrorId() and ErrorDesc()
    // report, leaving Error() as it is.
    void SetErrorText(int id, std::string description);
    void ResetOwnError();
    // Fails the load or parse in progress: TinyXML's error flag raised with
    // tinyId (so that its LoadFile fails too), the code and text callers see
    // set to id and description, Refusal() set to refusal.
    void Refuse(XmlRefusal refusal, int tinyId, int id, const char* description);
    // A load refused by CheckReadable (None: a plain open error, code 2).
    void RefuseFile(XmlRefusal refusal);
    // The bounds check and the parse of text, a CopyWithReadSlack; returns
    // where the parse stopped in text, or null.
    const char* ParsePadded(const std::string& text, TiXmlParsingData* data,
                            TiXmlEncoding encoding);

    std::int32_t MaxParseDepth_ = DefaultMaxParseDepth;
    bool HasOwnError_ = false;
    int OwnErrorId_ = 0;
    std::string OwnErrorDesc_;
    XmlRefusal Refusal_ = XmlRefusal::None;
};

#endif  // CORVANE_XML_XML_DOCUMENT_H
