#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/node.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbMiniGameMenu.h"

class TbSnapObject;

// A jigsaw: the children of "objectContainer" are snap pieces (not flung) that lock onto each other; the
// game completes 1.5 s after the pieces have been joined into one picture (the base's completion: the
// good result in the mummification mode, then the end actions). The configuration's "snappedActions",
// "snapReadyActions" and "snapCancelActions" map a snap point's name to actions run on the menu node when
// a piece snaps at, comes within reach of, or leaves that point.
//
// A join counts when it brings together two pieces that were not yet in one group, so the picture is
// whole after (pieces - 1) counted joins, whichever way the player builds it: two finished halves joined
// last count too. Only the container's own pieces count; pieces of another screen post the same
// notifications.
//
// Rendering thread only.
class TbPuzzleMenu : public TbMiniGameMenu {
  public:
    static const char* const kContainerName;         // "objectContainer"
    static const char* const kSnappedActionsKey;     // "snappedActions"
    static const char* const kSnapReadyActionsKey;   // "snapReadyActions"
    static const char* const kSnapCancelActionsKey;  // "snapCancelActions"
    static constexpr float kCompleteDelay = 1.5f;

    // The groups of joined pieces by name: a join of two names counts when they were in different groups
    // (each name not seen before is a group of its own).
    class JoinGroups {
      public:
        // Merges the two groups; false (nothing changes) when both were already one group.
        bool join(const std::string& a, const std::string& b);
        void clear() { _parent.clear(); }

      private:
        std::string root(const std::string& name);
        std::map<std::string, std::string> _parent;
    };

    // Autoreleased, or null.
    static TbPuzzleMenu* create();

    TbPuzzleMenu();
    ~TbPuzzleMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void initGame(QfMap* gameConfig) override;

    virtual void playSnapAnimation(TbSnapObject* piece, engine::Node* point);
    virtual void playSnapReadyAnimation(TbSnapObject* piece, engine::Node* point);
    virtual void playSnapCancelAnimation(TbSnapObject* piece, engine::Node* point);
    virtual void objectTouchDown(QfNotification* notification);
    virtual void objectTouchUp(QfNotification* notification);
    virtual void objectSanpStatusChanged(QfNotification* notification);
    virtual void runSnapPointAction(QfVector* actions);

    engine::Node* getObjectContainer() const { return _objectContainer; }
    // The piece of each counted join, in order.
    const std::vector<std::string>& getJoinedNames() const { return _joinedNames; }
    bool getIsCompleting() const { return _completing; }

  protected:
    // The piece and point of a notification from one of the container's pieces, else false.
    bool pieceOfNotification(QfNotification* notification, TbSnapObject** piece, engine::Node** point);
    void runPointActions(const char* key, engine::Node* point);

    // Below the menu node, which keeps it.
    engine::Node* _objectContainer = nullptr;
    std::vector<std::string> _joinedNames;
    JoinGroups _groups;
    bool _completing = false;
};
