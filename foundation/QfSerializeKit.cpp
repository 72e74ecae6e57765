#include "foundation/QfSerializeKit.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/tree_arena.h"
#include "foundation/QfMap.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"

namespace {

template <class T>
const T* exactly(const engine::Ref* object) {
    return object && typeid(*object) == typeid(T) ? static_cast<const T*>(object) : nullptr;
}

// Texts end at the first NUL, escaped or not, as the C-string consumers downstream would read them. The
// reader ends every text and name it decodes with a NUL of its own, so the C-string constructors apply.
size_t cLength(const char* text, rapidjson::SizeType length) {
    size_t n = 0;
    while (n < length && text[n]) ++n;
    return n;
}

// Builds the value tree straight from the parser's events, so no intermediate document is kept.
//
// A container is made (and autoreleased) when it opens, before its children, but filled when it closes:
// its children wait on a shared stack until then, so that each container is sized once for all of them and
// each name is copied once, into its entry. The pending children are already in the pool, so an error
// part-way loses nothing.
class TreeBuilder {
  public:
    TreeBuilder(int maxDepth, engine::TreeArena& arena)
        : _maxDepth(maxDepth), _arena(arena), _pool(engine::PoolManager::getInstance()->getCurrentPool()) {}
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;
    ~TreeBuilder() { engine::safeRelease(_root); }

    // The owned root, or null when it mapped to nothing; the builder gives up its reference.
    engine::Ref* takeRoot() {
        engine::Ref* root = _root;
        _root = nullptr;
        return root;
    }

    bool Null() { return true; }
    bool Bool(bool b) { return add(make<QfValue>(b)); }
    bool Int(int i) { return add(make<QfValue>(i)); }
    // The same 32 bits as an int: 4294967295 becomes -1.
    bool Uint(unsigned u) { return add(make<QfValue>(static_cast<int>(u))); }
    bool Int64(int64_t) { return true; }
    bool Uint64(uint64_t) { return true; }
    bool Double(double d) { return add(make<QfValue>(d)); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
    bool String(const char* text, rapidjson::SizeType, bool) { return add(make<QfValue>(text)); }
    // Names point into the text parsed in place, which outlives the parse.
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        _name = text;
        _nameLength = cLength(text, length);
        return true;
    }
    bool StartObject() { return openContainer(make<QfMap>()); }
    bool EndObject(rapidjson::SizeType) {
        Frame& top = _open.back();
        auto* map = static_cast<QfMap*>(top.container);
        map->reserve(_children.size() - top.firstChild);
        for (size_t i = top.firstChild; i < _children.size(); ++i) {
            const Child& child = _children[i];
            map->insert(std::string(child.name, child.nameLength), child.node);
        }
        return closeContainer();
    }
    bool StartArray() { return openContainer(make<QfVector>()); }
    bool EndArray(rapidjson::SizeType) {
        Frame& top = _open.back();
        auto* vector = static_cast<QfVector*>(top.container);
        vector->reserve(_children.size() - top.firstChild);
        for (size_t i = top.firstChild; i < _children.size(); ++i) vector->pushBack(_children[i].node);
        return closeContainer();
    }

  private:
    struct Frame {
        engine::Ref* container;
        size_t firstChild;
    };
    struct Child {
        engine::Ref* node;
        const char* name;  // members only
        size_t nameLength;
    };

    // Nodes below the root are autoreleased; the root stays owned by the builder until taken.
    template <class T, class... Args>
    T* make(Args&&... args) {
        T* node = new (_arena) T(std::forward<Args>(args)...);
        if (node && (_root || !_open.empty())) _pool->addObject(node);
        return node;
    }

    bool add(engine::Ref* node) {
        if (!node) return false;
        if (_open.empty()) {
            _root = node;
            return true;
        }
        _children.push_back(Child{node, _name, _nameLength});
        return true;
    }

    bool openContainer(engine::Ref* container) {
        if (static_cast<int>(_open.size()) >= _maxDepth) {
            // make() took the node as the root when nothing was open yet; let the destructor free it.
            if (_open.empty() && !_root) _root = container;
            return false;
        }
        if (!add(container)) return false;
        _open.push_back(Frame{container, _children.size()});
        return true;
    }

    bool closeContainer() {
        _children.resize(_open.back().firstChild);
        _open.pop_back();
        return true;
    }

    const int _maxDepth;
    engine::TreeArena& _arena;
    // The pool of this thread that takes every node below the root; nothing pushes another during a parse.
    engine::AutoreleasePool* const _pool;
    engine::Ref* _root = nullptr;
    std::vector<Frame> _open;
    std::vector<Child> _children;
    const char* _name = nullptr;
    size_t _nameLength = 0;
};

bool isWritableScalar(const QfValue* value) {
    const engine::Value& v = value->value();
    switch (v.getType()) {
        case engine::Value::Type::INTEGER:
        case engine::Value::Type::BOOLEAN:
        case engine::Value::Type::STRING:
            return true;
        case engine::Value::Type::FLOAT:
        case engine::Value::Type::DOUBLE:
            return std::isfinite(v.asDouble());
        default:
            return false;
    }
}

template <class Writer>
class TreeWriter {
  public:
    TreeWriter(Writer& writer, int maxDepth) : _writer(writer), _maxDepth(maxDepth) {}

    // False when the tree is nested deeper than allowed (a tree that holds itself, at the latest).
    bool write(const engine::Ref* node, int depth) {
        if (const QfMap* map = exactly<QfMap>(node)) {
            if (depth >= _maxDepth) return false;
            _writer.StartObject();
            for (const auto& entry : *map) {
                _writer.Key(entry.first.data(), static_cast<rapidjson::SizeType>(entry.first.size()));
                if (!write(entry.second, depth + 1)) return false;
            }
            _writer.EndObject();
            return true;
        }
        if (const QfVector* vector = exactly<QfVector>(node)) {
            if (depth >= _maxDepth) return false;
            _writer.StartArray();
            for (const engine::Ref* element : *vector) {
                if (!write(element, depth + 1)) return false;
            }
            _writer.EndArray();
            return true;
        }
        writeScalar(exactly<QfValue>(node));
        return true;
    }

  private:
    void writeScalar(const QfValue* value) {
        if (!value || !isWritableScalar(value)) {
            _writer.Null();
            return;
        }
        const engine::Value& v = value->value();
        switch (v.getType()) {
            case engine::Value::Type::INTEGER:
                _writer.Int(v.asInt());
                break;
            case engine::Value::Type::BOOLEAN:
                _writer.Bool(v.asBool());
                break;
            case engine::Value::Type::STRING: {
                const std::string text = v.asString();
                _writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
                break;
            }
            default:  // float (widened) or double, finite
                _writer.Double(v.asDouble());
                break;
        }
    }

    Writer& _writer;
    const int _maxDepth;
};

template <class Writer>
std::string writeTree(const engine::Ref* object) {
    rapidjson::StringBuffer buffer(nullptr, 256);
    Writer writer(buffer);
    TreeWriter<Writer> tree(writer, QfSerializeKit::kMaxDepth);
    if (!tree.write(object, 0)) return std::string();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

std::string QfSerializeKit::serialize(engine::Ref* object, bool pretty) {
    if (!object) return std::string();
    if (!exactly<QfMap>(object) && !exactly<QfVector>(object)) {
        const QfValue* value = exactly<QfValue>(object);
        if (!value || !isWritableScalar(value)) return std::string();
    }
    return pretty ? writeTree<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(object)
                  : writeTree<rapidjson::Writer<rapidjson::StringBuffer>>(object);
}

engine::Ref* QfSerializeKit::deserialize(const std::string& text, bool autorelease) {
    if (text.empty()) return nullptr;
    // The whole tree is laid out in a few blocks instead of one heap allocation per node and entry.
    engine::TreeArena arena;
    TreeBuilder builder(kMaxDepth, arena);
    // Parsed in place in a copy: texts and names are read where they lie, without another copy each.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[text.size() + 1]);
    if (!copy) return nullptr;
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    rapidjson::CrtAllocator stackAllocator;
    rapidjson::Reader reader(&stackAllocator, 1024);
    rapidjson::InsituStringStream stream(copy.get());
    if (reader.Parse<rapidjson::kParseInsituFlag>(stream, builder).IsError()) return nullptr;
    // The stream stops at a NUL byte; anything after one is trailing garbage, not the end of the text.
    if (stream.Tell() != text.size()) return nullptr;
    engine::Ref* root = builder.takeRoot();
    if (root && autorelease) root->autorelease();
    return root;
}

QfJSONSerializer::~QfJSONSerializer() = default;

engine::Ref* QfJSONSerializer::deserialize(const std::string& text, bool autorelease) {
    return QfSerializeKit::deserialize(text, autorelease);
}

std::string QfJSONSerializer::serialize(engine::Ref* object) {
    return QfSerializeKit::serialize(object, false);
}
