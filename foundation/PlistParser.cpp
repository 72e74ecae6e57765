/*
 * Turns a property list, XML or binary, into a tree of QfMap, QfVector and QfValue in which every
 * scalar is held as text. The entry points funnel into parseRoot, which picks the format from the
 * first bytes and runs one reader of a short-lived parser. The XML reader walks the document and
 * keeps a stack of element states beside stacks of open containers; the binary reader checks the
 * trailer, then follows object references recursively from the top object. Binary trees are also
 * charged against a memory budget, and a sticky failure flag unwinds that recursion. A returned
 * tree carries one reference that belongs to the caller.
 */
#include "foundation/PlistParser.h"

#include <tinyxml2.h>
#include <utf8cpp/utf8.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <new>

#include "engine/file_utils.h"
#include "engine/log.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"

// Seven of the header's eight bytes. The eighth is never compared, so "bplist00" and "bplist01"
// both select the binary reader.
const char PlistParser::cBINARY_PLIST_HEADER[] = "bplist0";

namespace {

// The named character references of HTML 4.01, less "zwnj", plus "apos"; "lang" and "rang" are the CJK
// angle brackets. Ordered by code point.
struct Entity {
    // Without the "&" and the ";", since parseEntities looks up just the text between them.
    const char* name;
    uint32_t codePoint;
};
const Entity kEntities[] = {
    {"quot", 0x22},     {"amp", 0x26},       {"apos", 0x27},     {"lt", 0x3C},        {"gt", 0x3E},
    {"nbsp", 0xA0},     {"iexcl", 0xA1},     {"cent", 0xA2},     {"pound", 0xA3},     {"curren", 0xA4},
    {"yen", 0xA5},      {"brvbar", 0xA6},    {"sect", 0xA7},     {"uml", 0xA8},       {"copy", 0xA9},
    {"ordf", 0xAA},     {"laquo", 0xAB},     {"not", 0xAC},      {"shy", 0xAD},       {"reg", 0xAE},
    {"macr", 0xAF},     {"deg", 0xB0},       {"plusmn", 0xB1},   {"sup2", 0xB2},      {"sup3", 0xB3},
    {"acute", 0xB4},    {"micro", 0xB5},     {"para", 0xB6},     {"middot", 0xB7},    {"cedil", 0xB8},
    {"sup1", 0xB9},     {"ordm", 0xBA},      {"raquo", 0xBB},    {"frac14", 0xBC},    {"frac12", 0xBD},
    {"frac34", 0xBE},   {"iquest", 0xBF},    {"Agrave", 0xC0},   {"Aacute", 0xC1},    {"Acirc", 0xC2},
    {"Atilde", 0xC3},   {"Auml", 0xC4},      {"Aring", 0xC5},    {"AElig", 0xC6},     {"Ccedil", 0xC7},
    {"Egrave", 0xC8},   {"Eacute", 0xC9},    {"Ecirc", 0xCA},    {"Euml", 0xCB},      {"Igrave", 0xCC},
    {"Iacute", 0xCD},   {"Icirc", 0xCE},     {"Iuml", 0xCF},     {"ETH", 0xD0},       {"Ntilde", 0xD1},
    {"Ograve", 0xD2},   {"Oacute", 0xD3},    {"Ocirc", 0xD4},    {"Otilde", 0xD5},    {"Ouml", 0xD6},
    {"times", 0xD7},    {"Oslash", 0xD8},    {"Ugrave", 0xD9},   {"Uacute", 0xDA},    {"Ucirc", 0xDB},
    {"Uuml", 0xDC},     {"Yacute", 0xDD},    {"THORN", 0xDE},    {"szlig", 0xDF},     {"agrave", 0xE0},
    {"aacute", 0xE1},   {"acirc", 0xE2},     {"atilde", 0xE3},   {"auml", 0xE4},      {"aring", 0xE5},
    {"aelig", 0xE6},    {"ccedil", 0xE7},    {"egrave", 0xE8},   {"eacute", 0xE9},    {"ecirc", 0xEA},
    {"euml", 0xEB},     {"igrave", 0xEC},    {"iacute", 0xED},   {"icirc", 0xEE},     {"iuml", 0xEF},
    {"eth", 0xF0},      {"ntilde", 0xF1},    {"ograve", 0xF2},   {"oacute", 0xF3},    {"ocirc", 0xF4},
    {"otilde", 0xF5},   {"ouml", 0xF6},      {"divide", 0xF7},   {"oslash", 0xF8},    {"ugrave", 0xF9},
    {"uacute", 0xFA},   {"ucirc", 0xFB},     {"uuml", 0xFC},     {"yacute", 0xFD},    {"thorn", 0xFE},
    {"yuml", 0xFF},     {"OElig", 0x152},    {"oelig", 0x153},   {"Scaron", 0x160},   {"scaron", 0x161},
    {"Yuml", 0x178},    {"fnof", 0x192},     {"circ", 0x2C6},    {"tilde", 0x2DC},    {"Alpha", 0x391},
    {"Beta", 0x392},    {"Gamma", 0x393},    {"Delta", 0x394},   {"Epsilon", 0x395},  {"Zeta", 0x396},
    {"Eta", 0x397},     {"Theta", 0x398},    {"Iota", 0x399},    {"Kappa", 0x39A},    {"Lambda", 0x39B},
    {"Mu", 0x39C},      {"Nu", 0x39D},       {"Xi", 0x39E},      {"Omicron", 0x39F},  {"Pi", 0x3A0},
    {"Rho", 0x3A1},     {"Sigma", 0x3A3},    {"Tau", 0x3A4},     {"Upsilon", 0x3A5},  {"Phi", 0x3A6},
    {"Chi", 0x3A7},     {"Psi", 0x3A8},      {"Omega", 0x3A9},   {"alpha", 0x3B1},    {"beta", 0x3B2},
    {"gamma", 0x3B3},   {"delta", 0x3B4},    {"epsilon", 0x3B5}, {"zeta", 0x3B6},     {"eta", 0x3B7},
    {"theta", 0x3B8},   {"iota", 0x3B9},     {"kappa", 0x3BA},   {"lambda", 0x3BB},   {"mu", 0x3BC},
    {"nu", 0x3BD},      {"xi", 0x3BE},       {"omicron", 0x3BF}, {"pi", 0x3C0},       {"rho", 0x3C1},
    {"sigmaf", 0x3C2},  {"sigma", 0x3C3},    {"tau", 0x3C4},     {"upsilon", 0x3C5},  {"phi", 0x3C6},
    {"chi", 0x3C7},     {"psi", 0x3C8},      {"omega", 0x3C9},   {"thetasym", 0x3D1}, {"upsih", 0x3D2},
    {"piv", 0x3D6},     {"ensp", 0x2002},    {"emsp", 0x2003},   {"thinsp", 0x2009},  {"zwj", 0x200D},
    {"lrm", 0x200E},    {"rlm", 0x200F},     {"ndash", 0x2013},  {"mdash", 0x2014},   {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"sbquo", 0x201A},   {"ldquo", 0x201C},  {"rdquo", 0x201D},   {"bdquo", 0x201E},
    {"dagger", 0x2020}, {"Dagger", 0x2021},  {"bull", 0x2022},   {"hellip", 0x2026},  {"permil", 0x2030},
    {"prime", 0x2032},  {"Prime", 0x2033},   {"lsaquo", 0x2039}, {"rsaquo", 0x203A},  {"oline", 0x203E},
    {"frasl", 0x2044},  {"euro", 0x20AC},    {"image", 0x2111},  {"weierp", 0x2118},  {"real", 0x211C},
    {"trade", 0x2122},  {"alefsym", 0x2135}, {"larr", 0x2190},   {"uarr", 0x2191},    {"rarr", 0x2192},
    {"darr", 0x2193},   {"harr", 0x2194},    {"crarr", 0x21B5},  {"lArr", 0x21D0},    {"uArr", 0x21D1},
    {"rArr", 0x21D2},   {"dArr", 0x21D3},    {"hArr", 0x21D4},   {"forall", 0x2200},  {"part", 0x2202},
    {"exist", 0x2203},  {"empty", 0x2205},   {"nabla", 0x2207},  {"isin", 0x2208},    {"notin", 0x2209},
    {"ni", 0x220B},     {"prod", 0x220F},    {"sum", 0x2211},    {"minus", 0x2212},   {"lowast", 0x2217},
    {"radic", 0x221A},  {"prop", 0x221D},    {"infin", 0x221E},  {"ang", 0x2220},     {"and", 0x2227},
    {"or", 0x2228},     {"cap", 0x2229},     {"cup", 0x222A},    {"int", 0x222B},     {"there4", 0x2234},
    {"sim", 0x223C},    {"cong", 0x2245},    {"asymp", 0x2248},  {"ne", 0x2260},      {"equiv", 0x2261},
    {"le", 0x2264},     {"ge", 0x2265},      {"sub", 0x2282},    {"sup", 0x2283},     {"nsub", 0x2284},
    {"sube", 0x2286},   {"supe", 0x2287},    {"oplus", 0x2295},  {"otimes", 0x2297},  {"perp", 0x22A5},
    {"sdot", 0x22C5},   {"lceil", 0x2308},   {"rceil", 0x2309},  {"lfloor", 0x230A},  {"rfloor", 0x230B},
    {"loz", 0x25CA},    {"spades", 0x2660},  {"clubs", 0x2663},  {"hearts", 0x2665},  {"diams", 0x2666},
    {"lang", 0x3008},   {"rang", 0x3009},
};

// The entities keyed by name, with the character already encoded as UTF-8. The first caller builds
// the table; initialisation of a function-local static is guarded by the language, which matters
// because PlistManager parses outside its lock on several threads.
const std::map<std::string, std::string>& entityTable() {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> t;
        for (const Entity& e : kEntities) {
            std::string text;
            // Encoded once here, so that a lookup yields ready bytes: "eacute" (0xE9) is stored as
            // the two bytes C3 A9.
            utf8::append(e.codePoint, std::back_inserter(text));
            t.emplace(e.name, std::move(text));
        }
        return t;
    }();
    return table;
}

// A numeric reference at text[0] == '&' ("&#233;", "&#xE9;"): its length, with the character appended to
// out; 0 for anything else, including code points that cannot be encoded and NUL. Digits are scanned
// without a bound so that leading zeros are allowed and a run of them is read only once.
size_t numericReference(const char* text, size_t length, std::string& out) {
    // The shortest reference, such as "&#1;", has four characters; this bound also covers the
    // reads of text[1] and text[2].
    if (length < 4 || text[1] != '#') return 0;
    const bool hex = text[2] == 'x';
    size_t i = hex ? 3 : 2;
    const size_t first = i;
    uint32_t codePoint = 0;
    bool tooLarge = false;
    for (; i < length; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        // Accumulation stops once the limit is passed, so the 32-bit value cannot wrap: the
        // largest intermediate is 0x10FFFF * 16 + 15. "&#233;" goes 2, 23, 233 and yields U+00E9
        // with a length of 6.
        if (!tooLarge) codePoint = codePoint * (hex ? 16 : 10) + digit;
        if (codePoint > 0x10FFFF) tooLarge = true;
    }
    // Refuses a reference without digits, one cut off before its ';' and one beyond the Unicode
    // range. The caller then keeps the "&" as plain text.
    if (i == first || i >= length || text[i] != ';' || tooLarge) return 0;
    // The checked utf8::append throws on surrogates, so they have to be turned away before it is
    // called.
    if (codePoint == 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    utf8::append(codePoint, std::back_inserter(out));
    return i + 1;
}

// The XML stage of text: the five predefined references and the numeric ones, each decoded once from left
// to right. Anything else after an "&" stays as written, for parseEntities to see.
std::string decodeXMLReferences(const char* text, size_t length) {
    struct Predefined {
        const char* name;  // with its ';'
        // Length of name including the ';' but not the '&', so a match consumes 1 + size
        // characters.
        size_t size;
        char character;
    };
    static const Predefined kPredefined[] = {
        {"amp;", 4, '&'}, {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"quot;", 5, '"'}, {"apos;", 5, '\''},
    };
    std::string out;
    out.reserve(length);
    size_t done = 0;
    // Each round copies the text up to the next '&' and then moves past what it decoded, so output
    // is never read again. "&amp;lt;" therefore becomes "&lt;" and not "<" at this stage.
    while (done < length) {
        const void* found = std::memchr(text + done, '&', length - done);
        if (!found) break;
        const size_t amp = static_cast<size_t>(static_cast<const char*>(found) - text);
        out.append(text + done, amp - done);
        const char* at = text + amp;
        const size_t rest = length - amp;
        size_t used = 0;
        for (const Predefined& p : kPredefined) {
            // Strictly greater, because the '&' itself takes one of the remaining characters; the
            // comparison then stays inside the text.
            if (rest > p.size && std::memcmp(at + 1, p.name, p.size) == 0) {
                out += p.character;
                used = 1 + p.size;
                break;
            }
        }
        if (!used) used = numericReference(at, rest, out);
        if (!used) {
            out += '&';
            used = 1;
        }
        done = amp + used;
    }
    if (done < length) out.append(text + done, length - done);
    return out;
}

// Replaces non-overlapping matches from left to right. from must not be empty, or the position
// would never advance; parseEntities passes at least '&', a name and ';'.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(text.size());
    size_t done = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
        out.append(text, done, at - done);
        out += to;
        done = at + from.size();
    }
    out.append(text, done, std::string::npos);
    return out;
}

// Estimates of what the tree costs in memory, charged against the budget: a vector slot, a hash-map node
// (key, value, link, hash, bucket), and each object's own size.
constexpr uint64_t kArrayElementCost = sizeof(engine::Ref*);
// The key's characters are not included; readDictFromBinaryPlist charges them separately. With
// 8-byte pointers and a 32-byte std::string an entry costs 32 + 4 * 8 = 64 bytes.
constexpr uint64_t kDictEntryCost = sizeof(std::string) + 4 * sizeof(void*);
// A tree may take this many bytes for each byte of its file, and never less than the floor, so that small
// lists may share freely.
constexpr uint64_t kBudgetPerFileByte = 64;
// 4 MiB. The per-byte allowance overtakes it for files above 65536 bytes: a file of 100000 bytes
// may use 6400000.
constexpr uint64_t kBudgetFloor = 4u << 20;

bool isElement(const char* name, const char* wanted) {
    return std::strcmp(name, wanted) == 0;
}

// The root when it is a dictionary; any other root is released.
QfMap* dictionaryOnly(engine::Ref* root) {
    // Takes over the caller's reference in either case: it is passed on with the map or given up
    // here.
    QfMap* map = dynamic_cast<QfMap*>(root);
    if (!map) engine::safeRelease(root);
    return map;
}

}  // namespace

// Fills the shared entity table with the first parser made; later parsers find it ready.
PlistParser::PlistParser() {
    entityTable();
}

PlistParser::~PlistParser() = default;

// Takes a resource name and resolves it through QfFileKit, whereas mapWithContentsOfPath opens the
// path exactly as given.
QfMap* PlistParser::mapWithContentsOfFile(const std::string& name) {
    return dictionaryOnly(rootWithContentsOfFile(name));
}

QfMap* PlistParser::mapWithContentsOfPath(const std::string& path) {
    return dictionaryOnly(rootWithContentsOfPath(path));
}

// The bytes need to stay valid only during the call, since all text is copied into the tree.
QfMap* PlistParser::parseData(const unsigned char* bytes, size_t length) {
    return dictionaryOnly(parseRoot(bytes, length));
}

engine::Ref* PlistParser::rootWithContentsOfFile(const std::string& name) {
    if (name.empty()) return nullptr;
    return rootWithContentsOfPath(QfFileKit::getPathForResource(name.c_str()));
}

engine::Ref* PlistParser::rootWithContentsOfPath(const std::string& path) {
    if (path.empty()) return nullptr;
    // This local keeps the buffer alive while parseRoot reads from it; the parser stores only a
    // raw pointer to the bytes.
    const engine::Data data = engine::FileUtils::getInstance()->getDataFromFile(path);
    if (data.isNull()) return nullptr;
    return parseRoot(data.getBytes(), data.getSize());
}

// Returns null for empty input, malformed input and a list that yields no root. Each call uses a
// fresh parser, so no stack, cache or budget carries over, and whatever a failed parse had built
// is dropped with it.
engine::Ref* PlistParser::parseRoot(const unsigned char* bytes, size_t length) {
    if (!bytes || length == 0) return nullptr;
    PlistParser parser;
    // The length test comes first so that memcmp does not read past a shorter buffer. Whatever
    // lacks the header is handed to the XML reader.
    const bool binary = length >= 7 && std::memcmp(bytes, cBINARY_PLIST_HEADER, 7) == 0;
    const bool ok = binary ? parser.binaryTraversal(bytes, length)
                           : parser.xmlTraversal(reinterpret_cast<const char*>(bytes), length);
    if (!ok) return nullptr;
    return parser._root.detach();  // the caller's reference
}

std::string PlistParser::parseEntities(const std::string& input) {
    const std::map<std::string, std::string>& table = entityTable();
    // The ';' of a known reference is never further away than its longest name; looking no further keeps a
    // text full of '&' linear.
    static const size_t kLongestName = [] {
        size_t longest = 0;
        for (const Entity& e : kEntities) longest = std::max(longest, std::strlen(e.name));
        return longest;
    }();
    std::string text = input;
    for (size_t amp = text.find('&'); amp != std::string::npos; amp = text.find('&', amp + 1)) {
        // One more than the longest name, to leave room for the ';'. The longest here is
        // "thetasym" with 8 characters, so at most 9 are searched; near the end of the text the
        // window shrinks to what is left.
        const size_t window = std::min(kLongestName + 1, text.size() - amp - 1);
        const void* found = std::memchr(text.data() + amp + 1, ';', window);
        if (!found) continue;
        const size_t semicolon = static_cast<size_t>(static_cast<const char*>(found) - text.data());
        const auto it = table.find(text.substr(amp + 1, semicolon - amp - 1));
        // An unknown name stays as written. A known one is replaced throughout the text at once,
        // so its repeats need no lookup of their own.
        if (it != table.end()) text = replaceAll(text, text.substr(amp, semicolon - amp + 1), it->second);
    }
    return text;
}

// XML

bool PlistParser::xmlTraversal(const char* text, size_t length) {
    // TinyXML-2 (9.0) corrupts an unknown reference that follows a known one ("&amp;T &lang;" loses the
    // "&"), so it hands over the raw text and its stage, the XML references, is done here.
    tinyxml2::XMLDocument document(false, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text, length) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* plist = document.FirstChildElement("plist");
    if (!plist || !recursiveTraversal(plist, 0)) return false;
    // Only a dict element sets _root, so a well-formed list that contains no dictionary is refused
    // here.
    return _root != nullptr;
}

// Depth-first: start handler, children, end handler, which keeps the state stack in step with the
// nesting. Nodes that are neither element nor text, such as comments, reach no handler. A false
// result leaves the stacks unbalanced, which is harmless only because parseRoot then discards the
// parser.
bool PlistParser::recursiveTraversal(const tinyxml2::XMLNode* node, int depth) {
    // Bounds the recursion, and with it the call stack, for deeply nested input.
    if (depth > kMaxDepth) return false;
    const tinyxml2::XMLElement* element = node->ToElement();
    if (element) {
        startElement(element->Name());
    } else if (const tinyxml2::XMLText* text = node->ToText()) {
        const char* value = text->Value();
        const size_t length = value ? std::strlen(value) : 0;
        if (text->CData()) {
            textHandler(value, length);  // raw by definition
        } else {
            const std::string decoded = decodeXMLReferences(value, length);
            textHandler(decoded.data(), decoded.size());
        }
    }
    for (const tinyxml2::XMLNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        if (!recursiveTraversal(child, depth + 1)) return false;
    }
    if (element) endElement(element->Name());
    return true;
}

// Pushes exactly one state for every element, unknown ones included (as OTHER), because endElement
// pops exactly one.
void PlistParser::startElement(const char* name) {
    XMLParsingState state = XMLParsingState::OTHER;
    if (isElement(name, "key")) {
        // A key element without text names the empty key rather than repeating the one before it.
        _currentKey.clear();
        state = XMLParsingState::KEY;
    } else if (isElement(name, "true") || isElement(name, "false")) {
        state = XMLParsingState::BOOLEAN;
    } else if (isElement(name, "integer")) {
        state = XMLParsingState::INTEGER;
    } else if (isElement(name, "real")) {
        state = XMLParsingState::REAL;
    } else if (isElement(name, "string")) {
        state = XMLParsingState::STRING;
    } else if (isElement(name, "dict") || isElement(name, "array")) {
        // Both names were compared in full above, so the first letter is enough to tell them
        // apart.
        const bool isDict = name[0] == 'd';
        engine::Ref* container = isDict ? static_cast<engine::Ref*>(new QfMap()) : new QfVector();
        // Must be read before this element's own state is pushed, while the enclosing element is
        // still on top.
        const XMLParsingState parent = _stateStack.empty() ? XMLParsingState::OTHER : _stateStack.back();
        // The container joins its parent on opening, not on closing, because keys inside it
        // overwrite _currentKey. For key "a" holding a dict with key "b", _currentKey would
        // already be "b" at the closing tag. A container whose parent is neither dict nor array is
        // not attached to anything.
        if (parent == XMLParsingState::DICTIONARY) {
            _dictStack.back()->insert(_currentKey, container);
        } else if (parent == XMLParsingState::ARRAY) {
            _arrayStack.back()->pushBack(container);
        }
        if (isDict) {
            QfMap* map = static_cast<QfMap*>(container);
            // Only the first dictionary opened becomes the root; those that follow leave it alone.
            if (!_root) _root.reset(map);
            _dictStack.push_back(engine::RefPtr<QfMap>::adopt(map));  // the reference from new
            state = XMLParsingState::DICTIONARY;
        } else {
            _arrayStack.push_back(engine::RefPtr<QfVector>::adopt(static_cast<QfVector*>(container)));
            state = XMLParsingState::ARRAY;
        }
    }
    _stateStack.push_back(state);
}

// Text counts only inside key, integer, real and string elements. Whitespace between the entries
// of a dict or array, and the content of elements with state OTHER, is ignored. Numbers are not
// converted: "12" in an integer element is stored as the text "12".
void PlistParser::textHandler(const char* text, size_t length) {
    if (_stateStack.empty()) return;
    const XMLParsingState state = _stateStack.back();
    if (state == XMLParsingState::INTEGER || state == XMLParsingState::REAL ||
        state == XMLParsingState::STRING) {
        // Takes the element's own state off so that addScalar finds the enclosing container on
        // top.
        _stateStack.pop_back();
        // The length test avoids building a std::string from a pointer that may be null.
        addScalar(parseEntities(length ? std::string(text, length) : std::string()));
        // endElement pops one state for the element, whatever it was.
        _stateStack.push_back(XMLParsingState::STRING);
    } else if (state == XMLParsingState::KEY) {
        _currentKey = parseEntities(length ? std::string(text, length) : std::string());
    }
}

void PlistParser::endElement(const char* name) {
    if (_stateStack.empty()) return;
    // Popped before the name is examined, so that addScalar below sees the container around a true
    // or false element.
    _stateStack.pop_back();
    if (isElement(name, "true")) {
        // Booleans have no text of their own and are therefore added on closing, as "1" or "0",
        // the same texts the binary reader produces.
        addScalar("1");
    } else if (isElement(name, "false")) {
        addScalar("0");
    } else if (isElement(name, "dict")) {
        // Gives up the stack's reference; the dictionary lives on through its parent or through
        // _root.
        _dictStack.pop_back();
    } else if (isElement(name, "array")) {
        _arrayStack.pop_back();
    }
}

// Expects the state of the enclosing element on top of the stack. A scalar whose parent is no
// container, such as a string directly under plist, is dropped.
void PlistParser::addScalar(const std::string& text) {
    if (_stateStack.empty()) return;
    const XMLParsingState parent = _stateStack.back();
    if (parent != XMLParsingState::ARRAY && parent != XMLParsingState::DICTIONARY) return;
    const auto value = engine::RefPtr<QfValue>::adopt(new QfValue(text));
    if (parent == XMLParsingState::ARRAY) {
        _arrayStack.back()->pushBack(value.get());
    } else {
        _dictStack.back()->insert(_currentKey, value.get());
    }
}

// Binary

uint16_t PlistParser::readUInt16FromData(const unsigned char* bytes) {
    // Big-endian: the bytes 01 02 give 258. Like the other read helpers it checks no bounds, so
    // callers establish the range first.
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

uint32_t PlistParser::readUInt32FromData(const unsigned char* bytes) {
    return static_cast<uint32_t>(readIntValueFromBinaryPlist(bytes, 4));
}

uint64_t PlistParser::readUInt64FromData(const unsigned char* bytes) {
    return readIntValueFromBinaryPlist(bytes, 8);
}

// Big-endian; bytes beyond the last eight shift out.
uint64_t PlistParser::readIntValueFromBinaryPlist(const unsigned char* bytes, size_t count) {
    uint64_t value = 0;
    // Works for any width, which the offset and reference sizes of 1 to 8 bytes rely on: 01 02 03
    // gives 66051.
    for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Tells whether count items of size bytes starting at the position end before the offset table. It
// divides instead of multiplying, so a huge count cannot wrap; size must not be zero. With the
// table at 100, position 90 and size 4, 10 / 4 allows two items and refuses three.
bool PlistParser::fits(size_t at, uint64_t count, uint64_t size) const {
    // Objects live between the header and the offset table.
    return at <= _offsetTableOffset && count <= (_offsetTableOffset - at) / size;
}

// Validates the trailer before anything depends on it, then builds the tree from the top object.
// The order of the checks matters: later ones divide by, subtract or allocate from values that
// earlier ones have bounded.
bool PlistParser::binaryTraversal(const unsigned char* bytes, size_t length) {
    static const size_t kHeaderSize = 8;
    static const size_t kTrailerSize = 32;
    if (length < kHeaderSize + kTrailerSize) return false;
    _data = bytes;
    _dataLength = length;
    const unsigned char* trailer = bytes + length - kTrailerSize;
    _offsetIntSize = trailer[6];
    _objectRefSize = trailer[7];
    _objectCount = readUInt64FromData(trailer + 8);
    _topObject = readUInt64FromData(trailer + 16);
    _offsetTableOffset = readUInt64FromData(trailer + 24);

    const uint64_t tableEnd = length - kTrailerSize;
    // Zero would later be a divisor, here and in fits; more than eight bytes would not fit the
    // 64-bit result of the reader.
    if (_offsetIntSize < 1 || _offsetIntSize > 8 || _objectRefSize < 1 || _objectRefSize > 8) return false;
    if (_objectCount == 0 || _topObject >= _objectCount) return false;
    // Leaves at least one byte for objects after the header, and makes the subtractions in the
    // next two checks unable to wrap.
    if (_offsetTableOffset <= kHeaderSize || _offsetTableOffset > tableEnd) return false;
    // The whole table has to end before the trailer. With the table at 100, its end at 120 and
    // 2-byte entries, at most 10 objects are accepted.
    if (_objectCount > (tableEnd - _offsetTableOffset) / _offsetIntSize) return false;
    // Every object takes at least one byte of its own; more objects than that is a forged count, and the
    // per-object tables below are sized by it.
    if (_objectCount > _offsetTableOffset - kHeaderSize) return false;

    _onPath.assign(_objectCount, false);
    _scalars.assign(_objectCount, nullptr);
    _budget = std::max<uint64_t>(kBudgetFloor, kBudgetPerFileByte * static_cast<uint64_t>(length));
    // Kept because spend lowers _budget while reading, and the log message names the full
    // allowance.
    const uint64_t budget = _budget;
    auto top = engine::RefPtr<engine::Ref>::adopt(readObjectFromBinaryPlist(_topObject, 0));
    // The flag is tested and not just the pointer: a top object of an unsupported type gives null
    // without setting it, and is refused by the last line instead.
    if (_failed) {
        if (_overBudget) {
            engine::log("PlistParser", "binary list refused: its tree would take more than %llu bytes",
                        static_cast<unsigned long long>(budget));
        }
        return false;
    }
    _root = std::move(top);
    return _root != nullptr;
}

// Charges count * size bytes, or marks the whole parse as failed. Comparing with the quotient
// keeps the product from wrapping; size must not be zero. With 100 left and size 8, a count of 12
// passes and leaves 4, while 13 is refused.
bool PlistParser::spend(uint64_t count, uint64_t size) {
    if (count > _budget / size) {
        _overBudget = true;
        _failed = true;
        return false;
    }
    _budget -= count * size;
    return true;
}

bool PlistParser::getObjectOffset(uint64_t index, size_t& offset) {
    // The trailer check keeps the whole table inside the data for every index below the count.
    const uint64_t value =
        readIntValueFromBinaryPlist(_data + _offsetTableOffset + index * _offsetIntSize, _offsetIntSize);
    // Accepts only offsets between the 8-byte header and the offset table, so the marker byte can
    // be read without another check.
    if (value < 8 || value >= _offsetTableOffset) return false;
    offset = static_cast<size_t>(value);
    return true;
}

// False when the reference lies outside the object area or names an object beyond the count;
// callers then set _failed.
bool PlistParser::getRefFromBinaryPlist(size_t at, uint64_t& ref) {
    if (!fits(at, 1, _objectRefSize)) return false;
    ref = readIntValueFromBinaryPlist(_data + at, _objectRefSize);
    return ref < _objectCount;
}

// Returns a new reference for the caller, or null in two cases: with _failed set the whole parse
// is over, without it the object is of an unsupported kind and its container leaves it out.
engine::Ref* PlistParser::readObjectFromBinaryPlist(uint64_t index, int depth) {
    if (_failed) return nullptr;
    size_t offset = 0;
    // The index test comes first because the lookups after it are unchecked. _onPath marks
    // containers still being read, so one that contains itself, directly or through others, is
    // refused: if array 3 lists object 3, the inner call finds the mark.
    if (index >= _objectCount || depth > kMaxDepth || _onPath[index] || !getObjectOffset(index, offset)) {
        _failed = true;
        return nullptr;
    }
    // A scalar referenced many times is one shared object. Containers are not kept this way and
    // are built anew for each reference.
    if (QfValue* shared = _scalars[index].get()) {
        shared->retain();  // the caller's reference
        return shared;
    }
    const unsigned char marker = _data[offset];
    const size_t at = offset + 1;
    QfValue* scalar = nullptr;
    switch (marker >> 4) {
        case 0x0:
            scalar = readPrimitiveFromBinaryPlist(marker);
            break;
        case 0x1:
            scalar = readIntFromBinaryPlist(at, marker);
            break;
        case 0x2:
            scalar = readRealFromBinaryPlist(at, marker);
            break;
        case 0x5:
            scalar = readASCIIFromBinaryPlist(at, marker);
            break;
        case 0x6:
            scalar = readUTF16BEFromBinaryPlist(at, marker);
            break;
        case 0xA:
        case 0xD: {
            _onPath[index] = true;
            engine::Ref* container =
                (marker >> 4) == 0xA ? static_cast<engine::Ref*>(readArrayFromBinaryPlist(at, marker, depth))
                                     : readDictFromBinaryPlist(at, marker, depth);
            // Cleared once the container is done, so siblings may refer to the same one; only a
            // reference from within itself is an error.
            _onPath[index] = false;
            return container;
        }
        default:  // dates, data, sets, unique ids
            return nullptr;
    }
    // Either a failure already flagged by the reader or a primitive without a value.
    if (!scalar) return nullptr;
    auto made = engine::RefPtr<QfValue>::adopt(scalar);
    // Read once however often it is referenced, so charged once.
    if (!spend(1, sizeof(QfValue) + scalar->value().asString().size())) return nullptr;
    _scalars[index] = made;
    return made.detach();  // the caller's reference
}

QfValue* PlistParser::readPrimitiveFromBinaryPlist(unsigned char marker) {
    switch (marker) {
        case 0x09:
            return new QfValue("1");
        case 0x08:
            return new QfValue("0");
        // Null becomes an empty text, so its entry stays in the container, unlike the unsupported
        // markers below.
        case 0x00:
            return new QfValue("");
        default:  // fill bytes and the rest
            return nullptr;
    }
}

QfValue* PlistParser::readIntFromBinaryPlist(size_t at, unsigned char marker) {
    // The low four bits of the marker are a power of two: 0x11 means 2 bytes, and 01 00 then reads
    // "256". Forms shorter than eight bytes are not sign-extended, so a single FF reads "255".
    const uint64_t size = uint64_t{1} << (marker & 0x0F);
    if (!fits(at, size, 1)) {
        _failed = true;
        return nullptr;
    }
    // Only the low eight bytes count, read as signed: the 16-byte form of 2^64-1 reads "-1".
    const uint64_t low = readIntValueFromBinaryPlist(_data + at, static_cast<size_t>(size));
    return new QfValue(QfStringKit::stringify(static_cast<long long>(low)));
}

QfValue* PlistParser::readRealFromBinaryPlist(size_t at, unsigned char marker) {
    const uint64_t size = uint64_t{1} << (marker & 0x0F);
    if (!fits(at, size, 1)) {
        _failed = true;
        return nullptr;
    }
    // Widths other than 4 and 8 bytes leave this at 0.
    double value = 0;
    if (size == 4) {
        const uint32_t bits = readUInt32FromData(_data + at);
        float f;
        // Copies the bit pattern instead of converting the number: the bytes 3F C0 00 00 become
        // 1.5.
        std::memcpy(&f, &bits, sizeof f);
        value = f;
    } else if (size == 8) {
        const uint64_t bits = readUInt64FromData(_data + at);
        std::memcpy(&value, &bits, sizeof value);
    }
    return new QfValue(QfStringKit::stringify(value));
}

// Reads the integer object that holds a long length, limited to 8 bytes. consumed includes the
// marker, so 10 14 gives value 20 and consumed 2.
bool PlistParser::readIntObjectFromBinaryPlist(size_t at, uint64_t& value, size_t& consumed) {
    if (!fits(at, 1, 1)) return false;
    const unsigned char marker = _data[at];
    if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3) return false;
    const size_t size = size_t{1} << (marker & 0x0F);
    if (!fits(at + 1, size, 1)) return false;
    value = readIntValueFromBinaryPlist(_data + at + 1, size);
    consumed = 1 + size;
    return true;
}

// Lengths up to 14 sit in the marker itself: 0x53 means 3 and leaves the position alone. Low bits
// of 15 announce an integer object, so 0x5F followed by 10 14 means 20 and moves the position 2
// bytes on, to the payload.
bool PlistParser::readLengthFromBinaryPlist(size_t& at, unsigned char marker, uint64_t& length) {
    if ((marker & 0x0F) != 0x0F) {
        length = marker & 0x0F;
        return true;
    }
    size_t consumed = 0;
    if (!readIntObjectFromBinaryPlist(at, length, consumed)) return false;
    at += consumed;
    return true;
}

QfValue* PlistParser::readASCIIFromBinaryPlist(size_t at, unsigned char marker) {
    uint64_t length = 0;
    // The length has to be read first, as it may move the position that fits then checks.
    if (!readLengthFromBinaryPlist(at, marker, length) || !fits(at, length, 1)) {
        _failed = true;
        return nullptr;
    }
    return new QfValue(std::string(reinterpret_cast<const char*>(_data + at), static_cast<size_t>(length)));
}

QfValue* PlistParser::readUTF16BEFromBinaryPlist(size_t at, unsigned char marker) {
    uint64_t length = 0;
    // The length counts 16-bit units, not bytes, hence the size of 2.
    if (!readLengthFromBinaryPlist(at, marker, length) || !fits(at, length, 2)) {
        _failed = true;
        return nullptr;
    }
    std::string text;
    text.reserve(static_cast<size_t>(length));
    auto out = std::back_inserter(text);
    const unsigned char* units = _data + at;
    for (uint64_t i = 0; i < length; ++i) {
        const uint32_t unit = readUInt16FromData(units + 2 * i);
        uint32_t codePoint = unit;
        // A high surrogate is joined with a following low one; the bound on i keeps that
        // look-ahead inside the string. When the next unit does not match, it is left for its own
        // round.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
            const uint32_t next = readUInt16FromData(units + 2 * (i + 1));
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i
                // then skips the second half.
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        // A surrogate without its partner cannot be encoded; it becomes the replacement character.
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) codePoint = 0xFFFD;
        utf8::append(codePoint, out);
    }
    return new QfValue(std::move(text));
}

QfVector* PlistParser::readArrayFromBinaryPlist(size_t at, unsigned char marker, int depth) {
    uint64_t count = 0;
    if (!readLengthFromBinaryPlist(at, marker, count) || !fits(at, count, _objectRefSize)) {
        _failed = true;
        return nullptr;
    }
    // Charged before the memory is reserved, and again for each reference to the same array. Ten
    // arrays in a chain, each naming the next one twice, unfold into 1023 arrays.
    if (!spend(1, sizeof(QfVector)) || !spend(count, kArrayElementCost)) return nullptr;
    auto array = engine::RefPtr<QfVector>::adopt(new QfVector());
    array->reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t ref = 0;
        // With the flag set, the next call returns null at once without looking at ref, and the
        // loop ends right after it.
        if (!getRefFromBinaryPlist(at + i * _objectRefSize, ref)) _failed = true;
        const auto element = engine::RefPtr<engine::Ref>::adopt(readObjectFromBinaryPlist(ref, depth + 1));
        if (_failed) return nullptr;
        // An element of an unsupported type is left out and later ones move up: three elements
        // with a date in the middle give an array of two.
        if (element) array->pushBack(element.get());
    }
    return array.detach();  // the caller's reference
}

QfMap* PlistParser::readDictFromBinaryPlist(size_t at, unsigned char marker, int depth) {
    uint64_t count = 0;
    // Each entry takes two references, one for the key and one for the value.
    if (!readLengthFromBinaryPlist(at, marker, count) || !fits(at, count, 2 * uint64_t{_objectRefSize})) {
        _failed = true;
        return nullptr;
    }
    if (!spend(1, sizeof(QfMap)) || !spend(count, kDictEntryCost)) return nullptr;
    auto dict = engine::RefPtr<QfMap>::adopt(new QfMap(static_cast<size_t>(count)));
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t keyRef = 0;
        uint64_t valueRef = 0;
        // All key references come first, then all value references. With three entries, 1-byte
        // references and a start at 50, keys are at 50 to 52 and values at 53 to 55, so the second
        // entry pairs 51 with 54.
        if (!getRefFromBinaryPlist(at + i * _objectRefSize, keyRef) ||
            !getRefFromBinaryPlist(at + (count + i) * _objectRefSize, valueRef)) {
            _failed = true;
        }
        const auto key = engine::RefPtr<engine::Ref>::adopt(readObjectFromBinaryPlist(keyRef, depth + 1));
        const auto value = engine::RefPtr<engine::Ref>::adopt(readObjectFromBinaryPlist(valueRef, depth + 1));
        if (_failed) return nullptr;
        // Keys are used through their text, copied into each dictionary built, and a shared dictionary is
        // built once per reference: the copies are what a small file could multiply. A key that is not a
        // scalar drops its entry.
        const QfValue* keyText = dynamic_cast<const QfValue*>(key.get());
        // A value of an unsupported type also drops its entry. Numeric and boolean keys are
        // accepted through their text.
        if (keyText && value) {
            const std::string name = keyText->value().asString();
            if (spend(name.size(), 1)) dict->insert(name, value.get());
        }
        // Checked a second time because charging the key's text may have used up the budget.
        if (_failed) return nullptr;
    }
    return dict.detach();  // the caller's reference
}
