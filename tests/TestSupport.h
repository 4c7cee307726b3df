#pragma once

#include <juce_events/juce_events.h>

#include "BuildPaths.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

/** What the tests look at inside the processor. */
struct ProcessorTestAccess
{
    static const heftwerk::dsp::SignalChain& getSignalChain (const QorHeftwerkAudioProcessor& p) { return p.chain; }
    static heftwerk::dsp::SignalChain& getSignalChain (QorHeftwerkAudioProcessor& p) { return p.chain; }
    static heftwerk::dsp::ChainSettings readSettings (const QorHeftwerkAudioProcessor& p) { return p.readSettings(); }
    static const heftwerk::dsp::CoeffExchange& getCoeffExchange (const QorHeftwerkAudioProcessor& p) { return p.coeffExchange; }
    static bool isChangePending (const QorHeftwerkAudioProcessor& p) { return p.changePending.load(); }
    static bool isBuilderThreadRunning (const QorHeftwerkAudioProcessor& p) { return p.isBuilderThreadRunning(); }
};

namespace heftwerk::test
{
/** Delivers pending messages on the message thread for a while. */
inline void pumpMessages (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Delivers messages until `done` holds or `limitMs` passed; returns `done`. */
template <typename Condition>
bool pumpMessagesUntil (Condition done, int limitMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        pumpMessages (10);
    return done();
}

inline void setPlain (QorHeftwerkAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    jassert (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

/** A processor prepared for a layout, fed through fixed-size blocks. By default
    it builds coefficients in place and seeds the drift, so runs repeat exactly. */
struct Rig
{
    std::unique_ptr<QorHeftwerkAudioProcessor> processor = std::make_unique<QorHeftwerkAudioProcessor>();
    double sampleRate;
    int channels, blockSize;

    explicit Rig (double sr = 48000.0, int numChannels = 2, int block = 512, bool offline = true)
        : sampleRate (sr), channels (numChannels), blockSize (block)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);
        processor->setNonRealtime (offline);
        processor->setDriftSeed (1234);
    }

    QorHeftwerkAudioProcessor& operator*() { return *processor; }
    QorHeftwerkAudioProcessor* operator->() { return processor.get(); }

    void set (const juce::String& id, float plain) { setPlain (*processor, id, plain); }

    void set (std::initializer_list<std::pair<const char*, float>> values)
    {
        for (auto& [id, plain] : values)
            setPlain (*processor, id, plain);
    }

    void prepare()
    {
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    /** Processes the buffer in place in blocks of blockSize (or one block). */
    void process (juce::AudioBuffer<float>& buffer, int block = -1)
    {
        if (block < 0)
            block = blockSize;
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            const int n = std::min (block, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor->processBlock (view, midi);
        }
    }

    /** Runs silence (or a quiet sine) for a while so ramps and holds settle. */
    void settle (double seconds, float level = 0.0f, double freq = 1000.0);

    /** Sets every parameter a preset document holds (its PARAM elements' plain
        values), as the render tests play a preset; false when it is no XML. */
    bool applyPreset (const juce::XmlElement* preset)
    {
        if (preset == nullptr)
            return false;
        for (auto* param : preset->getChildWithTagNameIterator ("PARAM"))
            set (param->getStringAttribute ("id"), (float) param->getDoubleAttribute ("value"));
        return true;
    }
};

/** The factory preset files in the source tree, sorted by name: the set the
    render tests play. */
inline juce::Array<juce::File> factoryPresetFiles()
{
    auto files = juce::File (heftwerk::buildpaths::sourceDir).getChildFile ("resources/presets").findChildFiles (juce::File::findFiles, false, "*.qor");
    files.sort();
    return files;
}

inline juce::AudioBuffer<float> sine (double freq, float amplitude, double sr, int n, int channels = 2, int offset = 0)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * (i + offset) / sr));
    return b;
}

inline void Rig::settle (double seconds, float level, double freq)
{
    const int n = (int) (seconds * sampleRate);
    auto b = sine (freq, level, sampleRate, n, channels);
    process (b);
}

/** Every flavour at 70 %, +24 dB in and out, depth +14.4 dB, a 100 Hz low
    cut and the AGGRO limiter: the wet signal reaches thousands before the
    limiter. */
inline void driveHard (Rig& rig)
{
    rig.set ({ { "clipMode", 2.0f }, { "inputGain", 24.0f }, { "outputGain", 24.0f }, { "fetMix", 70.0f }, { "tubeMix", 70.0f }, { "tapeMix", 70.0f }, { "ureiMix", 70.0f }, { "sslMix", 70.0f }, { "neveMix", 70.0f }, { "depthGain", 14.4f }, { "lowCutFreq", 100.0f } });
}

/** Amplitude of one frequency in a stretch of a channel (Goertzel). */
inline double toneAmplitude (const juce::AudioBuffer<float>& b, int ch, double freq, double sr, int start, int length)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * freq / sr;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double x = b.getSample (ch, start + i);
        re += x * std::cos (w * (start + i));
        im -= x * std::sin (w * (start + i));
    }
    return 2.0 * std::sqrt (re * re + im * im) / length;
}

inline double rms (const juce::AudioBuffer<float>& b, int ch, int start, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += (double) b.getSample (ch, start + i) * b.getSample (ch, start + i);
    return std::sqrt (sum / length);
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** Gain in dB of the chain for a sine of one frequency, measured on the output. */
inline double measureGainDb (Rig& rig, double freq, float amplitude = 0.01f, double seconds = 0.5)
{
    const int n = (int) (seconds * rig.sampleRate);
    auto b = sine (freq, amplitude, rig.sampleRate, n, rig.channels);
    rig.process (b);
    const int window = (int) (rig.sampleRate * 0.2);
    // A whole number of cycles keeps the single-bin estimate clean.
    const int cycles = std::max (1, (int) std::floor (window * freq / rig.sampleRate));
    const int length = (int) std::round (cycles * rig.sampleRate / freq);
    return toDb (toneAmplitude (b, 0, freq, rig.sampleRate, n - length, length) / amplitude);
}
/** A host's audio thread: feeds stereo noise blocks of 256 frames through
    processBlock until stopped (or destroyed), with an optional pause
    between blocks. */
class NoiseAudioThread
{
public:
    NoiseAudioThread (QorHeftwerkAudioProcessor& p, juce::int64 seed, int pauseMs = 0)
        : thread ([this, &p, seed, pauseMs] {
              juce::AudioBuffer<float> b (2, 256);
              juce::MidiBuffer midi;
              juce::Random r (seed);
              while (! stopping.load())
              {
                  for (int ch = 0; ch < 2; ++ch)
                      for (int i = 0; i < 256; ++i)
                          b.setSample (ch, i, 0.3f * (2.0f * r.nextFloat() - 1.0f));
                  p.processBlock (b, midi);
                  ++blockCount;
                  if (pauseMs > 0)
                      std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
              } })
    {
    }

    ~NoiseAudioThread() { stop(); }

    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return blockCount.load(); }

private:
    std::atomic<bool> stopping { false };
    std::atomic<int> blockCount { 0 };
    std::thread thread;
};

} // namespace heftwerk::test
