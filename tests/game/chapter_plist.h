#pragma once

// Chapter files of the tests' own, put together from their pieces: the games of a task, the task entries,
// and the chapter around them, so that a test's chapter shows only what sets its games apart.

#include <string>
#include <vector>

namespace chapterplist {

inline std::string text(const std::string& key, const std::string& value) {
    return "<key>" + key + "</key><string>" + value + "</string>";
}
inline std::string integer(const std::string& key, int value) {
    return "<key>" + key + "</key><integer>" + std::to_string(value) + "</integer>";
}
inline std::string texts(const std::string& key, const std::vector<std::string>& values) {
    std::string list;
    for (const std::string& value : values) list += "<string>" + value + "</string>";
    return "<key>" + key + "</key><array>" + list + "</array>";
}
inline std::string maxScore(int value) {
    return integer("maxScore", value);
}

// One entry of "objectConfigArray": the group, its targets (no key without any) and the rest as plist.
inline std::string object(const std::string& name, const std::vector<std::string>& targets,
                          const std::string& more = std::string()) {
    return "<dict>" + text("objectName", name) +
           (targets.empty() ? std::string() : texts("targets", targets)) + more + "</dict>";
}

// One mini-game: its type, scene, the rest of its configuration (plist) and its objects.
inline std::string game(const std::string& type, const std::string& ccb, const std::string& config,
                        const std::vector<std::string>& objects) {
    std::string list;
    for (const std::string& entry : objects) list += entry;
    return "<dict>" + text("gameType", type) + "<key>gameConfig</key><dict>" + text("ccbName", ccb) + config +
           "<key>objectConfigArray</key><array>" + list + "</array></dict></dict>";
}

// A task's entry of "TaskData"; a listed one has no prerequisites and rewards one energy.
inline std::string task(const std::string& id, const std::vector<std::string>& games, bool listed = false) {
    std::string list;
    for (const std::string& entry : games) list += entry;
    return "<key>" + id + "</key><dict>" + (listed ? "<key>prerequisite</key><array/>" : "") +
           "<key>miniGames</key><array>" + list + "</array>" +
           (listed ? "<key>reward</key><dict><key>energy</key><dict>" + integer("min", 1) +
                         integer("max", 1) + "</dict></dict>"
                   : "") +
           "</dict>";
}
// A task of one game of one object.
inline std::string task(const std::string& id, const std::string& type, const std::string& ccb,
                        const std::string& config, const std::string& object, bool listed = false) {
    return task(id, {game(type, ccb, config, {object})}, listed);
}

// The chapter in place of the sample's second one ("CH2_NAME"), listing the tasks named.
inline std::string chapter(const std::vector<std::string>& listed, const std::vector<std::string>& tasks) {
    std::string data;
    for (const std::string& entry : tasks) data += entry;
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>)" +
           text("ChapterName", "CH2_NAME") + texts("TaskList", listed) + "<key>TaskData</key><dict>" + data +
           "</dict></dict></plist>\n";
}

}  // namespace chapterplist
