// The profile store's side of the foundation's preference interface (the chosen language and the like).
#include "foundation/QfMapKit.h"
#include "foundation/QfPreferenceStore.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"

namespace {

class SystemProfilePreferences final : public QfPreferenceStore {
  public:
    std::string getText(const char* key) override {
        return QfMapKit::getString(QfProfileManager::sharedSystemDict(), key);
    }

    bool setTextAndCommit(const char* key, const std::string& text) override {
        QfMap* dict = QfProfileManager::sharedSystemDict();
        if (!dict) return false;
        dict->insert(key, QfValue::create(text));
        QfProfileManager::sharedManager()->commitNow();
        return true;
    }
};

}  // namespace

QfPreferenceStore* QfProfileManager::preferences() {
    // Never destroyed: a singleton ended at exit may still ask it.
    static QfPreferenceStore* const instance = new SystemProfilePreferences();
    return instance;
}
