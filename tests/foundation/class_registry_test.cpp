/*
 * Checks how a singleton class picks the class of its instance. sharedManager() first looks for a
 * factory registered under the class name, falls back to the class itself when there is no usable
 * one, and then keeps the instance until releaseManager(). The tests register factories for two
 * subclasses and for a class of another type, and tell the results apart by kind().
 */
#include <gtest/gtest.h>

#include "engine/autorelease_pool.h"
#include "foundation/AutoClassManager.h"
#include "support/shared_state.h"

namespace {

// A framework singleton and a game subclass that replaces it.
class Manager : public engine::Ref, public QfSingleton<Manager> {
  public:
    // The key under which a substitute has to be registered; the subclasses inherit it.
    static const char* getClassName() { return "RegistryTestManager"; }
    static Manager* createInstance() { return qfCreateInstance<Manager>(); }
    virtual bool init() { return !failInit; }
    virtual const char* kind() const { return "base"; }
    // Makes init() fail on demand. It is static because the instance is created inside
    // sharedManager(), where a test cannot reach it beforehand.
    static bool failInit;
};
bool Manager::failInit = false;

class GameManager : public Manager {
  public:
    static GameManager* createInstance() { return qfCreateInstance<GameManager>(); }
    const char* kind() const override { return "game"; }
};

class OtherGameManager : public Manager {
  public:
    static OtherGameManager* createInstance() { return qfCreateInstance<OtherGameManager>(); }
    const char* kind() const override { return "other"; }
};

// Has a well-formed factory, but its product is no Manager.
struct Unrelated : engine::Ref {
    static Unrelated* createInstance() {
        auto* u = new Unrelated();
        u->autorelease();
        return u;
    }
};

class ClassRegistryTest : public qftest::SharedStateTest {
  protected:
    void TearDown() override {
        // The singleton would otherwise outlive the test, and the next one would get an instance
        // chosen by earlier registrations.
        Manager::releaseManager();
        Manager::failInit = false;
        SharedStateTest::TearDown();
    }
};

}  // namespace

TEST_F(ClassRegistryTest, WithoutSubstituteTheClassBuildsItself) {
    Manager* first = Manager::sharedManager();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->kind(), "base");
    EXPECT_EQ(Manager::sharedManager(), first);
    pool.clear();
    EXPECT_EQ(first->getReferenceCount(), 1u);  // only the class's own reference remains
}

TEST_F(ClassRegistryTest, RegisteredSubclassReplacesAndLaterRegistrationWaitsForRelease) {
    auto* registry = AutoClassManager::sharedManager();
    registry->registerAutoClass(Manager::getClassName(), &GameManager::createInstance);
    registry->registerAutoClass(Manager::getClassName(), &OtherGameManager::createInstance);  // replaces
    EXPECT_STREQ(Manager::sharedManager()->kind(), "other");

    registry->registerAutoClass(Manager::getClassName(), &GameManager::createInstance);
    EXPECT_STREQ(Manager::sharedManager()->kind(), "other");  // the live instance stays
    // Dropping the live instance makes the next sharedManager() consult the registry again, which
    // by now holds GameManager.
    Manager::releaseManager();
    EXPECT_STREQ(Manager::sharedManager()->kind(), "game");
}

TEST_F(ClassRegistryTest, RegistryLookupsAndBadFactories) {
    auto* registry = AutoClassManager::sharedManager();
    EXPECT_EQ(registry->createAutoClassInstance("NoSuchClass"), nullptr);
    EXPECT_FALSE(registry->getCreateAutoClassInstanceSelector("NoSuchClass"));

    // Registering an empty factory looks the same to a lookup as never registering the name.
    registry->registerAutoClass("NullFactory", AutoClassManager::Factory());
    EXPECT_FALSE(registry->getCreateAutoClassInstanceSelector("NullFactory"));

    // A factory of an unrelated class cannot stand in for the singleton.
    registry->registerAutoClass(Manager::getClassName(), &Unrelated::createInstance);
    EXPECT_STREQ(Manager::sharedManager()->kind(), "base");
}

TEST_F(ClassRegistryTest, FailedInitGivesNull) {
    Manager::failInit = true;
    EXPECT_EQ(Manager::createInstance(), nullptr);
    EXPECT_EQ(Manager::sharedManager(), nullptr);
    Manager::failInit = false;
    // A failed creation is not remembered: once init() succeeds, the next call builds the
    // instance.
    EXPECT_NE(Manager::sharedManager(), nullptr);
}
