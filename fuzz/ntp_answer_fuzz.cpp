// Answers of the time server (SNTP) as the transport's network clock takes them, and the clock read
// afterwards.
#include <sys/time.h>

#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "net/NetworkInterface.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    // A fixed local clock: no request has been sent, so the transmit time an answer must echo is zero.
    NetworkInterface::setLocalTimeSource([] {
        timeval now{};
        now.tv_sec = 1700000000;
        now.tv_usec = 250000;
        return now;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    timeval arrival{};
    arrival.tv_sec = 1700000000;
    arrival.tv_usec = 500000;
    NetworkInterface::ntpCallback(data, static_cast<unsigned>(size), arrival);
    NetworkInterface* transport = NetworkInterface::sharedManager();
    if (!transport) std::abort();
    transport->getNetworkTime();
    transport->networkTimeLastUpdate();
    qffuzz::drainPool();
    return 0;
}
