#pragma once

#include <string>
#include <vector>

namespace engine {
class Node;
class Ref;
}  // namespace engine
class StandardLayer;
namespace natru {
class Popup;
}

// The game's own screens as the host tells them, and what the host does in place of screens that are
// not there: the dialogues line by line, the tutorial step by step, the title's buttons.
namespace gamesession {

// Tells the dialogues' and tutorials' notifications as they come.
void observe(engine::Ref* observer);
// After every frame: a new dialogue line or tutorial step is told once, with where to tap.
void watch();
// The screen's own words for a game screen; empty for one it does not know.
std::string describe(StandardLayer* layer);
// The host leaves a screen that is not there: what its exit would stop, stops.
void leaveScreen();
// The named buttons below the node with where to tap them, "name at (x, y), ..."; empty without any.
std::string buttonsOf(engine::Node* root);
// What a game popup holds beyond its buttons ("; slots ..."), or empty.
std::string popupDetails(natru::Popup* popup);
// What the save holds of the progress: each open chapter's scenes played (score, stars), its tasks
// finished and stars, and the first-run tutorial's step.
std::string progressSummary();
// "dialogue", "tutorial", "callback" and "chest"; false for any other action.
bool perform(const std::string& action, const std::vector<std::string>& args);

}  // namespace gamesession
