#pragma once

#include <string>
#include <vector>

#include "foundation/QfMap.h"
#include "framework/LoadingLayer.h"

// The loading screen of program states 2, 4, 6 and 9: a picture with the looping "logo" animation of
// "TbLoadingLayer.ccb". When it appears it releases the asset groups of the screen being left and queues
// those of the next one; one action update later the preloader starts, and when it has finished the
// program moves on to the state after the loading state, with the same user info.
//
// Groups (keys of the preload list):
//   state 2: unloads nothing;                          queues "common", "selectChapter"
//   state 4: unloads "selectChapter", "hiddenObject";  queues "common", "mainMenu"
//   state 6: unloads "mainMenu";                       queues "common", then the hidden-object manager's
//            current scene's images as "hiddenObject"
//   state 9: unloads "mummificationGame";              queues "common", "mummificationGame"
//   other:   unloads nothing;                          queues "common"
// Every state also trims the unused sprite frames and textures from the engine's caches.
//
// Rendering thread only.
class TbLoadingLayer : public LoadingLayer {
  public:
    static const char* const kSceneFile;               // "TbLoadingLayer.ccb"
    static const char* const kLogoName;                // "logo"
    static const char* const kLogoAnim;                // "LOOP"
    static const char* const kCommonGroup;             // "common"
    static const char* const kSelectChapterGroup;      // "selectChapter"
    static const char* const kMainMenuGroup;           // "mainMenu"
    static const char* const kHiddenObjectGroup;       // "hiddenObject"
    static const char* const kMummificationGameGroup;  // "mummificationGame"

    // The groups a loading state releases, and the named groups it queues after "common" (state 6 queues
    // its scene's images instead, so it names none).
    static std::vector<std::string> groupsToUnload(int loadingState);
    static std::vector<std::string> groupsToQueue(int loadingState);

    // A new autoreleased layer, or null when allocation or init fails.
    static TbLoadingLayer* create(QfMap* userInfo);

    ~TbLoadingLayer() override;

    using LoadingLayer::init;
    // The loading layer's set-up, the scene file's children added to the layer (its own properties are
    // not taken from the file), the logo's animation started, and the root scene's current program state
    // taken as the loading state. False when the base fails or the scene file cannot be loaded.
    virtual bool init(QfMap* userInfo);

    // The layer's own appearance, then loadingWillStart at once.
    void layerDidAppear(bool animated) override;
    // Unloads, queues, and starts the preloader on the next action update.
    void loadingWillStart() override;
    // The base's, then the state after the loading state with this layer's user info; only while this
    // layer is the root scene's current screen.
    void loadingDidFinished() override;

    virtual void unloadAssets();
    virtual void preloadAssets();

    int getLoadingState() const { return _loadingState; }

  protected:
    TbLoadingLayer();

    int _loadingState = 0;
};
