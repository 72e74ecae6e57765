/*
 * Builds sprite sheet property lists as text, from small helpers that each wrap one value in its
 * tag. spriteSheetPlist() writes one entry per frame through frameEntry(), adds the metadata and
 * hands the content to plistDocument() for the XML frame. The format number picks both the keys of
 * an entry and the number written in the metadata. Names and texts go in as they are, without XML
 * escaping.
 */
#include "support/sprite_sheets.h"

#include <sstream>

namespace qftest {

namespace {

// Default stream formatting: 40 gives "40", 0.5 gives "0.5", and more than six significant digits
// are rounded.
std::string number(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string key(const std::string& name) {
    return "<key>" + name + "</key>";
}

std::string text(const std::string& value) {
    return "<string>" + value + "</string>";
}

std::string real(float value) {
    return "<real>" + number(value) + "</real>";
}

std::string boolean(bool value) {
    return value ? "<true/>" : "<false/>";
}

std::string pair(float a, float b) {
    return "{" + number(a) + "," + number(b) + "}";
}

std::string frameEntry(const SheetFrame& f, int format) {
    // Each side falls back on its own, so a frame may give just a source width.
    const float sw = f.sourceWidth > 0 ? f.sourceWidth : f.width;
    const float sh = f.sourceHeight > 0 ? f.sourceHeight : f.height;
    const std::string rect = "{" + pair(f.x, f.y) + "," + pair(f.width, f.height) + "}";
    std::string out;
    switch (format) {
        // -1 shares the layout of format 0; the two differ in the metadata, which
        // spriteSheetPlist() leaves out for negative formats.
        case 0:
        case -1:
            out = key("x") + real(f.x) + key("y") + real(f.y) + key("width") + real(f.width) + key("height") +
                  real(f.height) + key("offsetX") + real(f.offsetX) + key("offsetY") + real(f.offsetY) +
                  key("originalWidth") + real(sw) + key("originalHeight") + real(-sh);  // sign is ignored
            break;
        case 1:
        case 2:
            out = key("frame") + text(rect) + key("offset") + text(pair(f.offsetX, f.offsetY)) +
                  key("sourceSize") + text(pair(sw, sh));
            // Format 1 has no key for rotation, so a rotated frame loses that flag there.
            if (format == 2) out += key("rotated") + boolean(f.rotated);
            break;
        // Format 3, and also the unknown numbers: format 7 gets these keys while its metadata says
        // 7.
        default: {
            out = key("textureRect") + text(rect) + key("spriteOffset") + text(pair(f.offsetX, f.offsetY)) +
                  key("spriteSourceSize") + text(pair(sw, sh)) + key("spriteSize") +
                  text(pair(f.width, f.height)) + key("textureRotated") + boolean(f.rotated) +
                  key("aliases") + "<array>";
            for (const std::string& alias : f.aliases) out += text(alias);
            out += "</array>";
            break;
        }
    }
    return key(f.name) + "<dict>" + out + "</dict>";
}

}  // namespace

std::string plistDocument(const std::string& dictionaryContent) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" +
           dictionaryContent + "</dict></plist>\n";
}

std::string spriteSheetPlist(const std::vector<SheetFrame>& frames, int format,
                             const std::string& textureFileName) {
    std::string content = key("frames") + "<dict>";
    for (const SheetFrame& frame : frames) content += frameEntry(frame, format);
    content += "</dict>";
    if (format >= 0) {
        content +=
            key("metadata") + "<dict>" + key("format") + "<integer>" + std::to_string(format) + "</integer>";
        if (!textureFileName.empty()) content += key("textureFileName") + text(textureFileName);
        content += "</dict>";
    }
    return plistDocument(content);
}

}  // namespace qftest
