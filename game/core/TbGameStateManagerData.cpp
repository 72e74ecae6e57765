// The data files other than the chapter files: characters, levels, knowledge with its fragments and
// skills, mummification tasks and loot boxes.
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"

using tbdata::asMap;
using tbdata::intField;
using tbdata::mapField;
using tbdata::report;
using tbdata::textField;
using tbdata::vectorField;

namespace {

// Of these files, only the player-info and mummification ones get an empty map in place of a
// failed read, which stops later attempts. The loaders of the others keep their cached pointer
// null on failure, so the next query reads the file again.
const char* const kCharacterPlist = "CharacterData.plist";
const char* const kPlayerInfoPlist = "PlayerInfoData.plist";
const char* const kKnowledgePlist = "KnowledgeData.plist";
const char* const kMummificationPlist = "MummificationData.plist";
const char* const kLootBoxPlist = "LootBoxData.plist";
const char* const kEmptyImage = "empty.png";

engine::RefPtr<QfMap> newMap() {
    return engine::RefPtr<QfMap>::adopt(new QfMap());
}

// Falls back to the key itself when there is no localization manager, so a skill's name or
// description still shows some text.
std::string translate(const std::string& key) {
    Localization* localization = Localization::sharedManager();
    return localization ? localization->localizedString(key) : key;
}

}  // namespace

// Characters

QfMap* TbGameStateManager::getCharacterDict(const std::string& character) {
    // Loaded on first use and then kept. When the file or its CharacterData entry is missing, the
    // pointer stays null, so the next query reads and reports again.
    if (!_characterTable)
        _characterTable.reset(
            tbdata::requiredMap(tbdata::readPlist(kCharacterPlist), "CharacterData", kCharacterPlist));
    // A record that is not exactly a dictionary comes back as null, the same as having no table,
    // so callers test one condition only.
    return _characterTable ? asMap(_characterTable->at(character)) : nullptr;
}

std::string TbGameStateManager::getCharacterName(const std::string& character) {
    QfMap* record = getCharacterDict(character);
    // An unknown character gives an empty string here and does not reach praseLocalizedString.
    if (!record) return std::string();
    return praseLocalizedString(textField(record, "name", std::string(), "character " + character));
}

// Needs no null check of its own: textField answers a null record with its default, so an unknown
// character gets the empty image without a report.
std::string TbGameStateManager::getCharacterImage(const std::string& character) {
    return textField(getCharacterDict(character), "image", kEmptyImage, "character " + character);
}

// Levels

QfMap* TbGameStateManager::getCachedPlayerLevelDataDict() {
    if (!_levelTable) {
        // Looked for once: without it the game has no levels for the rest of the process.
        _levelTable.reset(
            tbdata::requiredMap(tbdata::readPlist(kPlayerInfoPlist), "LevelData", kPlayerInfoPlist));
        // The empty map makes the test above false from now on, which is what stops further reads
        // and reports. It also keeps the result non-null, and getLevelData and getMaxLevel
        // dereference it without a check.
        if (!_levelTable) _levelTable = newMap();
    }
    return _levelTable.get();
}

// The key is the plain decimal form of the number: level 7 looks for "7", so a record stored as
// "07" is not found.
QfMap* TbGameStateManager::getLevelData(int level) {
    return asMap(getCachedPlayerLevelDataDict()->at(std::to_string(level)));
}

namespace {

// -2 covers both a level without a record and a field that is absent or unreadable. The level
// arithmetic compares against the same number, so the two must change together.
int levelValue(TbGameStateManager* manager, int level, const char* key) {
    QfMap* record = manager->getLevelData(level);
    return record ? intField(record, key, -2, "level " + std::to_string(level)) : -2;
}

}  // namespace

// A running total, read as the experience at which the level begins: getLevelByExp moves on to a
// level once the player's experience is equal to its total.
int TbGameStateManager::getLevelTotalExp(int level) {
    return levelValue(this, level, "totalExp");
}
int TbGameStateManager::getLevelMaxEnergy(int level) {
    return levelValue(this, level, "maxEnergy");
}
int TbGameStateManager::getLevelMaxComboCount(int level) {
    return levelValue(this, level, "maxCombo");
}
int TbGameStateManager::getLevelMaxHintsCount(int level) {
    return levelValue(this, level, "maxHints");
}
int TbGameStateManager::getLevelScoreMultiplier(int level) {
    return levelValue(this, level, "scoreMultiplier");
}
int TbGameStateManager::getLevelGamePointReward(int level) {
    return levelValue(this, level, "gamePointReward");
}

// Knowledge and fragments

QfMap* TbGameStateManager::knowledgeFile() {
    // Shared by the knowledge, list and fragment loaders, which each keep only their own part of
    // the file. It caches nothing itself, so a missing file is reported at each attempt.
    QfMap* root = tbdata::readPlist(kKnowledgePlist);
    if (!root) report("[GameStateManager] KnowledgeData.plist not found");
    return root;
}

void TbGameStateManager::mergeChapterKnowledge(QfMap* entries) {
    if (!entries) return;
    // Before the table loads, the entries wait beside it, so that a chapter loaded early (the tutorial's)
    // still adds its knowledge.
    QfMap& target = _knowledgeTable ? *_knowledgeTable : _pendingKnowledge;
    // Entries that are not dictionaries are reported and dropped here, so the waiting map holds
    // dictionaries only and loadKnowledgeTable can copy it without checking again.
    tbdata::mergeEntries(target, entries, tbdata::EntryKind::Map, "[ERROR] KNOWLEDGE DATA NOT FOUND (%s)");
}

// False means that the file is missing. The waiting chapter entries are then left untouched, and
// the next call tries the file again.
bool TbGameStateManager::loadKnowledgeTable() {
    if (_knowledgeTable) return true;
    QfMap* root = knowledgeFile();
    if (!root) return false;
    // A table of our own: the file's dictionary stays as the property-list cache has it. Chapter entries
    // go over the file's whatever the order of loading, as they do when the table loads first.
    engine::RefPtr<QfMap> table = newMap();
    // When the file exists but lacks KnowledgeData, requiredMap reports it and returns null, which
    // mergeEntries ignores. The table then holds the chapter entries alone and counts as loaded,
    // so that report is not repeated.
    tbdata::mergeEntries(*table, tbdata::requiredMap(root, "KnowledgeData", kKnowledgePlist),
                         tbdata::EntryKind::Map, "[ERROR] KNOWLEDGE DATA NOT FOUND (%s)");
    // This has to follow the merge above, because a later insert replaces an earlier one: if the
    // file and a chapter both define the same ID, the chapter's record remains.
    for (const auto& item : _pendingKnowledge) table->insert(item.first, item.second);
    _pendingKnowledge.clear();
    // From here on mergeChapterKnowledge writes straight into this table instead of the waiting
    // map.
    _knowledgeTable = table;
    return true;
}

// Null stands for a missing file as well as for an unknown ID. Only the missing file is reported.
QfMap* TbGameStateManager::getKnowledgeData(const std::string& knowledge) {
    if (!loadKnowledgeTable()) return nullptr;
    return asMap(_knowledgeTable->at(knowledge));
}

QfVector* TbGameStateManager::getKnowledgeList() {
    if (!_knowledgeList) {
        QfMap* root = knowledgeFile();
        if (!root) return nullptr;
        // If the list is absent the pointer stays null, so the next call looks for it and reports
        // it again.
        _knowledgeList.reset(tbdata::requiredVector(root, "KnowledgeList", kKnowledgePlist));
    }
    return _knowledgeList.get();
}

QfMap* TbGameStateManager::getKnowledgeFragmentData(const std::string& fragment) {
    if (!_fragmentTable) {
        QfMap* root = knowledgeFile();
        if (!root) return nullptr;
        _fragmentTable.reset(tbdata::requiredMap(root, "FragmentData", kKnowledgePlist));
    }
    // The table can still be null here, when the file exists but its FragmentData is missing or of
    // the wrong kind.
    return _fragmentTable ? asMap(_fragmentTable->at(fragment)) : nullptr;
}

std::string TbGameStateManager::getKnowledgeFragmentIcon(const std::string& fragment) {
    return textField(getKnowledgeFragmentData(fragment), "IconName", kEmptyImage, "fragment " + fragment);
}

// Mummification tasks

QfMap* TbGameStateManager::getCachedMummificationDataDict() {
    // The whole file is kept, not one key of it. The first call also copies the TaskData records
    // into _taskTable, so code that wants those records there has to call this first. A missing
    // file is not reported: an empty map takes its place, and the merge does nothing because
    // mapField gives null for a null root.
    if (!_mummificationData) {
        QfMap* root = tbdata::readPlist(kMummificationPlist);
        _mummificationData = root ? engine::RefPtr<QfMap>(root) : newMap();
        tbdata::mergeEntries(_taskTable, mapField(root, "TaskData", kMummificationPlist),
                             tbdata::EntryKind::Map,
                             "[TbGameStateManager] MummificationData.plist: task %s is not a dictionary");
    }
    return _mummificationData.get();
}

QfVector* TbGameStateManager::getMummificationTaskList() {
    return vectorField(getCachedMummificationDataDict(), "TaskList", kMummificationPlist);
}

// Loot boxes

QfMap* TbGameStateManager::getCachedLootBoxData() {
    // Unlike the level table, a failed load leaves nothing behind, so the next query reads the
    // file again.
    if (!_lootBoxTable) {
        QfMap* root = tbdata::readPlist(kLootBoxPlist);
        if (!root) {
            report("[GameStateManager] LootBoxData.plist not found");
            return nullptr;
        }
        _lootBoxTable.reset(tbdata::requiredMap(root, "LootBoxData", kLootBoxPlist));
    }
    return _lootBoxTable.get();
}

QfMap* TbGameStateManager::getLootBoxData(const std::string& box) {
    QfMap* table = getCachedLootBoxData();
    if (!table) {
        // When the file is missing, two messages appear: the general one from getCachedLootBoxData
        // and this one with the box asked for. An unknown box in a loaded table gives null
        // silently.
        report("[GameStateManager] Loot Box Data Not Found : %s", box.c_str());
        return nullptr;
    }
    return asMap(table->at(box));
}

// The loot box getters from here on pass a possibly null record straight to the typed field
// readers, which answer it with null or the default.
QfVector* TbGameStateManager::getLootBoxFixedItemList(const std::string& box) {
    return vectorField(getLootBoxData(box), "fixedItemList", "loot box " + box);
}

QfMap* TbGameStateManager::getLootBoxAllRarityData(const std::string& box) {
    return mapField(getLootBoxData(box), "allRarityData", "loot box " + box);
}

int TbGameStateManager::getLootBoxRequiredTime(const std::string& box) {
    return intField(getLootBoxData(box), "requiredTime", 0, "loot box " + box);
}

int TbGameStateManager::getLootBoxMaxBonus(const std::string& box, int rarity) {
    // Only rarities 2 and 3 have a bonus limit: 3 reads maxSuperRareBonus, while 1 or 4 gives 0
    // without looking up the box, and so without a report.
    const char* key = rarity == 2 ? "maxRareBonus" : rarity == 3 ? "maxSuperRareBonus" : nullptr;
    return key ? intField(getLootBoxData(box), key, 0, "loot box " + box) : 0;
}

std::string TbGameStateManager::getLootBoxIcon(const std::string& box) {
    return textField(getLootBoxData(box), "iconFile", kEmptyImage, "loot box " + box);
}

std::string TbGameStateManager::getLootBoxOpenAnimCCB(const std::string& box) {
    return textField(getLootBoxData(box), "openAnimCCB", "TbOpenLootBoxAnimation.ccb", "loot box " + box);
}

// The defaults for the base, the cover and the opening animation mean that an unknown box still
// yields file names to load instead of empty ones.
std::string TbGameStateManager::getLootBoxBaseFile(const std::string& box) {
    return textField(getLootBoxData(box), "baseFile", "chest_open_lv1_base.png", "loot box " + box);
}

std::string TbGameStateManager::getLootBoxCoverFile(const std::string& box) {
    return textField(getLootBoxData(box), "coverFile", "chest_open_lv1_cover.png", "loot box " + box);
}

std::string TbGameStateManager::getLootBoxCollectedSfx(const std::string& box) {
    return textField(getLootBoxData(box), "collectedSfx", std::string(), "loot box " + box);
}

// Skills

QfVector* TbGameStateManager::getSkillList() {
    // No report: a missing file is reported by the knowledge queries.
    if (!_skillList)
        _skillList.reset(
            tbdata::asVector(QfMapKit::getObject(tbdata::readPlist(kKnowledgePlist), "SkillList")));
    // Stays null while the file or its SkillList is missing, and the next call looks again.
    return _skillList.get();
}

// The silent lookup: code that only wants to know whether a skill exists can call it without
// raising a message. skillRecord is the reporting variant.
QfMap* TbGameStateManager::getSkillData(const std::string& skill) {
    if (!_skillTable)
        _skillTable.reset(asMap(QfMapKit::getObject(tbdata::readPlist(kKnowledgePlist), "SkillData")));
    return _skillTable ? asMap(_skillTable->at(skill)) : nullptr;
}

// The getters below go through this, so each of them raises one message for an unknown skill and
// then returns its empty value.
QfMap* TbGameStateManager::skillRecord(const std::string& skill) {
    QfMap* record = getSkillData(skill);
    if (!record) report("Skill Data Not Found (%s)", skill.c_str());
    return record;
}

std::string TbGameStateManager::getSkillDesc(const std::string& skill) {
    QfMap* record = skillRecord(skill);
    // A record without skillDesc is not reported: textField supplies the empty default, and that
    // is what gets translated.
    return record ? translate(textField(record, "skillDesc", std::string(), "skill " + skill))
                  : std::string();
}

std::string TbGameStateManager::getSkillName(const std::string& skill) {
    QfMap* record = skillRecord(skill);
    return record ? translate(textField(record, "skillName", std::string(), "skill " + skill))
                  : std::string();
}

std::string TbGameStateManager::getSkillIconFile(const std::string& skill) {
    return textField(skillRecord(skill), "skillIcon", kEmptyImage, "skill " + skill);
}

// Null has two meanings: the skill is unknown, which skillRecord has reported, or it has no
// skillInfo, which is silent. getSkillPrerequisite behaves the same way.
QfMap* TbGameStateManager::getSkillInfo(const std::string& skill) {
    return mapField(skillRecord(skill), "skillInfo", "skill " + skill);
}

QfMap* TbGameStateManager::getSkillPrerequisite(const std::string& skill) {
    return mapField(skillRecord(skill), "prerequisite", "skill " + skill);
}
