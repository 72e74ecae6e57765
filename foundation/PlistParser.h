#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

namespace tinyxml2 {
class XMLNode;
}

class QfValue;

// Reads property lists, XML or binary ("bplist0..."), into a tree of QfMap, QfVector and QfValue in which
// every scalar is text: booleans "1" and "0", XML numbers and strings as written (references replaced, see
// parseEntities), binary integers as signed 64-bit decimal (of a 16-byte integer only the low eight bytes
// count, so 2^64-1 reads "-1"), binary reals with six significant digits ("0.5", "1.23457e+06"), a binary
// null "". Dates and data are dropped together with their key. In a dictionary the last occurrence of a key
// wins.
//
// The root of an XML list is the first dictionary in document order (null when there is none); the root of a
// binary list is its top object whatever its kind: a QfMap, a QfVector or a QfValue. The map getters give the
// root only when it is a dictionary.
//
// Input is treated as hostile: every offset, size, count and reference of a binary list is checked, nesting
// is capped at kMaxDepth (TinyXML-2 stops XML earlier, at its own element depth), an object that contains
// itself is refused, invalid UTF-16 becomes U+FFFD, and the tree a binary list unfolds into (a container
// referenced many times is built once per reference) must fit a memory budget proportional to the file.
// Anything wrong makes the whole list read as missing.
class PlistParser {
  public:
    enum class XMLParsingState { OTHER, KEY, BOOLEAN, INTEGER, REAL, STRING, DICTIONARY, ARRAY };

    // The first seven bytes of every binary list.
    static const char cBINARY_PLIST_HEADER[];
    static constexpr int kMaxDepth = 512;

    PlistParser();
    PlistParser(const PlistParser&) = delete;
    PlistParser& operator=(const PlistParser&) = delete;
    virtual ~PlistParser();

    // The list of a resource, found as QfFileKit::getPathForResource resolves it (package copy first) and
    // read through the engine's file utility. One reference is the caller's (not autoreleased); null when the
    // file is missing, empty or malformed, or its root is no dictionary (a binary list of an array).
    static QfMap* mapWithContentsOfFile(const std::string& name);
    // The list at exactly this path, read through the engine's file utility without a package lookup of its
    // own: for paths already resolved, such as the bundle path of a resource whose package copy is
    // elsewhere.
    static QfMap* mapWithContentsOfPath(const std::string& path);

    // The same for bytes in memory, which are read in place.
    static QfMap* parseData(const unsigned char* bytes, size_t length);

    // The root whatever its kind, owned by the caller like the map getters' result; null when the file is
    // missing, empty or malformed, or holds no root (an XML list without a dictionary, a binary top object
    // that gives no value).
    static engine::Ref* rootWithContentsOfFile(const std::string& name);
    static engine::Ref* rootWithContentsOfPath(const std::string& path);
    static engine::Ref* parseRoot(const unsigned char* bytes, size_t length);

    // The second stage of XML text, after the XML references were decoded: every named reference of the
    // table (HTML 4.01's without "zwnj", with "apos"; "lang" and "rang" are U+3008 and U+3009) is replaced.
    // The text is scanned for "&"; when the name up to the next ";" is known, every occurrence of that whole
    // reference in the text is replaced, and the scan goes on one byte after the "&". Unknown names, numeric
    // references and an "&" without a later ";" stay as written. So "&amp;lt;" gives "&lt;", while the XML
    // text "&amp;eacute;" (decoded to "&eacute;" first) gives "é".
    static std::string parseEntities(const std::string& text);

  private:
    bool binaryTraversal(const unsigned char* bytes, size_t length);
    bool xmlTraversal(const char* text, size_t length);
    bool recursiveTraversal(const tinyxml2::XMLNode* node, int depth);
    void startElement(const char* name);
    void textHandler(const char* text, size_t length);
    void endElement(const char* name);
    void addScalar(const std::string& text);

    // Binary objects. Each reader returns a new reference, or null for no value; _failed marks a broken file.
    engine::Ref* readObjectFromBinaryPlist(uint64_t index, int depth);
    bool getRefFromBinaryPlist(size_t at, uint64_t& ref);
    bool getObjectOffset(uint64_t index, size_t& offset);
    QfValue* readPrimitiveFromBinaryPlist(unsigned char marker);
    QfValue* readIntFromBinaryPlist(size_t at, unsigned char marker);
    QfValue* readRealFromBinaryPlist(size_t at, unsigned char marker);
    QfValue* readASCIIFromBinaryPlist(size_t at, unsigned char marker);
    QfValue* readUTF16BEFromBinaryPlist(size_t at, unsigned char marker);
    QfVector* readArrayFromBinaryPlist(size_t at, unsigned char marker, int depth);
    QfMap* readDictFromBinaryPlist(size_t at, unsigned char marker, int depth);
    // The length of a text or container: the marker's low nibble, or the integer object after the marker.
    bool readLengthFromBinaryPlist(size_t& at, unsigned char marker, uint64_t& length);
    bool readIntObjectFromBinaryPlist(size_t at, uint64_t& value, size_t& consumed);
    bool fits(size_t at, uint64_t count, uint64_t size) const;
    // Takes count items of size bytes from the budget; false (and the list broken) when they do not fit.
    bool spend(uint64_t count, uint64_t size);

    static uint16_t readUInt16FromData(const unsigned char* bytes);
    static uint32_t readUInt32FromData(const unsigned char* bytes);
    static uint64_t readUInt64FromData(const unsigned char* bytes);
    static uint64_t readIntValueFromBinaryPlist(const unsigned char* bytes, size_t count);

    engine::RefPtr<engine::Ref> _root;

    // Binary form.
    uint8_t _offsetIntSize = 0;
    uint8_t _objectRefSize = 0;
    uint64_t _objectCount = 0;
    uint64_t _topObject = 0;
    uint64_t _offsetTableOffset = 0;
    const unsigned char* _data = nullptr;
    uint64_t _dataLength = 0;
    // Objects on the path from the top object: a reference back to one of them is a cycle.
    std::vector<bool> _onPath;
    // Scalars are immutable, so every reference to one shares the same value.
    std::vector<engine::RefPtr<QfValue>> _scalars;
    // Bytes of tree still allowed: shared containers are expanded per reference and their keys copied each
    // time, so without a budget a small file could unfold into gigabytes, or exponentially.
    uint64_t _budget = 0;
    bool _overBudget = false;
    bool _failed = false;

    // XML form.
    std::string _currentKey;
    std::vector<XMLParsingState> _stateStack;
    // The open containers, each held while open.
    std::vector<engine::RefPtr<QfMap>> _dictStack;
    std::vector<engine::RefPtr<QfVector>> _arrayStack;
};
