/*
 * Moves profiles out of a store and back in by two routes: a flat cloud copy (exportCloudData,
 * importCloudData) and a JSON document (importData). Each test calls fill for a store with known
 * contents, runs a transfer, and compares the dictionaries, in several tests after reopening the
 * file so that saved data is what counts. The rules checked are that credentials never travel in
 * either direction, that damaged or foreign input is dropped, and that a failed import leaves the
 * old data in place.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "foundation/QfSerializeKit.h"
#include "foundation/QfVector.h"
#include "profile_test_support.h"

using namespace profiletest;

namespace {

// The fallback makes an absent key show up as "<missing>" in a failed comparison instead of
// looking like an empty text.
std::string textOf(QfMap* map, const std::string& key) {
    return QfMapKit::getString(map, key, "<missing>");
}

// The server client's credential keys, as it stores them.
const std::vector<std::string> kCredentialKeys = {"QFAPICLIENT_APPID", "QFAPICLIENT_INSTALLID",
                                                  "QFAPICLIENT_QFUSERID", "QFAPICLIENT_AUTHTOKEN"};

// Searches anywhere in the key, since a cloud copy puts markers such as "#p#" in front of the
// original name.
std::vector<std::string> keysContaining(QfMap* map, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& entry : *map)
        if (entry.first.find(part) != std::string::npos) found.push_back(entry.first);
    return found;
}

}  // namespace

// sys and profile come from the store that fill opens. Once a test reopens the store or imports,
// it asks the store for the profiles again instead of using these pointers.
class ProfileTransferTest : public StoreFixture {
  protected:
    // A store with a current profile holding plain, long, structured and credential entries.
    void fill() {
        QfProfileManager::registerCredentialKeys(kCredentialKeys);
        openStore();
        sys = store->getSystemProfile();
        profile = store->createProfile();
        ASSERT_TRUE(sys && profile);
        // Makes this the profile that getCurrentProfile returns and whose entries the cloud copy
        // carries.
        store->setCurrentProfileIndex(profile->getIndex());
        profile->setName("Ada");
        putText(sys->dict(), "language", "fr");
        putText(sys->dict(), "deviceOnly", "x");
        // The same key gets another value in the profile below, so a test can tell which
        // dictionary a credential came from. Every planted credential contains "secret", the word
        // the export test searches for.
        putText(sys->dict(), "QFAPICLIENT_INSTALLID", "device-secret");
        putInt(profile->dict(), "coins", 77);
        putText(profile->dict(), "story", longText);
        putText(profile->dict(), "QFAPICLIENT_APPID", "app-secret");
        putText(profile->dict(), "QFAPICLIENT_INSTALLID", "install-secret");
        putText(profile->dict(), "QFAPICLIENT_QFUSERID", "user-secret");
        // Long enough to travel in chunks.
        putText(profile->dict(), "QFAPICLIENT_AUTHTOKEN", "token-secret" + std::string(400, 's'));
        // A nested map gives the transfer a structured value to carry; its creating reference is
        // released once the profile's dictionary holds it.
        QfMap* inventory = new QfMap();
        putInt(inventory, "sword", 1);
        profile->dict()->insert("inventory", inventory);
        inventory->release();
        // Puts everything in the file, so a reopened store or a second connection finds it.
        ASSERT_TRUE(store->commitNow());
    }

    // 300 pieces of 11 to 13 characters make 3790 in all, far above the 250 a copied value may
    // have. The lambda runs once per fixture, so the stored and the expected text are the same.
    const std::string longText = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "chapter " + std::to_string(i) + "; ";
        return text;
    }();
    QfSysProfile* sys = nullptr;
    QfProfile* profile = nullptr;
};

TEST_F(ProfileTransferTest, CloudCopyLeavesCredentialsAndExcludedKeysOut) {
    fill();
    QfMap* copy = store->exportCloudData({"deviceOnly"});
    ASSERT_NE(copy, nullptr);
    // Both checks are needed: a long credential would travel encoded, where the word "secret"
    // can't be seen, but its key would still give it away.
    for (const auto& entry : *copy) {
        EXPECT_EQ(entry.first.find("QFAPICLIENT"), std::string::npos) << entry.first;
        const std::string value = QfMapKit::getString(copy, entry.first);
        EXPECT_EQ(value.find("secret"), std::string::npos) << entry.first;
        EXPECT_LE(value.size(), 250u) << entry.first;
    }
    // Looks for the name under every marker, so the excluded key may not appear as a chunk either.
    EXPECT_TRUE(keysContaining(copy, "deviceOnly").empty());
    // The marker tells where an entry belongs: "#sp#" for fields of the system profile, "#s#" for
    // its dictionary, "#pp#" for fields of the current profile and "#p#" for that profile's
    // dictionary.
    EXPECT_EQ(textOf(copy, "#sp#CurProfileIndex"), std::to_string(profile->getIndex()));
    EXPECT_EQ(textOf(copy, "#sp#Version"), "1.2");
    EXPECT_EQ(textOf(copy, "#sp#LastUpdatedDate"), std::to_string(sys->getLastUpdatedDate()));
    EXPECT_EQ(textOf(copy, "#s#language"), "fr");
    EXPECT_EQ(textOf(copy, "#pp#Name"), "Ada");
    EXPECT_EQ(textOf(copy, "#pp#CreatedDate"), std::to_string(profile->getCreatedDate()));
    // The key ends in "Data", not "Date"; the expectation pins the spelling used in the copy.
    EXPECT_EQ(textOf(copy, "#pp#LastUpdatedData"), std::to_string(profile->getLastUpdatedDate()));
    EXPECT_EQ(textOf(copy, "#p#coins"), "77");
    // A nested map travels as one JSON text under a single key.
    EXPECT_EQ(textOf(copy, "#p#inventory"), "{\"sword\":1}");
    // The long text travels deflated and encoded, in numbered chunks.
    EXPECT_FALSE(copy->contains("#p#story"));
    EXPECT_TRUE(copy->contains("#pc#0#story"));
}

TEST_F(ProfileTransferTest, CloudCopyRoundTripsAndKeepsThisDevicesCredentials) {
    fill();
    QfMap* copy = store->exportCloudData({});
    ASSERT_NE(copy, nullptr);
    // The copy must outlive the store that made it, so the test holds a reference until the import
    // is done.
    copy->retain();
    // A copy made elsewhere must not bring credentials along.
    putText(copy, "#p#QFAPICLIENT_AUTHTOKEN", "foreign-token");
    putText(copy, "#p#QFAPICLIENT_APPID", "foreign-app");

    // Another device: its own credentials, other data.
    const std::string first = dbPath();
    // The file is removed only after its store is closed; opening the same path then starts an
    // empty database that plays the second device.
    closeStore();
    std::filesystem::remove(first);
    openStore();
    QfSysProfile* otherSys = store->getSystemProfile();
    QfProfile* otherProfile = store->createProfile();
    ASSERT_TRUE(otherSys && otherProfile);
    store->setCurrentProfileIndex(otherProfile->getIndex());
    putText(otherProfile->dict(), "QFAPICLIENT_AUTHTOKEN", "mine");
    putInt(otherProfile->dict(), "coins", 5);
    putText(otherProfile->dict(), "onlyHere", "gone after import");

    ASSERT_TRUE(store->importCloudData(copy));
    copy->release();
    // Reopening makes the checks below read what the import left in the file.
    openStore();
    QfProfile* imported = store->getCurrentProfile();
    ASSERT_NE(imported, nullptr);
    QfMap* dict = imported->dict();
    // This device had 5; the copy's 77 replaces it.
    EXPECT_EQ(QfMapKit::getString(dict, "coins"), "77");
    EXPECT_EQ(QfMapKit::getString(dict, "story"), longText);
    EXPECT_EQ(QfMapKit::getInt(QfMapKit::getObject(dict, "inventory"), "sword"), 1);
    // The device's own token wins over the one planted in the copy. It never had an APPID, and the
    // planted one is dropped, so that key stays absent.
    EXPECT_EQ(QfMapKit::getString(dict, "QFAPICLIENT_AUTHTOKEN"), "mine");
    EXPECT_FALSE(dict->contains("QFAPICLIENT_APPID"));
    EXPECT_FALSE(dict->contains("onlyHere"));
    EXPECT_EQ(QfMapKit::getString(store->getSystemProfile()->dict(), "language"), "fr");
    EXPECT_EQ(store->getSystemProfile()->getVersion(), "1.2");
}

TEST_F(ProfileTransferTest, DamagedChunksAreSkipped) {
    fill();
    QfMap* copy = store->exportCloudData({});
    ASSERT_NE(copy, nullptr);
    copy->retain();
    // Three kinds of damage: content that yields no text, a sequence that starts at 1 with chunk 0
    // absent, and a chunk number that is not a number. None may create an entry or stop the intact
    // ones, such as story, from arriving.
    putText(copy, "#pc#0#broken", "!!!!");
    putText(copy, "#pc#1#gap", "AAAA");
    putText(copy, "#pc#x#malformed", "AAAA");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store->importCloudData(copy));
    testing::internal::GetCapturedStderr();
    copy->release();
    QfMap* dict = store->getCurrentProfile()->dict();
    EXPECT_EQ(QfMapKit::getString(dict, "story"), longText);
    EXPECT_FALSE(dict->contains("broken"));
    EXPECT_FALSE(dict->contains("gap"));
    EXPECT_FALSE(dict->contains("malformed"));
}

TEST_F(ProfileTransferTest, ImportDataReplacesEveryProfileInOneTransaction) {
    fill();
    // The document says 1 for this key and 10 game points; the device's 0 and 30 are the values
    // expected to survive.
    putInt(sys->dict(), "musicOn", 0);
    sys->setDeprecatedGamePoint(30);
    store->setImportPreservedKeys({"musicOn"});
    // Apart from "sysprofile", each key is a profile's number. profile_idx picks "8", called
    // "second", as the current one, although it is given as text. "9" holds no object and yields
    // no profile.
    const std::string document = R"({
        "sysprofile": {"gamepoint": 10, "version": "1.1", "profile_idx": "8",
                       "dict": {"language": "de", "musicOn": 1, "QFAPICLIENT_INSTALLID": "foreign"}},
        "3": {"created_date": 1000, "name": "first", "dict": {"coins": 1, "QFAPICLIENT_QFUSERID": "foreign"}},
        "8": {"created_date": 2000, "name": "second",
              "dict": {"coins": 2, "QFAPICLIENT_AUTHTOKEN": "foreign", "QFAPICLIENT_APPID": "foreign"}},
        "9": "not a profile"
    })";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store->importData(document));
    testing::internal::GetCapturedStderr();

    openStore();
    auto profiles = store->getAllProfilesSortByIndex();
    // Only "3" and "8" remain: Ada was replaced and "9" skipped.
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0]->getName(), "first");
    EXPECT_EQ(profiles[0]->getCreatedDate(), 1000);
    EXPECT_EQ(QfMapKit::getInt(profiles[1]->dict(), "coins"), 2);
    QfProfile* current = store->getCurrentProfile();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->getName(), "second");
    QfSysProfile* imported = store->getSystemProfile();
    EXPECT_EQ(imported->getVersion(), "1.1");
    EXPECT_EQ(imported->getDeprecatedGamePoint(), 30);  // raised only, never lowered
    EXPECT_EQ(QfMapKit::getString(imported->dict(), "language"), "de");
    EXPECT_EQ(QfMapKit::getInt(imported->dict(), "musicOn", -1), 0);  // the device's switch stays
    // The document has no such key; the import sets it as its mark.
    EXPECT_EQ(QfMapKit::getString(imported->dict(), "SAVE_XFER_COMPLETED"), "1");
    // This device's credentials stay, now in the new current profile; the document's are dropped.
    EXPECT_EQ(QfMapKit::getString(imported->dict(), "QFAPICLIENT_INSTALLID"), "device-secret");
    EXPECT_TRUE(keysContaining(profiles[0]->dict(), "QFAPICLIENT").empty());
    EXPECT_EQ(QfMapKit::getString(current->dict(), "QFAPICLIENT_APPID"), "app-secret");
    EXPECT_EQ(QfMapKit::getString(current->dict(), "QFAPICLIENT_INSTALLID"), "install-secret");
    EXPECT_EQ(QfMapKit::getString(current->dict(), "QFAPICLIENT_QFUSERID"), "user-secret");
    EXPECT_EQ(QfMapKit::getString(current->dict(), "QFAPICLIENT_AUTHTOKEN"),
              "token-secret" + std::string(400, 's'));

    // A document that is not one changes nothing.
    testing::internal::CaptureStderr();
    // The first is valid JSON but an array, the second an object without "sysprofile". Both are
    // refused before the two profiles are touched.
    EXPECT_FALSE(store->importData("[1,2]"));
    EXPECT_FALSE(store->importData("{\"3\": {}}"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(store->getAllProfiles().size(), 2u);
}

TEST_F(ProfileTransferTest, FailedImportLeavesTheDatabaseAsItWas) {
    fill();
    // Kept as a number, because the failed import reloads the cache and the check needs the index
    // from before it.
    const int uid = profile->getIndex();
    RawDb other(dbPath());
    // The exclusive lock of the second connection keeps the import from writing. It has to be
    // rolled back before the store can use the file again.
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store->importData(R"({"sysprofile": {"dict": {}}, "1": {"name": "new"}})"));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(store->getCurrentProfile()->getName(), "Ada");

    // A failure after the old profiles were deleted in the transaction: rolled back, cache reloaded.
    ASSERT_EQ(other.exec("CREATE TRIGGER refuse BEFORE INSERT ON " + profileTable() +
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store->importData(R"({"sysprofile": {"dict": {}}, "1": {"name": "new"}})"));
    testing::internal::GetCapturedStderr();
    QfProfile* current = store->getCurrentProfile();
    ASSERT_NE(current, nullptr);
    // The old index, name and coins together show that the original row is back, not a new profile
    // in its place.
    EXPECT_EQ(current->getIndex(), uid);
    EXPECT_EQ(current->getName(), "Ada");
    EXPECT_EQ(QfMapKit::getInt(current->dict(), "coins"), 77);
}

// Transfer documents come from outside: a created date that no date value can hold (converting it is
// undefined) leaves the profile the date the import gave it, with a log line; in-range dates are kept.
TEST_F(ProfileTransferTest, CreatedDatesOutOfRangeKeepTheImportsOwnDate) {
    fill();
    // Taken on both sides of the import, so a date the import gives by itself must lie between
    // them.
    const long before = static_cast<long>(std::time(nullptr));
    testing::internal::CaptureStderr();
    // 1e30 and -1.69e117 lie far outside a 64-bit integer, whose limit is about 9.2e18. -1500.5
    // fits: a negative date is allowed and means a time before 1970.
    ASSERT_TRUE(store->importData(R"({"sysprofile": {"dict": {}},
        "1": {"created_date": 1e30, "name": "far"}, "2": {"created_date": -1.69e117, "name": "early"},
        "3": {"created_date": -1500.5, "name": "fine"}})"));
    const std::string log = testing::internal::GetCapturedStderr();
    const long after = static_cast<long>(std::time(nullptr));
    EXPECT_NE(log.find("created date"), std::string::npos) << log;
    auto profiles = store->getAllProfilesSortByIndex();
    ASSERT_EQ(profiles.size(), 3u);
    // Sorting by index puts "far" and "early" first and "fine" last.
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(profiles[i]->getCreatedDate(), before) << profiles[i]->getName();
        EXPECT_LE(profiles[i]->getCreatedDate(), after) << profiles[i]->getName();
    }
    // The fraction is cut towards zero, giving -1500; rounding down would give -1501.
    EXPECT_EQ(profiles[2]->getCreatedDate(), -1500);
}
