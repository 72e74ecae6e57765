#pragma once

#include <string>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"

// One player profile: a row of the profile store with a free-form dictionary that the rest of the
// system reads and changes in place.
//
// The touch flag records calls of the setters, but the dictionary changes through dict() without any
// touch, so touched() answers true for every profile and every commit rewrites every loaded record.
class QfProfile : public engine::Ref {
  public:
    QfProfile();
    ~QfProfile() override;
    QfProfile(const QfProfile&) = delete;
    QfProfile& operator=(const QfProfile&) = delete;

    virtual void touch();
    // Always true (see above).
    virtual bool touched() const;
    virtual void resetTouchFlag();

    // The row's uid; -1 until loaded or created.
    virtual int getIndex() const;
    virtual void setIndex(int index);
    virtual const std::string& getName() const;
    virtual void setName(const std::string& name);
    // Seconds since 1970; 0 until set.
    virtual long getCreatedDate() const;
    virtual void setCreatedDate(long date);
    virtual long getLastUpdatedDate() const;
    virtual void setLastUpdatedDate(long date);

    // The dictionary itself, not a copy; null only after setDict(nullptr).
    virtual QfMap* dict() const;
    // Keeps (retains) the new dictionary and releases the old one.
    virtual void setDict(QfMap* dict);

    // The dictionary as compact JSON text, rebuilt on every call; null (length 0) when it serialises to
    // nothing. The text stays valid until the next getData or setData.
    virtual const char* getData();
    // Replaces the dictionary by the one parsed from the text; text that is not a JSON object, or no
    // text, gives a new empty dictionary.
    virtual void setData(const char* data, int length);
    virtual int getDataLength() const;

  protected:
    void dropData();

    bool _touched = false;
    int _index = -1;
    std::string _name;
    long _createdDate = 0;
    long _lastUpdatedDate = 0;
    engine::RefPtr<QfMap> _dict;
    char* _data = nullptr;
    int _dataLength = 0;
};

// The device-wide record of the store (always uid 1): settings and the game's save keys.
class QfSysProfile : public QfProfile {
  public:
    // The dictionary key of the legacy game-point count.
    static const char* const kGamePointKey;  // "SYS_GAMEPOINT"

    QfSysProfile();
    ~QfSysProfile() override;

    // -1 while no profile is current.
    virtual int getCurProfileIndex() const;
    virtual void setCurProfileIndex(int index);
    virtual const std::string& getVersion() const;
    virtual void setVersion(const std::string& version);
    // Read from and written to the dictionary; 0 when the key is missing.
    virtual int getDeprecatedGamePoint() const;
    virtual void setDeprecatedGamePoint(int points);
    virtual void removeDeprecatedGamePoint();

  protected:
    int _curProfileIndex = -1;
    std::string _version;
};
