// Writes the seed corpus of every fuzz target: <out>/<target>/<name>. Seeds are valid inputs (and a few
// near misses) made by the same generators as the tests and the resource build: the archive writer, the
// scene compiler, the image encoders, the sprite-sheet writer, the committed fixtures and samples, and
// sounds and server answers assembled here byte by byte.
//
//   make_seeds <out> <source folder> <compiled skeleton folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "net/PackageManager.h"
#include "support/image_fixtures.h"
#include "support/sprite_sheets.h"
#include "tools/ccb_compiler.h"
#include "tools/package_writer.h"
#include "tools/qfa_writer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// Rebuilds the whole corpus in one run: main empties the output folder, then calls one seeder
// after another, and the bytes they build or read go through seed, which creates the target's
// folder and writes the file. g_out must be set before the first seed, because seeders pass just a
// target and a name. Reported problems are printed and remembered in g_failed instead of ending
// the run, and main turns that flag into the exit code. Two seeds with the same target and name
// share one file, so the later one wins.
fs::path g_out;
// Set on a failure and never cleared, so one failed seed makes main return 1 even when later seeds
// are written.
bool g_failed = false;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Reads to the end of the stream in binary mode. A file that cannot be opened gives an empty
// vector and no message, the same result as an empty file.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The one place where corpus files are written. The folder is created on demand, so a new target
// needs no setup, and trunc replaces an earlier seed of the same name.
void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path folder = g_out / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends up here: the write on a failed stream does nothing and leaves the
    // failure set.
    if (!out) {
        std::fprintf(stderr, "make_seeds: cannot write %s/%s\n", target.c_str(), name.c_str());
        g_failed = true;
    }
}

// Lets seeders pass JSON, XML and RIFF text directly. The length comes from the string object, so
// embedded NUL bytes, as in the sounds, are kept.
void seed(const std::string& target, const std::string& name, const std::string& text) {
    seed(target, name, bytesOf(text));
}

// Every file of the folder with one of the extensions, as seeds of the target under their own names.
void seedFiles(const std::string& target, const fs::path& folder,
               const std::vector<std::string>& extensions) {
    std::error_code error;
    // With the error code a folder that cannot be opened yields an end iterator instead of an
    // exception, so the loop is skipped and the check below reports it.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        const std::string extension = entry.path().extension().string();
        for (const std::string& wanted : extensions) {
            // The comparison is exact: the wanted extension needs its leading dot and the same
            // letter case. Files found under one name in several folders of a target overwrite
            // each other in call order.
            if (extension == wanted) seed(target, entry.path().filename().string(), readFile(entry.path()));
        }
    }
    if (error) {
        std::fprintf(stderr, "make_seeds: cannot list %s\n", folder.string().c_str());
        g_failed = true;
    }
}

// Fills w * h RGBA pixels with a repeatable pattern, alpha included; the first pixel is 11, 48,
// 85, 122. The step 37 is odd, so values repeat only after 256 bytes, and the 140 bytes of a 7 by
// 5 image all differ.
Bytes rgba(int w, int h) {
    Bytes pixels(static_cast<size_t>(w * h * 4));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37 + 11);
    return pixels;
}

// Keeps the first `channels` bytes of each four-byte pixel and drops the rest: 3 removes alpha, 1
// leaves red alone. The input length must be a multiple of 4 and channels at most 4, or the index
// runs past a pixel.
Bytes channelsOf(const Bytes& rgbaPixels, int channels) {
    Bytes out;
    for (size_t i = 0; i < rgbaPixels.size(); i += 4) {
        for (int c = 0; c < channels; ++c) out.push_back(rgbaPixels[i + static_cast<size_t>(c)]);
    }
    return out;
}

// --- sounds ---

std::string le16(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}
// Low half first: 44100 is 0xAC44 and becomes the bytes 44 AC 00 00.
std::string le32(uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}
// The id must be exactly four characters, padded with a space as in "fmt ". The size field counts
// the body without the pad byte: "INFOx" is written with size 5 but takes 6 bytes, so that the
// next chunk starts at an even offset. The pad is built with a count because a "\0" literal would
// convert to an empty string.
std::string chunk(const std::string& id, const std::string& body) {
    return id + le32(static_cast<uint32_t>(body.size())) + body +
           (body.size() % 2 ? std::string(1, '\0') : "");
}
// The 16-byte core of a "fmt " chunk. The derived fields must agree with the samples: 16-bit
// stereo at 44100 gives a block of 2 * 16 / 8 = 4 bytes and a byte rate of 176400.
std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint32_t blockAlign = channels * bits / 8;
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign) + le16(bits);
}
// The outer size leaves out the "RIFF" tag and the size field itself but includes the four bytes
// of "WAVE", hence the 4.
std::string riff(const std::string& chunks) {
    return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}
// A short ramp in the format's sample size, `frames` frames of `channels` channels.
std::string samples(int bits, int channels, int frames, bool isFloat) {
    std::string out;
    for (int i = 0; i < frames * channels; ++i) {
        // Runs from -1 to 31/32 in steps of 7/32 and wraps around; i counts single samples, so
        // interleaved channels get neighbouring values.
        const double level = ((i * 7) % 64 - 32) / 32.0;
        if (isFloat) {
            const float f = static_cast<float>(level);
            out.append(reinterpret_cast<const char*>(&f), 4);
        } else {
            // Scaled to the largest positive value of the width: level -1 gives -32767 at 16 bits.
            // The shift is done in 64 bits so that 32-bit samples do not overflow.
            const int64_t full = static_cast<int64_t>(level * ((int64_t(1) << (bits - 1)) - 1));
            // 8-bit WAV samples are unsigned around 128, so -127 becomes 1. Wider ones are signed,
            // and the cast keeps the two's complement bits: -32767 goes out as 01 80.
            const uint64_t value =
                bits == 8 ? static_cast<uint64_t>(full + 128) : static_cast<uint64_t>(full);
            for (int b = 0; b < bits / 8; ++b) out += static_cast<char>((value >> (8 * b)) & 0xFF);
        }
    }
    return out;
}

// Seeds one sound for each combination of sample format, channel count and rate in the table, then
// one with a less usual chunk layout.
void seedWavs() {
    struct Form {
        const char* name;
        uint16_t tag;
        int bits, channels, rate;
    };
    // Tag 1 is integer PCM and 3 is IEEE float; the tag alone decides which kind samples produces,
    // so a float row must also say 32 bits.
    const Form forms[] = {{"pcm8_mono_8000", 1, 8, 1, 8000},       {"pcm16_stereo_44100", 1, 16, 2, 44100},
                          {"pcm16_mono_22050", 1, 16, 1, 22050},   {"pcm24_stereo_48000", 1, 24, 2, 48000},
                          {"pcm32_mono_11025", 1, 32, 1, 11025},   {"float32_stereo_44100", 3, 32, 2, 44100},
                          {"pcm16_three_channels", 1, 16, 3, 8000}};
    for (const Form& f : forms) {
        const std::string data = samples(f.bits, f.channels, 64, f.tag == 3);
        // "fmt " comes before "data", since a reader needs the format to make sense of the
        // samples.
        seed("wav", std::string(f.name) + ".wav",
             riff(chunk("fmt ", fmtBody(f.tag, static_cast<uint16_t>(f.channels),
                                        static_cast<uint32_t>(f.rate), static_cast<uint16_t>(f.bits))) +
                  chunk("data", data)));
    }
    // Extensible format, PCM sub-format, with a chunk before "fmt " and an odd-sized chunk between.
    static const char guidTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    // The 22 is the size of what follows it: valid bits (2), channel mask (4) and sub-format GUID
    // (16), giving a body of 40 bytes. The GUID starts with the real format tag, here 1. Its tail
    // begins with NUL, so the length 14 has to be given or the string would be empty.
    const std::string extensible =
        fmtBody(0xFFFE, 2, 32000, 16) + le16(22) + le16(16) + le32(3) + le16(1) + std::string(guidTail, 14);
    // "INFOx" and "abc" have odd lengths, so a reader reaches "fmt " and "data" only if it skips
    // the pad bytes as well.
    seed("wav", "extensible_with_list.wav",
         riff(chunk("LIST", "INFOx") + chunk("fmt ", extensible) + chunk("odd ", "abc") +
              chunk("data", samples(16, 2, 48, false))));
}

// --- server answers ---

void seedAnswers() {
    // Shared by the full login answer and the plain JSON seed at the end, so both targets start
    // from the same account object.
    const std::string app =
        R"({"app_id": "A1", "install_id": "I1", "qfuser_id": "U1", "auth_token": "T1", "family_id": "F1"})";
    // config_data is JSON inside a JSON string, so its quotes are escaped and it takes a second
    // parse to reach the values.
    seed("api_answer", "login.json",
         R"({"currenttimestamp": 1700000000, "body": {"app": )" + app +
             R"(, "config_data": "{\"facebook\": {\"id\": \"55\"}, \"dlc\": [1, 2.5, \"x\"]}",)"
             R"( "family_meta": {"player": {"enabled": true, "url": "p/"}, "gift": {"enabled": false}}}})");
    // The next two carry the same code once as a number and once as text; the second also has an
    // object where the message text would be.
    seed("api_answer", "session_invalid.json", R"({"code": 101403, "errorMessage": "expired"})");
    seed("api_answer", "session_invalid_text_code.json", R"({"code": "101403", "errorMessage": {"a": [1]}})");
    seed("api_answer", "list_body.json", R"({"body": [1, "two", {"three": 3}, [4], true, null]})");
    // Lacks most ids of the full app object and has a number as its token.
    seed("api_answer", "partial_app.json", R"({"body": {"app": {"app_id": "A2", "auth_token": 7}}})");
    seed("json", "answer.json", R"({"currenttimestamp": 1700000000, "body": {"app": )" + app + "}}");
}

void seedJson() {
    // Number edges: 4294967295 is the largest unsigned 32-bit value, and the next one does not fit
    // 64 bits. The strings hold a surrogate pair and an escaped NUL. In the raw literal these
    // escapes reach the file undecoded, so the parser has to handle them.
    seed("json", "scalars.json",
         R"({"int": -7, "big": 4294967295, "huge": 12345678901234567890123, "real": 1.5e-3, "t": true,)"
         R"( "f": false, "n": null, "s": "a\u00e9\ud83d\ude00\n", "nul": "a\u0000b"})");
    // Points, sizes, rectangles and colors written as comma-separated text, plus a list that mixes
    // such text with numbers and deeper lists.
    seed(
        "json", "geometry.json",
        R"({"point": "1,2", "size": "3,4", "rect": "1,2,3,4", "color": "255,128,0,255", "insets": "1,2,3,4",)"
        R"( "transform": "1,1,1,0.5,0,0,0,0", "list": ["1,2", 3, [4, [5, [6]]]]})");
    seed("json", "array_root.json", "[1, [2, [3, {\"a\": []}]], {}, \"\"]");
    // Forty lists inside one another, to give the fuzzer a start on recursion depth.
    seed("json", "nested.json", std::string(40, '[') + std::string(40, ']'));
}

// --- copies of the save ---

std::string base64(const Bytes& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(bytes[i]) << 16 |
                           (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// A cloud copy as the store writes it: system fields and keys, profile keys, and one long text deflated,
// base64-encoded and cut into chunks of 250 characters.
void seedSaveCopies() {
    std::string longText = "[";
    // Repeatable numbers that do not follow a simple run, starting 0,919,838, so the deflated text
    // keeps some length for the cutting below.
    for (int i = 0; i < 120; ++i) longText += (i ? "," : "") + std::to_string(i * 7919 % 1000);
    longText += "]";
    // compressBound gives the worst-case size for the buffer. compress2 then replaces length with
    // the bytes really used, which is why the vector is cut to it afterwards.
    uLongf length = compressBound(static_cast<uLong>(longText.size()));
    Bytes compressed(length);
    if (compress2(compressed.data(), &length, reinterpret_cast<const Bytef*>(longText.data()),
                  static_cast<uLong>(longText.size()), Z_BEST_COMPRESSION) != Z_OK) {
        std::fprintf(stderr, "make_seeds: cannot deflate\n");
        g_failed = true;
        return;
    }
    compressed.resize(length);
    const std::string encoded = base64(compressed);
    std::string chunks;
    // Pieces are keyed "#pc#0#history", "#pc#1#history" and so on; a reader joins them by number.
    // substr shortens the last piece. Each starts with a comma because it follows other members,
    // and base64 text needs no JSON escaping.
    for (size_t at = 0, part = 0; at < encoded.size(); at += 250, ++part)
        chunks += ", \"#pc#" + std::to_string(part) + "#history\": \"" + encoded.substr(at, 250) + "\"";
    seed("cloud_save", "cloud_copy.json",
         R"({"#sp#CurProfileIndex": "1", "#sp#LastUpdatedDate": "1700000000", "#sp#Version": "1.2",)"
         R"( "#s#sound": "1", "#s#language": "en", "#pp#Name": "Player", "#p#coins": "250",)"
         R"( "#p#inventory": "{\"amulet\": 2, \"linen\": [1, 2]}")" +
             chunks + "}");
    // The nested form of a save: profile_idx 7 matches the member "7", one of two profiles stored
    // under their numbers next to sysprofile.
    seed("cloud_save", "transfer.json",
         R"({"sysprofile": {"gamepoint": 12, "version": "1.2", "profile_idx": 7, "dict": {"sound": "0"}},)"
         R"( "7": {"created_date": 1690000000, "name": "Player", "dict": {"coins": 40, "tasks": [1, 2]}},)"
         R"( "8": {"created_date": 1690000001, "name": "Second", "dict": {}}})");
}

// --- network time ---

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

void seedNtp() {
    // A server answer to a client that has sent nothing yet (origin timestamp zero).
    Bytes answer(48, 0);
    answer[0] = 0x1C;  // leap 0, version 3, mode 4 (server)
    answer[1] = 2;     // stratum
    // Reference time, 0x3C0 = 960 seconds before the receive time below. Bytes 24 to 31, the
    // origin time, stay zero.
    put32(answer, 16, 0xE8F1A000u);
    // Receive time at 32 and transmit time at 40, each as seconds then fraction. The fraction
    // 0x40000000 is a quarter second and 0x40100000 is 1/4096 second more, so the server appears
    // to have held the request for about 0.24 ms.
    put32(answer, 32, 0xE8F1A3C0u);
    put32(answer, 36, 0x40000000u);
    put32(answer, 40, 0xE8F1A3C0u);
    put32(answer, 44, 0x40100000u);
    seed("ntp_answer", "server_answer.bin", answer);
    Bytes kiss = answer;
    // Stratum 0 marks a kiss-o'-death packet; the timestamps stay as in the good answer, so only
    // this byte tells them apart.
    kiss[1] = 0;
    seed("ntp_answer", "kiss_of_death.bin", kiss);
    Bytes wrapped = answer;
    // NTP seconds are 32 bits and start again at zero in 2036, so 16 and 17 mean moments just
    // after that. The fractions are kept from the first answer.
    put32(wrapped, 32, 0x00000010u);  // past the 2036 wrap
    put32(wrapped, 40, 0x00000011u);
    seed("ntp_answer", "after_wrap.bin", wrapped);
    Bytes extended = answer;
    // 20 more bytes, the size of a 4-byte key id and a 16-byte digest.
    extended.resize(68, 0x5A);  // an authenticator after the packet
    seed("ntp_answer", "with_authenticator.bin", extended);
}

// --- content-update lists ---

void seedUpdateList() {
    // "dir" and "dep" are lists encoded as strings, and the "replace:" directive holds another
    // encoded list, hence the triple backslashes. The packages refer to each other: tomb.a depends
    // on tomb.b and on tomb.c at version 4, which the list offers, while tomb.b names tomb.a for
    // replacement.
    seed(
        "update_list", "list.json",
        R"([{"pid": "tomb.a", "ver": 2, "url": "https://cdn.example/a.upk", "dir": "[\"auto\", \"minver:3\"]",)"
        R"( "dep": "[\"tomb.b\", \"tomb.c:4\"]", "title": "A", "ver_name": "2.0", "desc": "d", "other": "o"},)"
        R"( {"pid": "tomb.b", "ver": 1, "dir": "[\"replace:[\\\"tomb.a\\\"]\", \"staging\"]"},)"
        R"( {"pid": "tomb.c", "ver": 4, "dir": "[\"rem\", \"remall\", \"user\", \"maxver:1:x\"]"}])");
    // Each entry bends one expectation: a pid that climbs out of a folder, a version as text,
    // directives as a real list, items that are not objects, and a version too large for 32 bits.
    seed(
        "update_list", "hostile.json",
        R"([{"pid": "../x", "ver": 1}, {"pid": "ok", "ver": "7", "url": "http://a/"}, {"pid": "d", "dir": ["auto"]},)"
        R"( 5, "s", null, {"pid": "e", "ver": 99999999999, "dep": "{}"}])");
    seed("update_list", "not_a_list.json", R"({"pid": "tomb.a", "ver": 1})");
}

// --- remote event lists ---

void seedRemoteEvents() {
    // "now" appears both as a date text and as a number. The end dates lie after the clock that
    // remote_events_fuzz.cpp installs, 2026-06-01 12:00:00 UTC; move the two together, or the
    // events will have expired.
    seed(
        "remote_events", "events.json",
        R"([{"event_id": 1, "type": "gameEvent", "priority": 5, "now": "2026-06-01 12:00:00",)"
        R"( "end_date": "2026-06-02 00:00:00", "config": {"reward": 5}},)"
        R"( {"event_id": 2, "type": "gift", "now": 1, "end_date": "2026-06-02 00:00:00", "config": {"delete": 1}},)"
        R"( {"event_id": 3, "type": "banner", "now": 1, "end_date": "2026-06-02 00:00:00",)"
        R"( "config": {"default_lang": "en", "en": {"imgsd": "https://cdn.example/a.png", "linkurl": "https://a/"}}}])");
    // Ids as text, negative and at the unsigned 32-bit limit, a type that is an object, an end
    // date that is no date, and one at the far end of the calendar.
    seed(
        "remote_events", "hostile.json",
        R"([{"event_id": "1"}, {"event_id": -5}, {"event_id": 4294967295}, {"event_id": 7, "type": {"a": 1}},)"
        R"( {"event_id": 8, "type": "news", "now": 1, "end_date": "tomorrow", "delete": [1]}, 5, "s", null,)"
        R"( {"event_id": 9, "type": "news", "now": 1, "end_date": "9999-12-31 23:59:59", "priority": "x"}])");
    seed("remote_events", "not_a_list.json", R"({"event_id": 1, "type": "news"})");
}

// --- sprite sheets and fonts ---

// Content packages: a plain one, one with its files in an archive, and hostile names.
void seedPackages() {
    // Lies directly in the output folder, outside the target folders, and is removed after each
    // package so that it does not stay in the corpus. Earlier seeders have created the output
    // folder by now.
    const fs::path scratch = fs::path(g_out) / "scratch.upk";
    // writePackage works on a path, so the package is written to the scratch file, read back and
    // stored as a seed.
    auto write = [&](const std::string& name, const qftools::PackageContents& contents) {
        if (!qftools::writePackage(scratch.string(), contents)) return;
        std::ifstream in(scratch, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        seed("package", name, bytes);
        fs::remove(scratch);
    };
    qftools::PackageContents plain;
    plain.files = {{"a.png", "pixels"}, {"ui/b.txt", "text"}};
    plain.exclusions = {"old.png"};
    write("plain.upk", plain);
    qftools::PackageContents archived = plain;
    archived.qfaFile = "pack.qfa";
    // The key constant comes from the package manager itself, so the seed follows if that constant
    // changes.
    archived.archiveKey = PackageManager::kDefaultArchiveSignatureKey;
    write("archived.upk", archived);
    // Copied from the plain contents, not the archived ones. Added are entries that climb out, are
    // absolute or name a folder, and a row for "../claimed.png", which is not among the packed
    // files.
    qftools::PackageContents hostile = plain;
    hostile.extraEntries = {{"../up.txt", "x"}, {"/abs.txt", "x"}, {"dir/", ""}};
    hostile.extraRows = {{"../claimed.png", "0"}};
    write("hostile.upk", hostile);
}

void seedSheets() {
    qftest::SheetFrame a;
    a.name = "a.png";
    a.width = a.height = 16;
    // Copies a's 16 by 16 size, then sits to its right in the sheet. Rotation, aliases and an 18
    // by 18 source with an offset bring in fields that the plain frame leaves alone.
    qftest::SheetFrame b = a;
    b.name = "b.png";
    b.x = 16;
    b.rotated = true;
    b.offsetX = 1;
    b.offsetY = -1;
    b.sourceWidth = 18;
    b.sourceHeight = 18;
    b.aliases = {"alias_b", "other"};
    // The same two frames in each layout from 0 to 3; -1 is the case named "none", giving
    // "sheet_formatnone.plist".
    for (int format = -1; format <= 3; ++format) {
        const std::string name = "sheet_format" + (format < 0 ? std::string("none") : std::to_string(format));
        seed("sprite_sheet", name + ".plist", qftest::spriteSheetPlist({a, b}, format, "panel.png"));
    }
    seed("sprite_sheet", "sheet_own_texture.plist", qftest::spriteSheetPlist({a}, 2, ""));
    // The general property-list target also gets a sheet, as a sample of nested real-world
    // content.
    seed("plist", "sheet_format3.plist", qftest::spriteSheetPlist({a, b}, 3, "sheet.png"));
}

void seedFonts(const fs::path& source) {
    seedFiles("fnt", source / "tests/fixtures/fonts", {".fnt"});
    // Two pages and one kerning pair. After character 65 the pen moves 9, and the pair with 86
    // takes 2 off, leaving 7. Character 86 is on page 1, so one line of text can need both
    // textures, and it has a negative xoffset.
    seed("fnt", "kerned.fnt",
         "info face=\"K\" size=-12\ncommon lineHeight=14 base=11 scaleW=64 scaleH=32 pages=2\n"
         "page id=0 file=\"tiny.png\"\npage id=1 file=\"panel.png\"\nchars count=3\n"
         "char id=65 x=0 y=0 width=8 height=10 xoffset=0 yoffset=1 xadvance=9 page=0\n"
         "char id=86 x=8 y=0 width=8 height=10 xoffset=-1 yoffset=1 xadvance=8 page=1\n"
         "char id=87 x=16 y=0 width=10 height=10 xoffset=0 yoffset=1 xadvance=11 page=0\n"
         "kernings count=1\nkerning first=65 second=86 amount=-2\n");
}

// --- particle emitters ---

void seedEmitters() {
    // Writes each value as a real with six decimals, such as 1.500000, even whole-number settings
    // like emitterType, so a reader must accept reals for those.
    const auto real = [](const char* key, double value) {
        return std::string("<key>") + key + "</key><real>" + std::to_string(value) + "</real>";
    };
    std::string common =
        "<key>maxParticles</key><integer>40</integer><key>textureFileName</key>"
        "<string>panel.png</string>";
    for (const char* key :
         {"startColorRed", "startColorGreen", "startColorBlue", "startColorAlpha", "finishColorRed",
          "finishColorAlpha", "startColorVarianceRed", "finishColorVarianceBlue"})
        common += real(key, 0.5);
    // Emitting 30 a second with a mean life of 1.5 seconds would keep about 45 particles alive,
    // more than the 40 of maxParticles, so the limit can come into play.
    common += real("duration", -1) + real("emissionRate", 30) + real("particleLifespan", 1.5) +
              real("particleLifespanVariance", 0.5) + real("startParticleSize", 8) +
              real("finishParticleSize", 2) + real("startParticleSizeVariance", 1) + real("angle", 90) +
              real("angleVariance", 30) + real("rotationStart", 0) + real("rotationEnd", 180) +
              real("sourcePositionVariancex", 4) + real("sourcePositionVariancey", 4) +
              real("blendFuncSource", 770) + real("blendFuncDestination", 771);
    // The two seeds share the settings above and differ in emitterType and the keys that go with
    // it: gravity, speed and accelerations here, radii and rotation in the next.
    seed("particle", "gravity.plist",
         qftest::plistDocument(common + real("emitterType", 0) + real("gravityx", 0) + real("gravityy", -50) +
                               real("speed", 40) + real("speedVariance", 10) + real("radialAcceleration", 2) +
                               real("tangentialAcceleration", 3) + real("radialAccelVariance", 1)));
    seed("particle", "radius.plist",
         qftest::plistDocument(common + real("emitterType", 1) + real("maxRadius", 60) +
                               real("maxRadiusVariance", 5) + real("minRadius", 4) +
                               real("rotatePerSecond", 90) + real("rotatePerSecondVariance", 10)));
}

// --- images ---

void seedImages() {
    const Bytes pixels = rgba(7, 5);
    // One PNG for each channel count from 1 to 4, all cut from the same pixels.
    for (int channels = 1; channels <= 4; ++channels) {
        seed("image", "png_" + std::to_string(channels) + "ch.png",
             qftest::encodePng(7, 5, channelsOf(pixels, channels), channels));
    }
    // 9 by 6 does not fill whole 8 by 8 JPEG blocks, so the decoder has to crop the padding. JPEG
    // has no alpha, hence the three channels.
    seed("image", "jpeg.jpg", qftest::encodeJpeg(9, 6, channelsOf(rgba(9, 6), 3), 80));
    seed("image", "webp_lossless.webp", qftest::encodeWebpLossless(7, 5, pixels));
    seed("image", "webp_lossy.webp", qftest::encodeWebpLossy(9, 6, channelsOf(rgba(9, 6), 3)));
}

// --- scene files, skeletons and archives ---

void seedScenes(const fs::path& source) {
    // The scene target reads compiled files, so JSON sources are compiled here. The output keeps
    // the stem with ".ccb", and equal stems in different folders replace each other.
    for (const fs::path& folder :
         {source / "tests/fixtures/scenes", source / "tests/fixtures/popups", source / "samples/scenes"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().extension() != ".json") continue;
            const Bytes text = readFile(entry.path());
            std::vector<uint8_t> compiled;
            std::string reason;
            // Some fixtures are malformed on purpose; they make no seed.
            if (!qfccb::compileJson(std::string(text.begin(), text.end()), &compiled, &reason)) continue;
            seed("scene", entry.path().stem().string() + ".ccb", Bytes(compiled.begin(), compiled.end()));
        }
    }
}

void seedArchives(const fs::path& source) {
    // Covers a short text, 300 equal bytes in a subfolder and an entry of length zero; two sample
    // resources add realistic content.
    std::vector<qftools::QfaEntry> entries = {
        {"a.txt", bytesOf("first entry")},
        {"sub/b.bin", Bytes(300, 0x5A)},
        {"empty.bin", {}},
    };
    for (const char* name : {"Preload.plist", "strings_en.plist"})
        entries.push_back({name, readFile(source / "samples/resources" / name)});
    // The key "fuzz" must stay the same as the one qfa_fuzz.cpp passes to verifySignature, or the
    // signed seed no longer reaches a matching signature.
    const struct {
        const char* name;
        std::vector<qftools::QfaEntry> entries;
        const char* key;
    } archives[] = {{"signed.qfa", entries, "fuzz"},
                    {"unsigned.qfa", entries, ""},
                    {"one_entry.qfa", {{"only", bytesOf("x")}}, ""}};
    for (const auto& a : archives) {
        Bytes archive;
        std::string error;
        // A failed archive is reported and skipped, while the remaining ones are still built.
        if (!qftools::buildQfaArchive(a.entries, a.key, &archive, &error)) {
            std::fprintf(stderr, "make_seeds: %s: %s\n", a.name, error.c_str());
            g_failed = true;
            continue;
        }
        seed("qfa", a.name, archive);
    }
}

// A format seed: the argument recipe byte (see text_format_fuzz.cpp), then the format.
void seedFormats(const fs::path& source) {
    // The formats cover widths, left alignment, zero padding, precision, and numbered arguments
    // out of order, with argument 1 used as both text and integer. The malformed one has %n, a
    // width taken from an argument, very large sizes, an unknown letter and an unfinished
    // directive at the end.
    const struct {
        const char* name;
        unsigned char recipe;
        const char* format;
    } formats[] = {{"ints.txt", 0x2A, "%d/%i %5d|%-5d|%05d %%"},
                   {"reals.txt", 0x2B, "%.2f %f %e %g %+.0f%%"},
                   {"positions.txt", 0x13, "%2$s %1$s %1$d %3$.1f"},
                   {"malformed.txt", 0x07, "50% %n %*d %999d %.100f %q %l"}};
    for (const auto& f : formats)
        seed("text_format", f.name, std::string(1, static_cast<char>(f.recipe)) + f.format);
    // The sample string tables as they are, their first byte taken as the recipe.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(source / "samples/resources", error)) {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 can match only at the start, so this is a prefix test:
        // "strings_en.plist" passes, "my_strings_.txt" does not.
        if (name.rfind("strings_", 0) == 0) seed("text_format", name, readFile(entry.path()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The program's own name counts, so 4 means three arguments. Wrong usage returns 2, distinct
    // from the 1 for failed seeds.
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_seeds <out> <source folder> <compiled skeleton folder>\n");
        return 2;
    }
    g_out = argv[1];
    const fs::path source = argv[2];
    // Deletes everything under the output folder, so that seeds dropped or renamed here do not
    // linger. The source and skeleton folders must lie outside it, since they are read afterwards.
    fs::remove_all(g_out);

    seedArchives(source);
    for (const char* folder : {"tests/fixtures/plist", "tests/fixtures/gamestate",
                               "tests/fixtures/localization", "tests/fixtures/audio", "samples/resources"})
        seedFiles("plist", source / folder, {".plist", ".bplist"});
    seedJson();
    seedFiles("json", source / "samples/resources", {".json"});
    seedAnswers();
    seedSaveCopies();
    seedNtp();
    seedUpdateList();
    seedRemoteEvents();
    seedPackages();
    seedScenes(source);
    // The skeletons are taken as already compiled, so the step that produces them has to run
    // before this program.
    seedFiles("skeleton", argv[3], {".skt"});
    seedSheets();
    seedFonts(source);
    seedEmitters();
    seedImages();
    seedWavs();
    seedFormats(source);
    for (const char* folder : {"tests/fixtures/audio", "samples/resources"}) {
        seedFiles("ogg", source / folder, {".ogg"});
        seedFiles("mp3", source / folder, {".mp3"});
    }
    return g_failed ? 1 : 0;
}
