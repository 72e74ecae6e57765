#pragma once

#include <string>

#include "net/RemoteEventManager.h"

// The ready-made handlers of the server's game events, gifts and news. They honour the two switches of an
// event's "config" (delete, disable) and leave the rest to an application's subclass through the two
// hooks, which do nothing here. Nothing creates or registers them but the application.
class TypedEventHandler : public RemoteEventHandler {
  public:
    // "delete" 1 in config retires the event, "disable" 1 keeps it without asking the hook; an event
    // whose "event_id" is not a plain value or without a "config" map is kept.
    bool onProcessEvent(QfMap* event) override;
    // The hook, for an event with a plain-value "event_id".
    void onClearEvent(QfMap* event) override;
    virtual bool customProcessEvent(QfMap* /*event*/) { return false; }
    virtual void customClearEvent(QfMap* /*event*/) {}

    // The steps of onProcessEvent before the hook: 1 retire, 0 keep, -1 ask the hook.
    static int decideFromConfig(const QfMap* event);
};

class GameEventHandler : public TypedEventHandler {
  public:
    static GameEventHandler* create();
    std::string getEventType() override { return "gameEvent"; }
};

class GiftEventHandler : public TypedEventHandler {
  public:
    static GiftEventHandler* create();
    std::string getEventType() override { return "gift"; }
};

class NewsEventHandler : public TypedEventHandler {
  public:
    static NewsEventHandler* create();
    std::string getEventType() override { return "news"; }
};
