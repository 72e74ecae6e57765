/*
 * Fills a grid with one cell per entry of the localisation language list and turns a tap on a cell
 * into a language change once the player has confirmed it. updateInterface binds the nodes and
 * makes this menu the grid's data source. A cell's button carries its list index as tag;
 * cellOnClick turns that tag back into a language and keeps it in _selectedLanguage, where the OK
 * handler picks it up. The node pointers are not owning, so forgetInterface has to run before the
 * menu node goes.
 */
#include "game/core/TbLanguageMenu.h"

#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbMenuKit.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUICollectionNodeCell.h"

const char* const TbLanguageMenu::kCCBFile = "TbLanguageMenu.ccb";
const char* const TbLanguageMenu::kCellCCBFile = "TbLanguageMenuCell.ccb";
const char* const TbLanguageMenu::kDefaultFileCode = "en";
const char* const TbLanguageMenu::kLanguageChangedEvent = "Language: Changed via Language Menu";

namespace {
const char* const kTag = "TbLanguageMenu";
const char* const kCellButtonName = "langButton";

using tbmenu::observe;
using tbmenu::play;
using tbmenu::unobserve;

engine::Node* find(engine::Node* parent, const char* name) {
    return tbmenu::find(kTag, parent, name);
}

// The list is fetched anew at each call, so an index keeps its meaning only while the order of the
// list stays the same. Out of range gives an empty string: with three languages, -1 and 3 both do,
// and cellOnClick takes that as nothing to select.
std::string languageAt(int index) {
    const std::vector<std::string> languages = Localization::getLanguageList();
    if (index < 0 || index >= static_cast<int>(languages.size())) return std::string();
    return languages[static_cast<size_t>(index)];
}
}  // namespace

// A missing code and an empty one end the same way, with a warning and the default, so the icon
// name built from the result has no gap in it.
std::string TbLanguageMenu::fileCodeOf(const std::string& language) {
    const std::string code = QfMapKit::getString(Localization::getLanguageData(language), "fileCode", "");
    if (!code.empty()) return code;
    __android_log_print(ANDROID_LOG_WARN, kTag, "language \"%s\" has no \"fileCode\": its icons are \"%s\"'s",
                        language.c_str(), kDefaultFileCode);
    return kDefaultFileCode;
}

// The file name is built from the file code, not from the language name. A language without a code
// gives "setting_language_en_selected.webp" when selected, and so shares the icons of the default.
std::string TbLanguageMenu::iconFor(const std::string& language, bool selected) {
    return QfTextFormat::format(selected ? "setting_language_%s_selected.webp" : "setting_language_%s.webp",
                                {fileCodeOf(language)});
}

TbLanguageMenu* TbLanguageMenu::create() {
    return qfCreateInstance<TbLanguageMenu>();
}

// A virtual call from the base destructor no longer reaches this class's removeMenuNode, so the
// grid and the buttons are released here, while the menu node still exists.
TbLanguageMenu::~TbLanguageMenu() {
    forgetInterface();
}

bool TbLanguageMenu::init() {
    return engine::Node::init();
}

std::string TbLanguageMenu::getCCBFile() {
    return kCCBFile;
}

void TbLanguageMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    // Detaches from the nodes of an earlier call before their pointers are overwritten. Otherwise
    // the old grid would keep this menu as its source and the old buttons their observers.
    forgetInterface();
    engine::Node* menu = _menuNode.get();
    _collectionNode = dynamic_cast<QfUICollectionNode*>(find(menu, "collectionNode"));
    _confirmPopup = find(menu, "confirmPopup");
    _confirmOKButton = find(menu, "confirmOKButton");
    _confirmCancelButton = find(menu, "confirmCancelButton");
    if (_collectionNode) {
        // The source has to be set before reloadData, which gets its cell count and cells from it.
        _collectionNode->setDataSource(this);
        _collectionNode->setBounceable(true);
        _collectionNode->reloadData();
    }
    if (_confirmPopup) _confirmPopup->setVisible(false);
    // Both callbacks hold a bare this, so they must be removed before the menu is destroyed;
    // forgetInterface does that.
    observe(_confirmOKButton, [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
        confirmMenuOKOnClick(sender, touch, event);
    });
    observe(_confirmCancelButton, [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
        confirmMenuCancelOnClick(sender, touch, event);
    });
}

void TbLanguageMenu::removeMenuNode() {
    // Comes before the base call because the grid and the buttons are still used for detaching,
    // and the menu node is what keeps them alive.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

// Leaves the pointers null, so the destructor's call after a removeMenuNode finds nothing left to
// detach. _selectedLanguage is kept.
void TbLanguageMenu::forgetInterface() {
    if (_collectionNode) _collectionNode->setDataSource(nullptr);
    unobserve(_confirmOKButton);
    unobserve(_confirmCancelButton);
    _collectionNode = nullptr;
    _confirmPopup = _confirmOKButton = _confirmCancelButton = nullptr;
}

void TbLanguageMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    // Keeps the menu alive until the return, even if closing it drops the last other owner.
    const engine::RefPtr<TbLanguageMenu> keep(this);
    play(sender, touch, "btn_back");
    natru::Popup::closeOnClick(sender, touch, event);
}

int TbLanguageMenu::numberOfCellsInCollection(QfUICollectionNode*) {
    return static_cast<int>(Localization::getLanguageList().size());
}

engine::Size TbLanguageMenu::collectionCellSize(QfUICollectionNode*) {
    return engine::Size(kCellWidth, kCellHeight);
}

// A cell is built once and then reused for other indices. What is the same for each use, its size,
// content and observer, is set on creation; what depends on the index is set below for new and
// reused cells alike.
QfUICollectionNodeCell* TbLanguageMenu::collectionCellAtIndex(QfUICollectionNode* grid, int index) {
    if (!grid || index < 0) return nullptr;
    QfUICollectionNodeCell* cell = grid->dequeueCell();
    if (!cell) {
        cell = QfUICollectionNodeCell::create();
        if (!cell) return nullptr;
        cell->setContentSize(engine::Size(kCellWidth, kCellHeight));
        // If the file does not load, the empty cell is still returned at its full size, and the
        // lookups below simply find no nodes to fill.
        if (engine::Node* content = RapidCCB::node(kCellCCBFile, nullptr, cell))
            cell->addChild(content);
        else
            __android_log_print(ANDROID_LOG_WARN, kTag, "the cell file %s did not load", kCellCCBFile);
        // Added on creation only, since adding it at each reuse would pile up observers on one
        // button. The callback captures no index because the cell's index changes.
        observe(QfNodeKit::getChildByName(cell, kCellButtonName, true),
                [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                    cellOnClick(sender, touch, event);
                });
    }
    const std::string language = languageAt(index);
    // The tag is the link from a tap back to the language. A cell built for index 0 and reused for
    // 5 gets tag 5, and cellOnClick then asks for languageAt(5).
    if (engine::Node* button = QfNodeKit::getChildByName(cell, kCellButtonName, true)) button->setTag(index);
    if (auto* icon = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(cell, "langIcon", true)))
        icon->setTextureWithFileOrFrame(
            iconFor(language, language == Localization::sharedManager()->getCurrentLanguage()));
    if (auto* name = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(cell, "fontName", true)))
        name->setString(Localization::getLanguageName(language));
    return cell;
}

void TbLanguageMenu::cellOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    play(sender, touch, "btn_click");
    auto* button = dynamic_cast<engine::Node*>(sender);
    if (!button) return;
    const std::string language = languageAt(button->getTag());
    // A tap on the language already in use stops here, so it neither opens the confirmation nor
    // changes the stored choice.
    if (language.empty() || language == Localization::sharedManager()->getCurrentLanguage()) return;
    // Only remembered for now; nothing is switched until OK. Cancel leaves the value in place, and
    // the next tap on another language overwrites it.
    _selectedLanguage = language;
    if (_confirmPopup) _confirmPopup->setVisible(true);
}

void TbLanguageMenu::confirmMenuCancelOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    play(sender, touch, "btn_back");
    if (_confirmPopup) _confirmPopup->setVisible(false);
}

void TbLanguageMenu::confirmMenuOKOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // The change of program state below may release this menu while the handler is still running.
    const engine::RefPtr<TbLanguageMenu> keep(this);
    play(sender, touch, "btn_click");
    Localization* localization = Localization::sharedManager();
    // Read before the switch; afterwards the event would report the new language as the old one
    // too.
    const std::string oldLanguage = localization->getCurrentLanguage();
    const std::string newLanguage = _selectedLanguage;
    localization->setCurrentLanguage(newLanguage);
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    save->setMainGameLanguage(newLanguage);
    // Committed before the game goes back to the title screen, so the choice is handed to the save
    // before anything restarts.
    save->commitSaveNow();
    // Cleared between the switch and the restart, so that texts cached for the old language are
    // not carried over to the title screen.
    TbGameStateManager::sharedGameStateManager()->clearCachedLocalizationDict();
    RootScene::sharedManager()->goToProgramState(kTitleProgramState, QfMap::create());

    QfMap* params = QfMap::create();
    if (params) {
        params->insert("old language", QfValue::create(oldLanguage));
        params->insert("new language", QfValue::create(newLanguage));
    }
    // Uses just the local copies, not the menu's nodes, which may be gone by now. Without a map
    // the event is still reported, but without the two languages.
    VantorWrapper::reportAppEvent(kLanguageChangedEvent, params);
}
