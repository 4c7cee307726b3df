/*
 * Designs filter bundles on a background thread that repeatedly waits on the shared exchange,
 * takes a request, publishes the result and frees retired bundles.
 */
#include "processor/CoeffBuilder.h"

namespace heftwerk
{
class CoeffBuilder::Thread : public juce::Thread
{
public:
    explicit Thread (dsp::CoeffExchange& e) : juce::Thread ("HeftwerkCoeffBuilder"), exchange (e) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            exchange.waitForWork();
            if (threadShouldExit())
                return;

            dsp::CoeffRequest request;
            // A wake may bring no request; retired bundles are still freed below.
            if (exchange.takePending (request))
                exchange.publish (dsp::CoeffBundle::design (request));
            exchange.freeRetired();
        }
    }

private:
    dsp::CoeffExchange& exchange;
};

CoeffBuilder::CoeffBuilder (dsp::CoeffExchange& e) : exchange (e), thread (std::make_unique<Thread> (e))
{
    thread->startThread (juce::Thread::Priority::normal);
}

CoeffBuilder::~CoeffBuilder()
{
    exchange.clearPending();
    // The exit flag must be set before the wake, so that run() sees it on leaving waitForWork()
    // and returns without taking another request.
    thread->signalThreadShouldExit();
    exchange.wake();
    if (! thread->stopThread (500))
        thread->stopThread (50);
    thread.reset();
}

bool CoeffBuilder::isRunning() const { return thread != nullptr && thread->isThreadRunning(); }
} // namespace heftwerk
