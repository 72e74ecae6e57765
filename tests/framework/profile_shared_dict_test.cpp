#include <gtest/gtest.h>

#include "engine/director.h"
#include "profile_test_support.h"
#include "support/shared_state.h"

using namespace profiletest;

namespace {

class SharedProfileDictTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        ASSERT_FALSE(dir.path().empty());
    }

    TempDir dir;
};

}  // namespace

// The two dictionaries callers reach without holding the store: each is its own profile's (never the
// other's), and null exactly while that profile is missing.
TEST_F(SharedProfileDictTest, EachDictionaryIsItsProfilesAndNullWhileTheProfileIsMissing) {
    QfProfileManager* store = QfProfileManager::sharedManager();
    ASSERT_NE(store, nullptr);
    // Closed: no system profile, so neither dictionary.
    EXPECT_EQ(QfProfileManager::sharedSystemDict(), nullptr);
    EXPECT_EQ(QfProfileManager::sharedCurrentDict(), nullptr);

    ASSERT_TRUE(store->_open(dir.file("profile.sqlite")));
    QfSysProfile* sys = store->getSystemProfile();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(QfProfileManager::sharedSystemDict(), sys->dict());
    EXPECT_EQ(QfProfileManager::sharedCurrentDict(), nullptr);  // no current profile yet

    QfProfile* profile = store->createProfile();
    ASSERT_NE(profile, nullptr);
    store->setCurrentProfileIndex(profile->getIndex());
    ASSERT_NE(profile->dict(), sys->dict());
    EXPECT_EQ(QfProfileManager::sharedCurrentDict(), profile->dict());
    EXPECT_EQ(QfProfileManager::sharedSystemDict(), sys->dict());

    // A current index naming no row is no current profile.
    store->setCurrentProfileIndex(profile->getIndex() + 100);
    EXPECT_EQ(QfProfileManager::sharedCurrentDict(), nullptr);
    EXPECT_EQ(QfProfileManager::sharedSystemDict(), sys->dict());
}
