#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "foundation/PlistParser.h"
#include "foundation/QfMap.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"

// Binary fixtures come from tools/make_bplist.py and are committed next to it.

namespace {

std::string fixturePath(const std::string& name) {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/../fixtures/plist/" + name;
}

std::string readFixture(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns the parsed root for the test's scope.
struct Parsed {
    explicit Parsed(const std::string& bytes)
        : root(PlistParser::parseData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {}
    explicit Parsed(const std::vector<unsigned char>& bytes)
        : root(PlistParser::parseData(bytes.data(), bytes.size())) {}
    ~Parsed() { engine::safeRelease(root); }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    QfMap* root;
};

// The same for the root whatever its kind.
struct ParsedRoot {
    explicit ParsedRoot(const std::string& bytes)
        : root(PlistParser::parseRoot(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {}
    ~ParsedRoot() { engine::safeRelease(root); }
    ParsedRoot(const ParsedRoot&) = delete;
    ParsedRoot& operator=(const ParsedRoot&) = delete;
    engine::Ref* root;
};

std::string text(const engine::Ref* object) {
    const auto* value = dynamic_cast<const QfValue*>(object);
    EXPECT_NE(value, nullptr);
    if (!value) return "<not a value>";
    EXPECT_EQ(value->value().getType(), engine::Value::Type::STRING);
    return value->value().asString();
}

std::string xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

class PlistParserTest : public ::testing::Test {
  protected:
    engine::AutoreleasePool pool;
};

}  // namespace

TEST_F(PlistParserTest, XMLScalarsAreTextAsWritten) {
    Parsed p(xml(R"(<dict>
  <key>int</key><integer>007</integer>
  <key>real</key><real>1.50</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>name</key><string>caf&eacute; &unknown; &#233;&#x1F600; AT&amp;T &lang;x&rang; &amp;eacute;</string>
  <key>k&eacute;y</key><string>keyed</string>
  <key></key><string>blank key</string>
  <key>spaced</key><string>  two  words </string>
  <key>date</key><date>2020-01-01T00:00:00Z</date>
  <key>data</key><data>AAE=</data>
  <key>empty</key><string></string>
  <key>dup</key><string>first</string>
  <key>dup</key><string>last</string>
</dict>)"));
    ASSERT_NE(p.root, nullptr);
    struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"int", "007"},
        {"real", "1.50"},
        {"yes", "1"},
        {"no", "0"},
        {"name", "caf\xc3\xa9 &unknown; \xc3\xa9\xf0\x9f\x98\x80 AT&T \xe3\x80\x88x\xe3\x80\x89 \xc3\xa9"},
        {"k\xc3\xa9y", "keyed"},
        {"", "blank key"},  // an empty key element is its own key, not the previous one again
        {"spaced", "  two  words "},
        {"dup", "last"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(p.root->at(c.key)), c.expected) << c.key;
    // Dates, data and empty strings give no value, so their keys are absent.
    for (const char* absent : {"date", "data", "empty"}) EXPECT_FALSE(p.root->contains(absent)) << absent;
    EXPECT_EQ(p.root->size(), std::size(cases));
}

TEST_F(PlistParserTest, XMLContainersNest) {
    Parsed p(xml(R"(<dict>
  <key>list</key>
  <array><true/><false/><string>x</string><date>2020-01-01T00:00:00Z</date>
    <dict><key>k</key><integer>1</integer></dict><array/></array>
  <key>outer</key><dict><key>inner</key><dict><key>leaf</key><real>0.5</real></dict></dict>
  <key>after</key><string>still read</string>
</dict>)"));
    ASSERT_NE(p.root, nullptr);
    auto* list = dynamic_cast<QfVector*>(p.root->at("list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 5u);
    EXPECT_EQ(text(list->at(0)), "1");
    EXPECT_EQ(text(list->at(1)), "0");
    EXPECT_EQ(text(list->at(2)), "x");
    EXPECT_EQ(QfMapKit::getInt(list->at(3), "k", -1), 1);
    ASSERT_NE(dynamic_cast<QfVector*>(list->at(4)), nullptr);
    EXPECT_TRUE(static_cast<QfVector*>(list->at(4))->empty());
    auto* inner = dynamic_cast<QfMap*>(QfMapKit::getObject(p.root->at("outer"), "inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(text(inner->at("leaf")), "0.5");
    EXPECT_EQ(text(p.root->at("after")), "still read");
}

TEST_F(PlistParserTest, XMLRootIsTheFirstDictionary) {
    Parsed nested(xml(R"(<array><string>a</string>
  <array><dict><key>first</key><string>1</string></dict></array>
  <dict><key>second</key><string>2</string></dict></array>)"));
    ASSERT_NE(nested.root, nullptr);
    EXPECT_EQ(nested.root->size(), 1u);
    EXPECT_EQ(text(nested.root->at("first")), "1");

    const std::string nothing[] = {
        "",
        xml("<array><string>no dictionary</string></array>"),
        xml("<dict><key>a</key></plist>"),  // malformed
        "<notplist><dict><key>a</key><string>b</string></dict></notplist>",
        "plain text",
        // Nested far deeper than any real list; must fail, not exhaust the stack.
        xml([] {
            std::string s;
            for (int i = 0; i < 100000; ++i) s += "<array>";
            return s;
        }()),
    };
    for (const auto& bytes : nothing) {
        Parsed p(bytes);
        EXPECT_EQ(p.root, nullptr) << bytes.substr(0, 80);
    }
    EXPECT_EQ(PlistParser::parseData(nullptr, 0), nullptr);
}

// XML text is decoded twice: first the XML references (the five named ones and numeric ones, once each),
// then the named table over the result, so an escaped reference still becomes its character. CDATA skips
// the first stage only.
TEST_F(PlistParserTest, XMLReferencesThenNamedTable) {
    struct {
        const char* xml;
        const char* out;
    } cases[] = {
        {"&amp;eacute;", "\xc3\xa9"},
        {"&#38;eacute; &#x26;lang;", "\xc3\xa9 \xe3\x80\x88"},
        {"&amp;amp;lt;", "&lt;"},
        {"&amp;#233;", "&#233;"},  // numeric references belong to the XML stage only
        // TinyXML-2's own decoding loses the second "&" here.
        {"AT&amp;T &lang;", "AT&T \xe3\x80\x88"},
        {"&lt;b&gt; &quot;q&quot; &apos;", "<b> \"q\" '"},
        {"&#0065;&#x1F600;", "A\xf0\x9f\x98\x80"},
        {"&#0; &#xD800; &#1114112; &#X41; &#; &#12a;", "&#0; &#xD800; &#1114112; &#X41; &#; &#12a;"},
        {"<![CDATA[&amp;eacute; &lt;]]>", "&eacute; <"},
    };
    for (const auto& c : cases) {
        Parsed p(xml(std::string("<dict><key>k</key><string>") + c.xml + "</string><key>" + c.xml +
                     "</key><true/></dict>"));
        ASSERT_NE(p.root, nullptr) << c.xml;
        EXPECT_EQ(text(p.root->at("k")), c.out) << c.xml;
        EXPECT_EQ(text(p.root->at(c.out)), "1") << c.xml;  // keys go through both stages too
    }
}

TEST_F(PlistParserTest, EntityReplacement) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"&eacute;", "\xc3\xa9"},
        {"&eacute;&eacute; and &eacute;", "\xc3\xa9\xc3\xa9 and \xc3\xa9"},
        {"&unknown; stays", "&unknown; stays"},
        {"a & b; c", "a & b; c"},
        {"no semicolon &eacute", "no semicolon &eacute"},
        {"&&&&eacute;", "&&&\xc3\xa9"},
        {"&apos;&quot;&lt;&gt;", "'\"<>"},
        {"&lang;&rang;", "\xe3\x80\x88\xe3\x80\x89"},
        {"&zwnj;", "&zwnj;"},
        // What a replacement gives is not read again from its own "&"...
        {"&amp;lt;", "&lt;"},
        {"&lt;&amp;lt;", "<&lt;"},
        // ...but every occurrence in the whole text is replaced, earlier ones a replacement made included.
        {"&amp;amp;x&amp;amp;", "&x&"},
        {"&#65;&#x42;", "&#65;&#x42;"},  // numeric references are the XML stage's
        {"&euro;&thetasym;&nbsp;", "\xe2\x82\xac\xcf\x91\xc2\xa0"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PlistParser::parseEntities(c.in), c.out) << c.in;
}

TEST_F(PlistParserTest, BinaryScalarsAndContainers) {
    Parsed p(readFixture("scalars.bplist"));
    ASSERT_NE(p.root, nullptr);
    struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"int", "7"},
        {"zero", "0"},
        {"negative", "-1"},
        {"big", "1099511627776"},
        {"min", "-9223372036854775808"},
        {"max", "9223372036854775807"},
        {"umax", "-1"},  // 16 bytes, of which the low eight count, read as signed
        {"half", "0.5"},
        {"million", "1.23457e+06"},
        {"tenth", "0.1"},
        {"yes", "1"},
        {"no", "0"},
        {"ascii", "hello"},
        {"accented", "h\xc3\xa9llo"},
        {"hieroglyph", "ankh \xf0\x93\x82\x80"},
        {"empty", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text(p.root->at(c.key)), c.expected) << c.key;
    EXPECT_FALSE(p.root->contains("data"));
    EXPECT_FALSE(p.root->contains("date"));
    EXPECT_EQ(p.root->size(), std::size(cases) + 1);

    auto* list = dynamic_cast<QfVector*>(QfMapKit::getObject(p.root->at("nested"), "list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 4u);  // the data element is left out
    EXPECT_EQ(text(list->at(0)), "1");
    EXPECT_EQ(text(list->at(1)), "two");
    auto* inner = dynamic_cast<QfVector*>(list->at(2));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(text(inner->at(0)), "3.5");
    EXPECT_EQ(QfMapKit::getString(list->at(3), "k"), "v");
}

TEST_F(PlistParserTest, BinaryKindsPlistlibDoesNotWrite) {
    Parsed p(readFixture("handmade.bplist"));
    ASSERT_NE(p.root, nullptr);
    EXPECT_EQ(text(p.root->at("null")), "");
    EXPECT_EQ(text(p.root->at("float")), "0.25");
    EXPECT_EQ(text(p.root->at("wide")), "7");  // a 16-byte integer's high half is ignored
    // Lone surrogates, leading, trailing and at the end, become U+FFFD; the pair around them survives.
    EXPECT_EQ(text(p.root->at("surrogates")),
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd\xf0\x9f\x98\x80\xef\xbf\xbd");
}

// A binary root is the top object whatever its kind; the dictionary getter gives null for the others. XML
// keeps its rule: the first dictionary in document order.
TEST_F(PlistParserTest, BinaryRootIsTheTopObject) {
    ParsedRoot array(readFixture("top_array.bplist"));
    auto* list = dynamic_cast<QfVector*>(array.root);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(text(list->at(0)), "1");
    auto* inner = dynamic_cast<QfVector*>(list->at(1));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(QfMapKit::getString(inner->at(0), "first"), "x");
    EXPECT_EQ(QfMapKit::getString(list->at(2), "second"), "y");

    ParsedRoot noDict(readFixture("top_array_no_dict.bplist"));
    ASSERT_NE(dynamic_cast<QfVector*>(noDict.root), nullptr);
    EXPECT_EQ(static_cast<QfVector*>(noDict.root)->size(), 2u);

    ParsedRoot scalar(readFixture("top_string.bplist"));
    EXPECT_EQ(text(scalar.root), "just text");

    ParsedRoot date(readFixture("top_date.bplist"));  // a kind that gives no value
    EXPECT_EQ(date.root, nullptr);

    for (const char* name : {"top_array.bplist", "top_array_no_dict.bplist", "top_string.bplist"}) {
        Parsed p(readFixture(name));
        EXPECT_EQ(p.root, nullptr) << name;
    }
    ParsedRoot dict(readFixture("scalars.bplist"));
    EXPECT_NE(dynamic_cast<QfMap*>(dict.root), nullptr);

    ParsedRoot deep(readFixture("deep_ok.bplist"));  // 500 arrays deep, inside the limit
    engine::Ref* node = deep.root;
    for (int i = 0; i < 500; ++i) {
        auto* level = dynamic_cast<QfVector*>(node);
        ASSERT_NE(level, nullptr) << i;
        ASSERT_EQ(level->size(), 1u) << i;
        node = level->at(0);
    }
    EXPECT_EQ(QfMapKit::getString(node, "k"), "v");

    ParsedRoot xmlArray(xml("<array><string>a</string><dict><key>k</key><string>v</string></dict></array>"));
    ASSERT_NE(dynamic_cast<QfMap*>(xmlArray.root), nullptr);
    EXPECT_EQ(QfMapKit::getString(xmlArray.root, "k"), "v");
}

// A container referenced many times is built once per reference. Sharing as a writer produces it reads;
// sharing that would multiply a long key into megabytes of copies is refused.
TEST_F(PlistParserTest, SharedContainersAreBuiltWithinABudget) {
    ParsedRoot shared(readFixture("shared_small_dicts.bplist"));
    auto* list = dynamic_cast<QfVector*>(shared.root);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2000u);
    EXPECT_EQ(QfMapKit::getString(list->at(1999), "name"), "a");
    EXPECT_EQ(QfMapKit::getString(list->at(1999), "x"), "1");
    // Each reference has its own dictionary: changing one leaves the others alone.
    EXPECT_NE(list->at(0), list->at(1));

    const std::string bomb = readFixture("shared_long_key.bplist");
    ASSERT_LT(bomb.size(), 10000u);
    ParsedRoot refused(bomb);
    EXPECT_EQ(refused.root, nullptr);
}

TEST_F(PlistParserTest, HostileBinaryListsReadAsMissing) {
    const char* files[] = {
        "truncated_trailer.bplist",  "header_only.bplist",      "offset_out_of_range.bplist",
        "table_out_of_range.bplist", "top_out_of_range.bplist", "zero_ref_size.bplist",
        "huge_object_count.bplist",  "self_array.bplist",       "cycle.bplist",
        "key_cycle.bplist",          "ref_out_of_range.bplist", "huge_array_count.bplist",
        "huge_string_count.bplist",  "string_past_end.bplist",  "bad_length_marker.bplist",
        "huge_int_size.bplist",      "too_deep.bplist",         "exponential.bplist",
    };
    for (const char* name : files) {
        const std::string bytes = readFixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        Parsed p(bytes);
        EXPECT_EQ(p.root, nullptr) << name;
    }
    // Every prefix of a good list is broken somewhere; none may read outside the bytes it was given (exact
    // sized copies, so the address sanitizer sees any overrun).
    const std::string good = readFixture("scalars.bplist");
    for (size_t length = 0; length < good.size(); ++length) {
        Parsed p(
            std::vector<unsigned char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_EQ(p.root, nullptr) << length;
    }
}
