/*
 * Holds one record in memory as plain fields, a reference-counted dictionary and a malloc'ed text
 * buffer built from it. The dictionary is the source: getData serialises it afresh into the buffer
 * and sets the length, and setData parses text back into a new dictionary. The plain setters mark
 * the record before they change it. The system record adds a current index, a version and a count
 * that lives in the dictionary instead of a field.
 */
#include "framework/QfProfile.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>

#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"

QfProfile::QfProfile() : _dict(engine::RefPtr<QfMap>::adopt(new QfMap())) {}

QfProfile::~QfProfile() {
    dropData();
}

void QfProfile::touch() {
    _touched = true;
}

bool QfProfile::touched() const {
    return true;
}

void QfProfile::resetTouchFlag() {
    _touched = false;
}

int QfProfile::getIndex() const {
    return _index;
}

void QfProfile::setIndex(int index) {
    touch();
    _index = index;
}

const std::string& QfProfile::getName() const {
    return _name;
}

void QfProfile::setName(const std::string& name) {
    touch();
    _name = name;
}

long QfProfile::getCreatedDate() const {
    return _createdDate;
}

void QfProfile::setCreatedDate(long date) {
    touch();
    _createdDate = date;
}

long QfProfile::getLastUpdatedDate() const {
    return _lastUpdatedDate;
}

void QfProfile::setLastUpdatedDate(long date) {
    touch();
    _lastUpdatedDate = date;
}

QfMap* QfProfile::dict() const {
    return _dict.get();
}

void QfProfile::setDict(QfMap* dict) {
    _dict.reset(dict);
}

void QfProfile::dropData() {
    std::free(_data);
    _data = nullptr;
    _dataLength = 0;
}

const char* QfProfile::getData() {
    if (!touched()) return _data;
    dropData();
    const std::string text = QfSerializeKit::serialize(_dict.get(), false);
    if (text.empty()) return nullptr;
    // The buffer holds exactly the text with no terminating zero, so it must be read with
    // getDataLength, asked after this call.
    _data = static_cast<char*>(std::malloc(text.size()));
    if (!_data) return nullptr;
    std::memcpy(_data, text.data(), text.size());
    _dataLength = static_cast<int>(text.size());
    return _data;
}

void QfProfile::setData(const char* data, int length) {
    touch();
    // The old buffer is freed before data is copied, so data must not point into the text returned
    // by getData.
    dropData();
    _dict = nullptr;
    if (data && length > 0) {
        _data = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
        if (_data) {
            std::memcpy(_data, data, static_cast<size_t>(length));
            _dataLength = length;
        }
        auto parsed = engine::RefPtr<engine::Ref>::adopt(
            QfSerializeKit::deserialize(std::string(data, static_cast<size_t>(length)), false));
        engine::Ref* root = parsed.get();
        // typeid matches the exact class, so a JSON array ends in the empty dictionary below.
        // parsed gives up its own reference on leaving the block, and _dict keeps the one taken by
        // reset.
        if (root && typeid(*root) == typeid(QfMap)) {
            _dict.reset(static_cast<QfMap*>(parsed.get()));
            return;
        }
    }
    _dict = engine::RefPtr<QfMap>::adopt(new QfMap());
}

int QfProfile::getDataLength() const {
    return _dataLength;
}

// --- QfSysProfile ---

const char* const QfSysProfile::kGamePointKey = "SYS_GAMEPOINT";

QfSysProfile::QfSysProfile() = default;
QfSysProfile::~QfSysProfile() = default;

int QfSysProfile::getCurProfileIndex() const {
    return _curProfileIndex;
}

void QfSysProfile::setCurProfileIndex(int index) {
    touch();
    _curProfileIndex = index;
}

const std::string& QfSysProfile::getVersion() const {
    return _version;
}

void QfSysProfile::setVersion(const std::string& version) {
    touch();
    _version = version;
}

int QfSysProfile::getDeprecatedGamePoint() const {
    return QfMapKit::getInt(_dict.get(), kGamePointKey, 0);
}

void QfSysProfile::setDeprecatedGamePoint(int points) {
    touch();
    // setDict(nullptr) may have left no dictionary, so one is made before the insert.
    if (!_dict) _dict = engine::RefPtr<QfMap>::adopt(new QfMap());
    _dict->insert(kGamePointKey, engine::RefPtr<QfValue>::adopt(new QfValue(points)).get());
}

void QfSysProfile::removeDeprecatedGamePoint() {
    touch();
    if (_dict) _dict->erase(kGamePointKey);
}
