// Remote event answers as the event manager handles them: the answer read and merged into the cache with
// handlers of every kind registered (the banner's without a profile or a download folder), the cached
// events handed out by type and fired; the bytes are also used as a request format and as an end date.
#include <string>

#include "engine/ref_ptr.h"
#include "fuzz/fuzz_support.h"
#include "net/BannerEventHandler.h"
#include "net/RemoteEventHandlers.h"
#include "net/RemoteEventManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    // 2026-06-01 12:00:00 UTC, so that seeds' dates are not all past.
    RemoteEventManager::installClock([] { return 1780315200.0; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        RemoteEventManager* manager = RemoteEventManager::sharedManager();
        const engine::RefPtr<BannerEventHandler> banners(BannerEventHandler::create());
        manager->registerEventHandler(GameEventHandler::create());
        manager->registerEventHandler(GiftEventHandler::create());
        manager->registerEventHandler(NewsEventHandler::create());
        manager->registerEventHandler(banners.get());
        manager->checkForEventsComplete(1, 200, false, size ? data : nullptr, static_cast<unsigned>(size),
                                        "");
        for (const char* type : {"gameEvent", "gift", "news", "banner", RemoteEventManager::kNoType})
            if (QfVector* events = manager->getEventsForType(type))
                for (engine::Ref* event : *events) manager->fireEvent(RemoteEventManager::eventIdOf(event));
        banners->getNextBannerInfo();

        const std::string text(reinterpret_cast<const char*>(data), size);
        std::string address;
        RemoteEventManager::formatRequestAddress(text, "com.example.game", "1.0", &address);
        BannerEventHandler::pictureFileName(3, "imgsd", text);
        BannerEventHandler::isAcceptableLink(text);
        RemoteEventManager::releaseManager();
    }
    qffuzz::drainPool();
    return 0;
}
