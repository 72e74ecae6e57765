/*
 * Exercises the helper that calls static Java methods from C++: method lookup, conversion of
 * arguments and results, exceptions, and the attaching of threads. Text gets the closest look,
 * since it crosses between UTF-8 in C++ and UTF-16 in Java. The first test runs with the VM
 * hidden; the others require one. Failures must show as an empty or false result with no Java
 * exception left pending, because most JNI calls are not allowed while one is.
 */
#include "engine/jni_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/jvm.h"

using engine::JniBytes;
using engine::JniHelper;
using engine::JniMethodInfo;

namespace {

// The text as Java holds it: its UTF-16 length and its code points.
struct JavaView {
    jsize units = 0;
    std::vector<int> codePoints;
};

// Reads the string through Java's own codePointAt and charCount, so a mistake in the helper's
// conversion cannot hide itself. An empty string skips the loop and gives no code points.
JavaView viewOf(JNIEnv* env, jstring s) {
    JavaView view;
    view.units = env->GetStringLength(s);
    jclass stringClass = env->FindClass("java/lang/String");
    jclass characterClass = env->FindClass("java/lang/Character");
    jmethodID codePointAt = env->GetMethodID(stringClass, "codePointAt", "(I)I");
    jmethodID charCount = env->GetStaticMethodID(characterClass, "charCount", "(I)I");
    for (jint i = 0; i < view.units;) {
        const jint cp = env->CallIntMethod(s, codePointAt, i);
        // The exception has to be cleared before the next JNI call. Stopping here leaves the list
        // short, so the caller's comparison fails.
        if (JniHelper::clearException(env)) break;
        view.codePoints.push_back(cp);
        const jint n = env->CallStaticIntMethod(characterClass, charCount, cp);
        if (JniHelper::clearException(env)) break;
        // Moves on by one unit, or by two for a surrogate pair: after U+13080 at index 0 the next
        // character is at 2.
        i += n;
    }
    // Local references otherwise last until native code returns to Java or the thread detaches, so
    // they would pile up over the cases.
    env->DeleteLocalRef(characterClass);
    env->DeleteLocalRef(stringClass);
    return view;
}

// NewString takes raw UTF-16 units, so this can build strings with unpaired surrogates, which
// valid UTF-8 cannot express.
std::string fromUnits(JNIEnv* env, const std::vector<jchar>& units) {
    jstring s = env->NewString(units.data(), static_cast<jsize>(units.size()));
    std::string text = JniHelper::jstring2string(s);
    env->DeleteLocalRef(s);
    return text;
}

// U+FFFD in UTF-8, which stands in for whatever cannot be converted.
const std::string kReplacement = "\xEF\xBF\xBD";

}  // namespace

TEST(JniHelperTest, WithoutVmThereIsNoEnvironmentAndEveryCallFails) {
    // Must stay in scope for the whole test, as the helper is to find no VM while it lives.
    qftest::NoJvmScope noJvm;
    EXPECT_EQ(JniHelper::getEnv(), nullptr);
    JniMethodInfo info;
    EXPECT_FALSE(JniHelper::getStaticMethodInfo(info, "java/lang/System", "currentTimeMillis", "()J"));
    EXPECT_FALSE(JniHelper::callStaticLongMethod("java/lang/System", "currentTimeMillis", "()J").has_value());
    EXPECT_FALSE(JniHelper::callStaticVoidMethod("java/lang/Thread", "yield", "()V"));
    EXPECT_FALSE(
        JniHelper::callStaticStringMethod("java/lang/System", "lineSeparator", "()Ljava/lang/String;"));
    // Null input gives an empty or null result even with no environment to work with.
    EXPECT_EQ(JniHelper::jstring2string(nullptr), "");
    EXPECT_EQ(JniHelper::newJavaString(nullptr, "text"), nullptr);
}

TEST(JniHelperTest, FailedLookupsLeaveNoPendingException) {
    QFTEST_REQUIRE_JVM();
    struct Case {
        const char* className;
        const char* method;
        const char* signature;
        bool found;
    };
    const Case cases[] = {
        {"java/lang/System", "currentTimeMillis", "()J", true},
        {"engine/EngineHelper", "getSDKVersion", "()I", true},
        {"no/such/Class", "anything", "()V", false},
        {"java/lang/System", "noSuchMethod", "()V", false},
        {"java/lang/System", "currentTimeMillis", "()I", false},  // wrong signature
        {"java/lang/String", "length", "()I", false},             // not static
    };
    JNIEnv* env = JniHelper::getEnv();
    ASSERT_NE(env, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + "." + c.method + c.signature);
        JniMethodInfo info;
        EXPECT_EQ(JniHelper::getStaticMethodInfo(info, c.className, c.method, c.signature), c.found);
        // The VM raises an error for an unknown class or method. The helper has to clear it, or
        // the next row would start with it pending.
        EXPECT_FALSE(env->ExceptionCheck());
        if (c.found) {
            EXPECT_EQ(info.env, env);
            EXPECT_NE(info.methodID, nullptr);
            // On success the class reference belongs to the caller, who must delete it.
            env->DeleteLocalRef(info.classID);
        }
    }
    // A failed call has no value and counts as 0 here, so it fails the comparison.
    EXPECT_GT(JniHelper::callStaticLongMethod("java/lang/System", "currentTimeMillis", "()J").value_or(0), 0);
}

TEST(JniHelperTest, TextRoundTripsThroughJavaAsUtf16) {
    QFTEST_REQUIRE_JVM();
    JNIEnv* env = JniHelper::getEnv();
    struct Case {
        std::string utf8;
        std::vector<int> codePoints;
        // UTF-16 units, not bytes or characters: U+1F600 is the pair D83D DE00 and counts 2, while
        // the first letter of the third row is two bytes but one unit.
        jsize units;
    };
    const Case cases[] = {
        {"", {}, 0},
        {"Nile", {'N', 'i', 'l', 'e'}, 4},
        {"\xC3\x84gypten", {0xC4, 'g', 'y', 'p', 't', 'e', 'n'}, 7},
        {"\xE6\x9C\xA8\xE4\xB9\x83\xE4\xBC\x8A", {0x6728, 0x4E43, 0x4F0A}, 3},
        // Outside the Basic Multilingual Plane: two UTF-16 units each, four bytes in UTF-8, six in the
        // VM's modified UTF-8.
        {"\xF0\x9F\x98\x80", {0x1F600}, 2},
        {"\xF0\x93\x82\x80 eye", {0x13080, ' ', 'e', 'y', 'e'}, 6},
        {std::string("a\0b", 3), {'a', 0, 'b'}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        jstring s = JniHelper::newJavaString(env, c.utf8);
        ASSERT_NE(s, nullptr);
        const JavaView view = viewOf(env, s);
        EXPECT_EQ(view.units, c.units);
        EXPECT_EQ(view.codePoints, c.codePoints);
        // Compared as std::string with its length, so the row with a NUL in the middle must return
        // all three bytes.
        EXPECT_EQ(JniHelper::jstring2string(s), c.utf8);
        env->DeleteLocalRef(s);

        // Through Java code and back.
        qftest::setJavaProperty("qf.test.text", c.utf8);
        EXPECT_EQ(JniHelper::callStaticStringMethod("java/lang/System", "getProperty",
                                                    "(Ljava/lang/String;)Ljava/lang/String;", "qf.test.text"),
                  c.utf8);
    }
    // Properties belong to the whole VM and would stay visible to later tests.
    qftest::clearJavaProperty("qf.test.text");
}

TEST(JniHelperTest, MalformedTextBecomesReplacementCharacters) {
    QFTEST_REQUIRE_JVM();
    JNIEnv* env = JniHelper::getEnv();
    const std::string r = kReplacement;
    // The number of replacement characters depends on the shape of the fault. A sequence that is
    // well formed but encodes a forbidden value, such as ED A0 80, gives one for all its bytes. C0
    // cannot start a sequence, so C0 80 gives two. A plain letter after a truncated sequence is
    // kept.
    const std::pair<std::string, std::string> toJava[] = {
        {"\xFF", r},
        {"a\xC3", "a" + r},       // truncated at the end
        {"\xE6\x9Cx", r + "x"},   // truncated before a plain byte
        {"\xC0\x80", r + r},      // overlong NUL of modified UTF-8
        {"\xED\xA0\x80", r},      // an encoded surrogate
        {"\xF4\x90\x80\x80", r},  // above U+10FFFF
        {"\x80z", r + "z"},       // a stray continuation byte
    };
    for (const auto& [in, out] : toJava) {
        SCOPED_TRACE(in);
        jstring s = JniHelper::newJavaString(env, in);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(JniHelper::jstring2string(s), out);
        env->DeleteLocalRef(s);
    }

    // The other direction: a high surrogate with no partner, a lone low one and a high one at the
    // end each give one replacement. The last line is a valid pair, the highest code point
    // U+10FFFF, and must come through unchanged.
    EXPECT_EQ(fromUnits(env, {0xD800, 'a'}), r + "a");
    EXPECT_EQ(fromUnits(env, {0xDC00}), r);
    EXPECT_EQ(fromUnits(env, {'a', 0xDBFF}), "a" + r);
    EXPECT_EQ(fromUnits(env, {0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF");
}

TEST(JniHelperTest, CallWrappersConvertArgumentsAndResults) {
    QFTEST_REQUIRE_JVM();
    // The C++ argument has to match the type in the signature, as JNI does not convert between
    // them. The long below is 2 to the 40th, which would not survive being passed as 32 bits.
    EXPECT_EQ(
        JniHelper::callStaticStringMethod("java/lang/Integer", "toString", "(I)Ljava/lang/String;", -42),
        "-42");
    EXPECT_EQ(
        JniHelper::callStaticStringMethod("java/lang/Long", "toString", "(J)Ljava/lang/String;", 1LL << 40),
        "1099511627776");
    EXPECT_EQ(JniHelper::callStaticStringMethod("java/lang/String", "valueOf", "(Z)Ljava/lang/String;", true),
              "true");
    EXPECT_EQ(JniHelper::callStaticStringMethod("java/lang/String", "valueOf", "(D)Ljava/lang/String;", 2.5),
              "2.5");
    EXPECT_EQ(JniHelper::callStaticBooleanMethod("java/lang/Boolean", "parseBoolean", "(Ljava/lang/String;)Z",
                                                 "TRUE"),
              true);
    // A std::string is accepted as well as a literal; both become Java strings.
    EXPECT_EQ(JniHelper::callStaticIntMethod("java/lang/Integer", "parseInt", "(Ljava/lang/String;)I",
                                             std::string("123")),
              123);
    const unsigned char bytes[] = {1, 255, 0};
    // Java bytes are signed, so 255 arrives as -1.
    EXPECT_EQ(JniHelper::callStaticStringMethod("java/util/Arrays", "toString", "([B)Ljava/lang/String;",
                                                JniBytes{bytes, sizeof bytes}),
              "[1, -1, 0]");
    // A null Java string comes back as the empty text, a null object goes in as null.
    EXPECT_EQ(
        JniHelper::callStaticStringMethod("java/lang/System", "getProperty",
                                          "(Ljava/lang/String;)Ljava/lang/String;", "qf.unset.property"),
        "");
    // The typed null lets the wrapper deduce an object argument. Java's valueOf turns it into the
    // four letters "null", unlike a null result, which gives empty text.
    EXPECT_EQ(JniHelper::callStaticStringMethod("java/lang/String", "valueOf",
                                                "(Ljava/lang/Object;)Ljava/lang/String;", jobject{nullptr}),
              "null");
    EXPECT_TRUE(JniHelper::callStaticVoidMethod("java/lang/Thread", "yield", "()V"));
}

TEST(JniHelperTest, ThrowingMethodGivesNoResultAndClearsTheException) {
    QFTEST_REQUIRE_JVM();
    // Both calls throw in Java, and the helper's log of it is captured to check that it names the
    // class and the method.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(
        JniHelper::callStaticIntMethod("java/lang/Integer", "parseInt", "(Ljava/lang/String;)I", "x"));
    // The method returns an object, but the void wrapper reports only whether the call completed.
    EXPECT_FALSE(JniHelper::callStaticVoidMethod("java/util/Objects", "requireNonNull",
                                                 "(Ljava/lang/Object;)Ljava/lang/Object;", jobject{nullptr}));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("java/lang/Integer.parseInt"), std::string::npos);
    EXPECT_FALSE(JniHelper::getEnv()->ExceptionCheck());
    // A further call succeeds, so the earlier exceptions have no lasting effect.
    EXPECT_EQ(JniHelper::callStaticIntMethod("java/lang/Integer", "parseInt", "(Ljava/lang/String;)I", "7"),
              7);
}

TEST(JniHelperTest, ThreadsAreAttachedOnDemandAndDetachedWhenTheyEnd) {
    QFTEST_REQUIRE_JVM();
    // Threads attached without a group join the "main" group, as this one did.
    auto threadsInGroup = [] {
        // activeCount covers the group of the calling thread, so worker and main thread must be in
        // the same group for the counts to be comparable.
        return JniHelper::callStaticIntMethod("java/lang/Thread", "activeCount", "()I");
    };
    const std::optional<int> before = threadsInGroup();
    ASSERT_TRUE(before.has_value());
    std::optional<int> during;
    bool sameEnv = false;
    std::thread worker([&] {
        JNIEnv* env = JniHelper::getEnv();
        // The second call must return the environment of the first: the thread is attached once
        // and then reused.
        sameEnv = env != nullptr && env == JniHelper::getEnv();
        during = threadsInGroup();
    });
    // The worker's results are read only after the join, so they need no lock. By then the thread
    // has ended and must have been detached.
    worker.join();
    EXPECT_TRUE(sameEnv);
    // The worker counts itself, hence one more than before; the last check shows that it left the
    // VM again.
    EXPECT_EQ(during, *before + 1);
    EXPECT_EQ(threadsInGroup(), before);
}
