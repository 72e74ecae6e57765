#pragma once

#include <string>
#include <vector>

namespace qftest {

// One frame of a sprite sheet as a sheet tool writes it (values in points).
struct SheetFrame {
    std::string name;
    float x = 0, y = 0, width = 0, height = 0;
    bool rotated = false;
    float offsetX = 0, offsetY = 0;
    float sourceWidth = 0, sourceHeight = 0;  // 0: the frame's own size
    std::vector<std::string> aliases;         // written for format 3 only
};

// The XML property list of a sprite sheet in the given format (0 to 3, or any other number to see it
// refused). Without metadata (format < 0) neither a format nor a texture name is written; an empty
// texture name leaves "textureFileName" out.
std::string spriteSheetPlist(const std::vector<SheetFrame>& frames, int format,
                             const std::string& textureFileName);

// A plain XML property list around dictionary content ("<key>..</key><string>..</string>...").
std::string plistDocument(const std::string& dictionaryContent);

}  // namespace qftest
