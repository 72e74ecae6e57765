// TbCommon's small helpers: the clock text, the string search, the two analytics buckets read from the
// save, and particles switched on and off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/scene.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "support/shared_state.h"
#include "toolkit/particles/QfParticleSystemQuad.h"

namespace {

// A save that reports the played days and seconds it is told.
class PlayedSave : public TbGameSaveManager {
  public:
    static int days;
    static int64_t seconds;
    static PlayedSave* createInstance() { return qfCreateInstance<PlayedSave>(); }
    int getPlayedGameDay() override { return days; }
    int64_t getPlayedGameTime() override { return seconds; }
};
int PlayedSave::days = 0;
int64_t PlayedSave::seconds = 0;

class UikitCommonTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        AutoClassManager::sharedManager()->registerAutoClass(
            "TbGameSaveManager", []() -> engine::Ref* { return PlayedSave::createInstance(); });
    }
};

}  // namespace

// Hours are not wrapped at a day; each field has at least two digits; time before zero reads as zero.
TEST_F(UikitCommonTest, TimeToStringGivesHoursMinutesAndSeconds) {
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},    {59, "00:00:59"},    {60, "00:01:00"}, {3599, "00:59:59"},
        {3661, "01:01:01"}, {90000, "25:00:00"}, {-5, "00:00:00"}, {INT64_C(360000) * 10 + 61, "1000:01:01"}};
    for (const auto& c : cases) EXPECT_EQ(TbCommon::timeToString(c.seconds), c.text) << c.seconds;
}

// The first equal string wins; elements that are not strings count as the empty text (so the empty text
// finds the first of them), and a number is not its decimal text.
TEST_F(UikitCommonTest, TheStringSearchFindsTheFirstEqualString) {
    QfVector* list = QfVector::create();
    list->pushBack(QfValue::create("ankh"));
    list->pushBack(QfValue::create(7));
    list->pushBack(QfMap::create());
    list->pushBack(QfValue::create("scarab"));
    list->pushBack(QfValue::create("ankh"));
    list->pushBack(QfValue::create("7"));
    const struct {
        std::string text;
        int index;
    } cases[] = {{"ankh", 0}, {"scarab", 3}, {"", 1}, {"7", 5}, {"Ankh", -1}, {"lotus", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(TbCommon::getVectorIndexOfString(list, c.text), c.index) << c.text;
        EXPECT_EQ(TbCommon::isStringExist(list, c.text), c.index != -1) << c.text;
    }
    EXPECT_EQ(TbCommon::getVectorIndexOfString(nullptr, ""), -1);
    EXPECT_EQ(TbCommon::getVectorIndexOfString(QfVector::create(), ""), -1);
    EXPECT_FALSE(TbCommon::isStringExist(nullptr, "ankh"));
}

// Each bucket's edges, read through the save: played days, and played seconds in whole minutes.
TEST_F(UikitCommonTest, PlayedDaysAndTimeFallInTheirAnalyticsBuckets) {
    const struct {
        int days;
        const char* text;
    } dayCases[] = {{0, "0-1"},     {1, "0-1"},      {2, "2-7"},       {7, "2-7"},       {8, "8-14"},
                    {14, "8-14"},   {15, "15-30"},   {30, "15-30"},    {31, "31-90"},    {90, "31-90"},
                    {91, "91-180"}, {180, "91-180"}, {181, "181-365"}, {365, "181-365"}, {366, "Over 365"}};
    for (const auto& c : dayCases) {
        PlayedSave::days = c.days;
        EXPECT_EQ(TbCommon::getPlayedDayString(), c.text) << c.days;
    }

    const int64_t minute = 60;
    const struct {
        int64_t seconds;
        const char* text;
    } timeCases[] = {
        {0, "less than 0.5 hrs"},
        {1799, "less than 0.5 hrs"},
        {1800, "0.5-1hr"},
        {59 * minute + 59, "0.5-1hr"},
        {60 * minute, "1-2hrs"},
        {119 * minute, "1-2hrs"},
        {120 * minute, "2-4hrs"},
        {240 * minute, "4-8hrs"},
        {480 * minute, "8-12hrs"},
        {720 * minute, "12-18hrs"},
        {1080 * minute, "18-1day"},
        {1439 * minute, "18-1day"},
        {1440 * minute, "1-2days"},
        {2880 * minute, "2-3days"},
        {4320 * minute, "3-4days"},
        {5760 * minute, "4-5days"},
        {7200 * minute, "5-6days"},
        {8640 * minute, "6days-1week"},
        {10080 * minute, "1-2weeks"},
        {20160 * minute, "2-3weeks"},
        {30240 * minute, "3-4weeks"},
        {40319 * minute + 59, "3-4weeks"},
        {40320 * minute, "over 4 weeks"},
        {INT64_C(1) << 40, "over 4 weeks"},
    };
    for (const auto& c : timeCases) {
        PlayedSave::seconds = c.seconds;
        EXPECT_EQ(TbCommon::getPlayerTimeString(), c.text) << c.seconds;
    }
}

// On starts the stopped emitters among the direct children with the position type and leaves running ones
// (and their position type) alone; off stops them all. Grandchildren and other nodes are not touched.
TEST_F(UikitCommonTest, PlayParticlesSwitchesTheDirectChildEmitters) {
    using Type = engine::ParticleSystem::PositionType;
    engine::Scene* scene = engine::Scene::create();
    engine::Director::getInstance()->runWithScene(scene);
    engine::Node* node = engine::Node::create();
    scene->addChild(node);
    auto emitter = [](engine::Node* parent) {
        QfParticleSystemQuad* system = QfParticleSystemQuad::createWithTotalParticles(4);
        system->setDuration(-1);
        system->setPositionType(Type::RELATIVE);
        parent->addChild(system);
        return system;
    };
    QfParticleSystemQuad* stopped = emitter(node);
    stopped->stopSystem();
    QfParticleSystemQuad* running = emitter(node);
    engine::Node* holder = engine::Node::create();
    node->addChild(holder);
    QfParticleSystemQuad* nested = emitter(holder);
    nested->stopSystem();

    TbCommon::playParticles(node, true, Type::GROUPED);
    EXPECT_TRUE(stopped->isActive());
    EXPECT_EQ(stopped->getPositionType(), Type::GROUPED);
    EXPECT_TRUE(running->isActive());
    EXPECT_EQ(running->getPositionType(), Type::RELATIVE);
    EXPECT_FALSE(nested->isActive());

    TbCommon::playParticles(node, false, Type::FREE);
    EXPECT_FALSE(stopped->isActive());
    EXPECT_FALSE(running->isActive());
    EXPECT_EQ(stopped->getPositionType(), Type::GROUPED);

    TbCommon::playParticles(nullptr, true, Type::FREE);
}
