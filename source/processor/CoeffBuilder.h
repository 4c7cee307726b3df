#pragma once

#include <juce_core/juce_core.h>

#include "dsp/CoeffBundle.h"

#include <memory>

namespace heftwerk
{
/** Designs the flavour filter sets off the audio thread: a thread
    ("HeftwerkCoeffBuilder") that sleeps until the audio thread posts a
    request through the exchange, builds a bundle for it and frees the
    bundles the audio thread has retired. It starts when made and stops when
    destroyed (500 ms, then 50 ms more). */
class CoeffBuilder
{
public:
    explicit CoeffBuilder (dsp::CoeffExchange& exchange);
    ~CoeffBuilder();
    CoeffBuilder (const CoeffBuilder&) = delete;
    CoeffBuilder& operator= (const CoeffBuilder&) = delete;

    bool isRunning() const;

private:
    class Thread;
    dsp::CoeffExchange& exchange;
    std::unique_ptr<Thread> thread;
};
} // namespace heftwerk
