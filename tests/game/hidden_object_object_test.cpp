// TbHiddenGameObject built from object records: the sample game's own records (a picture, an animation,
// a particle effect, a key object) through the real archive, file lookup, sprite sheets and scene loader,
// and records with faults in them, which take their defaults or, without an ID, build no object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/scene.h"
#include "engine/sprite_frame_cache.h"
#include "foundation/AutoClassManager.h"
#include "foundation/PlistManager.h"
#include "foundation/PlistParser.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "game/game_test_support.h"
#include "game/hiddenobject/TbHiddenGameObject.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "ndk/android_log.h"
#include "ndk/asset_manager.h"
#include "support/shared_state.h"
#include "toolkit/particles/QfParticleSystemQuad.h"

namespace {

// The object's members, for the tests to read.
class ProbedObject : public TbHiddenGameObject {
  public:
    static ProbedObject* build(QfMap* record) {
        return engine::initAutoreleased(
            new ProbedObject(), [&](ProbedObject* object) { return object->initWithUserInfo(record); });
    }
    using TbHiddenGameObject::_customFileName;
    using TbHiddenGameObject::_customKeyObjFileName;
    using TbHiddenGameObject::_customPosition;
    using TbHiddenGameObject::_customSpriteSheetFileName;
    using TbHiddenGameObject::_hintsParticleNode;
    using TbHiddenGameObject::_isKey;
    using TbHiddenGameObject::_movingParticleNode;
    using TbHiddenGameObject::_nextStepTips;
    using TbHiddenGameObject::_objectIcon;
    using TbHiddenGameObject::_objectName;
    using TbHiddenGameObject::_particleFile;
    using TbHiddenGameObject::_prerequisiteArray;
    using TbHiddenGameObject::_relatedKnowledgeID;
    using TbHiddenGameObject::_zOrder;
};

std::vector<QfParticleSystemQuad*> particleSystemsUnder(engine::Node* node) {
    std::vector<QfParticleSystemQuad*> out;
    if (node)
        for (engine::Node* child : node->getChildren())
            if (auto* system = dynamic_cast<QfParticleSystemQuad*>(child)) out.push_back(system);
    return out;
}

class HiddenGameObjectTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        ASSERT_TRUE(ndk::AssetManager::setRoot(QF_SAMPLE_ASSETS));
        ASSERT_NE(QfFileUtils::getInstance(), nullptr);
        ASSERT_NE(QfDirector::getInstance(), nullptr);
        ndk::AndroidLog::startCapture();
    }
    void TearDown() override {
        ndk::AndroidLog::stopCapture();
        SharedStateTest::TearDown();
    }

    // A record of the sample game's first scene, as the round manager gets it.
    QfMap* sampleRecord(const char* list, const char* id) {
        QfMap* chapter = PlistManager::sharedManager()->getPlistForResource("Chapter_mainCH1.plist");
        QfMap* scene = dynamic_cast<QfMap*>(
            QfMapKit::getObject(QfMapKit::getObject(chapter, "SceneData"), "ch1_ho1_main"));
        return dynamic_cast<QfMap*>(QfMapKit::getObject(QfMapKit::getObject(scene, list), id));
    }
    // A record written as property-list dictionary content, read by the real parser.
    QfMap* record(const std::string& content) {
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" +
                                 content + "</dict></plist>";
        QfMap* map = PlistParser::parseData(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        _records.push_back(engine::RefPtr<QfMap>::adopt(map));
        return map;
    }
    // The data faults reported since the last call.
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const auto& line : ndk::AndroidLog::takeCaptured())
            if (line.tag == "TbCommon") out.push_back(line.message);
        return out;
    }

  private:
    std::vector<engine::RefPtr<QfMap>> _records;
};

// The sample scene's objects: a picture sizes the object and sits at its centre; an animation replaces
// the picture and plays "Play"; a particle file adds its effect at the centre; every object carries the
// two particle groups, loaded from the game's scene files and stopped.
TEST_F(HiddenGameObjectTest, BuildsTheSampleSceneObjects) {
    struct Case {
        const char* list;
        const char* id;
        float width, height;
        bool animated;
        size_t children;  // icon, effect, the two groups
    } cases[] = {{"ObjectList", "24", 48, 48, false, 3},
                 {"ObjectList", "44", 32, 32, true, 3},
                 {"ObjectList", "47", 48, 48, false, 4},
                 {"KeyObjectList", "33", 48, 48, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QfMap* source = sampleRecord(c.list, c.id);
        ASSERT_NE(source, nullptr);
        ProbedObject* object = ProbedObject::build(source);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getID(), c.id);
        EXPECT_EQ(object->getAnchorPoint(), engine::Vec2(0.5f, 0.5f));
        EXPECT_EQ(object->getContentSize(), engine::Size(c.width, c.height));
        ASSERT_NE(object->_objectIcon.get(), nullptr);
        EXPECT_EQ(object->_objectIcon->getParent(), object);
        EXPECT_EQ(object->_objectIcon->getPosition(), engine::Vec2(c.width / 2, c.height / 2));
        EXPECT_EQ(object->_objectIcon->isPlayingAnim(TbHiddenGameObject::kSpriteSheetAnimName), c.animated);
        EXPECT_EQ(object->getChildrenCount(), c.children);
        for (engine::Node* group : {static_cast<engine::Node*>(object->_movingParticleNode.get()),
                                    object->_hintsParticleNode.get()}) {
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->getParent(), object);
            EXPECT_EQ(group->getPosition(), engine::Vec2(c.width / 2, c.height / 2));
            const auto systems = particleSystemsUnder(group);
            EXPECT_FALSE(systems.empty());
            for (QfParticleSystemQuad* system : systems) EXPECT_FALSE(system->isActive());
        }
    }
    EXPECT_TRUE(reports().empty());
}

// The animated object really plays: its frames change as the scene runs.
TEST_F(HiddenGameObjectTest, AnimatedObjectPlaysItsFrames) {
    ProbedObject* object = ProbedObject::build(sampleRecord("ObjectList", "44"));
    ASSERT_NE(object, nullptr);
    QfSprite* icon = object->_objectIcon.get();
    ASSERT_NE(icon, nullptr);
    engine::Scene* scene = engine::Scene::create();
    scene->addChild(object);
    engine::Director::getInstance()->runWithScene(scene);
    engine::SpriteFrameCache* frames = engine::SpriteFrameCache::getInstance();
    auto shown = [&]() {
        for (int i = 0; i < 4; ++i) {
            const std::string name = "ho_cat_" + std::to_string(i) + ".png";
            if (icon->isFrameDisplayed(frames->getSpriteFrameByName(name))) return name;
        }
        return std::string();
    };
    const std::string first = shown();
    EXPECT_EQ(first, "ho_cat_0.png");
    for (int i = 0; i < 20 && shown() == first; ++i) engine::Director::getInstance()->runFrame(0.05f);
    EXPECT_NE(shown(), first);
}

// Records as design data may hold them: fields missing or of the wrong kind take their defaults; the
// key-object picture falls back to the picture; an animation wins over the picture for the icon but
// leaves the picture as the key-object picture; a record whose ID is missing, empty or no text is no
// object.
TEST_F(HiddenGameObjectTest, ReadsRecordsWithTheirDefaults) {
    struct Case {
        const char* name;
        const char* content;
        bool built;
        const char* fileName;
        const char* keyFileName;
        engine::Vec2 position;
        int zOrder;
        bool isKey;
        float iconWidth;  // 0: no icon
    } cases[] = {
        {"only an ID",
         "<key>ID</key><string>7</string>",
         true,
         "empty.png",
         "empty.png",
         {0, 0},
         0,
         false,
         4},
        {"picture is the key picture",
         "<key>ID</key><string>7</string><key>fileName</key><string>obj_lamp.png</string>",
         true,
         "obj_lamp.png",
         "obj_lamp.png",
         {0, 0},
         0,
         false,
         48},
        {"key picture empty.png means the picture",
         "<key>ID</key><string>7</string><key>fileName</key><string>obj_lamp.png</string>"
         "<key>keyFileName</key><string>empty.png</string>",
         true,
         "obj_lamp.png",
         "obj_lamp.png",
         {0, 0},
         0,
         false,
         48},
        {"own key picture",
         "<key>ID</key><string>7</string><key>fileName</key><string>obj_knife.png</string>"
         "<key>keyFileName</key><string>key_knife.png</string><key>isKey</key><true/>"
         "<key>position</key><string>560,380</string><key>zOrder</key><string>5</string>",
         true,
         "obj_knife.png",
         "key_knife.png",
         {560, 380},
         5,
         true,
         48},
        {"animation over the picture",
         "<key>ID</key><string>7</string><key>fileName</key><string>obj_cat.png</string>"
         "<key>spriteSheetFile</key><string>ho_cat_anim.plist</string>",
         true,
         "obj_cat.png",
         "obj_cat.png",
         {0, 0},
         0,
         false,
         32},
        {"fields of the wrong kind",
         "<key>ID</key><string>7</string><key>fileName</key><dict/><key>position</key><array/>"
         "<key>zOrder</key><string>high</string><key>isKey</key><dict/>",
         true,
         "empty.png",
         "empty.png",
         {0, 0},
         0,
         false,
         4},
        {"no ID", "<key>fileName</key><string>obj_lamp.png</string>", false, "", "", {0, 0}, 0, false, 0},
        {"empty ID", "<key>ID</key><string></string>", false, "", "", {0, 0}, 0, false, 0},
        {"ID not a text",
         "<key>ID</key><dict><key>a</key><string>7</string></dict>",
         false,
         "",
         "",
         {0, 0},
         0,
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbedObject* object = ProbedObject::build(record(c.content));
        ASSERT_EQ(object != nullptr, c.built);
        EXPECT_EQ(TbHiddenGameObject::objectWithUserInfo(record(c.content)) != nullptr, c.built);
        if (!object) continue;
        EXPECT_EQ(object->_customFileName, c.fileName);
        EXPECT_EQ(object->_customKeyObjFileName, c.keyFileName);
        EXPECT_EQ(object->_customPosition, c.position);
        EXPECT_EQ(object->_zOrder, c.zOrder);
        EXPECT_EQ(object->_isKey, c.isKey);
        ASSERT_NE(object->_objectIcon.get(), nullptr);
        EXPECT_EQ(object->_objectIcon->getContentSize().width, c.iconWidth);
    }
    EXPECT_EQ(TbHiddenGameObject::objectWithUserInfo(nullptr), nullptr);
    EXPECT_TRUE(reports().empty());
}

// The texts and the condition list are taken as they are; only an array is a condition list, and the
// object shares it with the record instead of copying it.
TEST_F(HiddenGameObjectTest, KeepsTheRecordsTextsAndConditions) {
    QfMap* source = record(
        "<key>ID</key><string>30</string><key>objectName</key><string>OBJ_ANKH</string>"
        "<key>unlockKnowledge</key><string>Knowledge1-1</string><key>nextStepTips</key><string>TIPS_X</"
        "string>"
        "<key>particleFile</key><string>px_ho_sparkle.ccb</string>"
        "<key>prerequisite</key><array><string>star:1</string></array>");
    ProbedObject* object = ProbedObject::build(source);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->_objectName, "OBJ_ANKH");
    EXPECT_EQ(object->_relatedKnowledgeID, "Knowledge1-1");
    EXPECT_EQ(object->_nextStepTips, "TIPS_X");
    EXPECT_EQ(object->_particleFile, "px_ho_sparkle.ccb");
    EXPECT_EQ(object->_prerequisiteArray.get(), QfMapKit::getObject(source, "prerequisite"));
    EXPECT_EQ(object->getPrerequisiteArray(), object->_prerequisiteArray.get());

    ProbedObject* noList = ProbedObject::build(
        record("<key>ID</key><string>31</string><key>prerequisite</key><string>star:1</string>"));
    ASSERT_NE(noList, nullptr);
    EXPECT_EQ(noList->getPrerequisiteArray(), nullptr);
}

// Files the record names that cannot be loaded: the object is still built, without that part, and each
// fault is reported with the object's ID and the file.
TEST_F(HiddenGameObjectTest, ReportsFilesThatCannotBeLoaded) {
    struct Case {
        const char* name;
        const char* content;
        bool icon;
        size_t children;
        const char* reported;
    } cases[] = {
        {"picture", "<key>ID</key><string>8</string><key>fileName</key><string>no_such.png</string>", false,
         2, "no_such.png"},
        {"animation",
         "<key>ID</key><string>8</string><key>fileName</key><string>obj_cat.png</string>"
         "<key>spriteSheetFile</key><string>no_such_anim.plist</string>",
         false, 2, "no_such_anim.plist"},
        {"particle effect",
         "<key>ID</key><string>8</string><key>particleFile</key><string>no_such.ccb</string>", true, 3,
         "no_such.ccb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports();
        ProbedObject* object = ProbedObject::build(record(c.content));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->_objectIcon.get() != nullptr, c.icon);
        EXPECT_EQ(object->getChildrenCount(), c.children);
        if (!c.icon) {
            EXPECT_EQ(object->getContentSize(), engine::Size(0, 0));
        }
        bool found = false;
        for (const std::string& message : reports())
            found = found ||
                    (message.find(c.reported) != std::string::npos && message.find("8") != std::string::npos);
        EXPECT_TRUE(found);
    }
}

// The hint pulse: started once, by whatever asked first (a tutorial finger too, though it does not count
// as a hint showing); each pulse starts the hint particles with its sound, and a mirrored object stays
// mirrored through the swell (-1.2) and back (-1).
TEST_F(HiddenGameObjectTest, HintPulseStartsOnceAndKeepsTheMirror) {
    AutoClassManager::sharedManager()->registerAutoClass(
        "QfSoundEventManager", []() -> engine::Ref* { return gametest::RecordingSounds::createInstance(); });
    auto* sounds = static_cast<gametest::RecordingSounds*>(QfSoundEventManager::sharedManager());
    ProbedObject* object = ProbedObject::build(sampleRecord("ObjectList", "24"));
    ProbedObject* fingered = ProbedObject::build(sampleRecord("ObjectList", "36"));
    ASSERT_TRUE(object && fingered);
    engine::Scene* scene = engine::Scene::create();
    scene->addChild(object);
    scene->addChild(fingered);
    engine::Director* director = engine::Director::getInstance();
    director->runWithScene(scene);

    object->setIsMirror(true);
    object->showHintsAnim(TbHiddenGameObject::kHintAuto);
    object->showHintsAnim(TbHiddenGameObject::kHintButton);
    EXPECT_EQ(object->getCurrentHintType(), TbHiddenGameObject::kHintAuto);
    EXPECT_TRUE(object->isShowingHints());
    EXPECT_EQ(object->getNumberOfRunningActions(), 1u);

    const float step = 1.0f / 40;
    director->runFrame(step);
    EXPECT_EQ(sounds->played, (std::vector<std::string>{"sfx_autoHints"}));
    for (QfParticleSystemQuad* system : particleSystemsUnder(object->getHintsParticleNode()))
        EXPECT_TRUE(system->isActive());
    for (int i = 1; i < 24; ++i) director->runFrame(step);  // 0.6 s: the swell's end
    EXPECT_NEAR(object->getScaleX(), -1.2f, 0.02f);
    EXPECT_NEAR(object->getScaleY(), 1.2f, 0.02f);
    for (int i = 0; i < 12; ++i) director->runFrame(step);  // 0.9 s: back
    EXPECT_NEAR(object->getScaleX(), -1.0f, 0.001f);
    EXPECT_NEAR(object->getScaleY(), 1.0f, 0.001f);
    EXPECT_NEAR(object->getRotation(), 0.0f, 0.001f);
    for (int i = 0; i < 44; ++i) director->runFrame(step);  // the next pulse, 1.9 s after the first
    EXPECT_EQ(sounds->played.size(), 2u);

    fingered->showHintsAnim(TbHiddenGameObject::kHintTutorialFinger);
    EXPECT_FALSE(fingered->isShowingHints());
    fingered->showHintsAnim(TbHiddenGameObject::kHintAuto);
    EXPECT_EQ(fingered->getCurrentHintType(), TbHiddenGameObject::kHintTutorialFinger);
    EXPECT_EQ(fingered->getNumberOfRunningActions(), 1u);
    director->runFrame(step);
    EXPECT_GT(fingered->getScaleX(), 0.0f);
}

// A tap on the object announces its ID with the object as sender, unless the round is paused.
TEST_F(HiddenGameObjectTest, ATapAnnouncesTheObjectUnlessPaused) {
    ProbedObject* object = ProbedObject::build(sampleRecord("KeyObjectList", "33"));
    ASSERT_NE(object, nullptr);
    struct Observer : engine::Ref {
    } observer;
    std::vector<std::string> heard;
    QfNotificationCenter::sharedManager()->addObserver(
        &observer,
        [&](QfNotification* n) {
            heard.push_back(
                QfMapKit::getString(n->userInfo, TbHiddenObjectManager::kTbHOManager_ObjectIDKey, "<none>") +
                (n->sender == object ? " from the object" : " from elsewhere"));
        },
        TbHiddenGameObject::kHiddenObjectOnClickNotification, nullptr);

    TbHiddenObjectManager* manager = TbHiddenObjectManager::sharedManager();
    object->gameObjectOnClick(object, nullptr, 0);
    manager->gamePause();
    object->gameObjectOnClick(object, nullptr, 0);
    manager->gameResume();
    object->gameObjectOnClick(object, nullptr, 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"33 from the object", "33 from the object"}));
    QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
}

}  // namespace
