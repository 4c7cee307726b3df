#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

#include "dsp/CoeffBundle.h"
#include "dsp/SignalChain.h"
#include "presets/PresetLibrary.h"
#include "processor/CoeffBuilder.h"
#include "processor/HostState.h"
#include "processor/OutputMeters.h"
#include "processor/Parameters.h"
#include "processor/QualitySwitch.h"
#include "processor/Version.h"

/** The processor the host creates: the parameters, the signal chain, the
    preset library and the host state, and the three jobs around the chain
    it wires together: the coefficient builder (heftwerk::CoeffBuilder), the
    output meters (heftwerk::OutputMeters) and the quality switch
    (heftwerk::QualitySwitch). */
class QorHeftwerkAudioProcessor : public juce::AudioProcessor,
                                  public juce::ChangeBroadcaster,
                                  public juce::AsyncUpdater
{
public:
    using Slot = heftwerk::HostState::Slot;

    QorHeftwerkAudioProcessor();
    ~QorHeftwerkAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return heftwerk::pluginName; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** The host's own bypass: the same cross-fade into the dry signal, delayed
        by the reported latency, as the bypass parameter. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    /** The plug-in window, made by the factory the editor layer installs
        (heftwerk::installEditor, source/editor); programs without the
        editor (the renderer, the analyser) have none. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    using EditorFactory = juce::AudioProcessorEditor* (*) (QorHeftwerkAudioProcessor&);
    static void setEditorFactory (EditorFactory) noexcept;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Off-line rendering designs coefficients in place, so that renders are
        repeatable; hosts switch it on for off-line bounces. */
    void setNonRealtime (bool isNonRealtime) noexcept override;

    //==============================================================================
    /** Asks for one change message on the message thread. Posting it locks
        the message queue, so the processing thread never calls it (its
        parameter changes are picked up by the host state's timer). */
    void requestChangeNotification() noexcept;

    /** setLatencySamples, and a change message so that the window shows the
        new latency (the host learns of it from setLatencySamples itself). */
    void reportLatency (int samples);
    void handleAsyncUpdate() override;

    juce::AudioProcessorValueTreeState parameters;

    heftwerk::HostState& hostState() noexcept { return *state; }
    heftwerk::PresetLibrary* getPresetLibrary() noexcept { return presetLibrary.get(); }

    /** The live value of a parameter (nullptr for an unknown ID). */
    std::atomic<float>* rawParameter (const juce::String& id) const;

    /** Output levels in dB lie in [meterFloorDb, meterCeilingDb] (see OutputMeters). */
    static constexpr float meterFloorDb = heftwerk::OutputMeters::floorDb;
    static constexpr float meterCeilingDb = heftwerk::OutputMeters::ceilingDb;
    static float meterLevelDb (float linearPeak) noexcept { return heftwerk::OutputMeters::levelDb (linearPeak); }

    /** The last chunk's output peak per channel in dB. */
    float getOutputPeakDb (int channel) const noexcept { return meters.lastPeakDb (channel); }

    /** What the output meter reads: the loudest output of a channel since the
        previous take, in dB; the take starts the next measurement (the floor
        until audio raises it). The audio thread raises it with every chunk, so
        nothing between two polls is missed however short the blocks are. */
    float takeOutputPeakDb (int channel) noexcept { return meters.takeHeldPeakDb (channel); }

    /** A counter that moves with every processed block, after its peaks. */
    uint32_t getMeterGeneration() const noexcept { return meters.generation(); }

    /** The hidden V3 output stage (not saved with the state). */
    void setV3Enabled (bool enabled);
    void setV3Amount (float amount) noexcept { v3Amount.store (juce::jlimit (0.0f, 5.0f, amount)); }
    bool isV3Enabled() const noexcept { return v3Enabled.load(); }
    float getV3Amount() const noexcept { return v3Amount.load(); }

    /** Auto-gain diagnostics for the editor. */
    juce::String autoGainDebugText() const { return chain.autoGain().debugText(); }

    /** The benchmark's view of each step of a chunk (nullptr for none). */
    void setChunkProbe (heftwerk::dsp::ChunkProbe* probe) noexcept { chain.setChunkProbe (probe); }

    /** Seeds the tape drift generator (repeatable renders and tests). */
    void setDriftSeed (juce::int64 seed) noexcept { chain.setDriftSeed (seed); }

    //==============================================================================
    /** The factor the chain runs at above the host rate: 1 plays at the host
        rate; at 2, 4 (the quality setting) and 8 (the off-line print) the
        chain resamples its input up by half-band filters, runs its stages up
        to V3 with their linear filters designed for the host rate (one state
        per phase), resamples down and runs the output's stages at the host
        rate (see SignalChain). The quality setting takes effect in
        prepareToPlay, or while playing through a short mute (see
        QualitySwitch); the latency is reported to the host. */
    int getActiveOversampling() const noexcept { return activeFactor.load(); }

    /** The factor the quality setting asks for (or the off-line one). */
    int getRequestedOversampling() const noexcept;

    /** Off-line rendering (before prepareToPlay): runs the chain at `factor`
        times the rate whatever the quality setting says (1, 2, 4 or 8; 0
        follows the setting again). */
    void setOfflineOversampling (int factor) noexcept { offlineFactor = factor; }

    /** The latency of the resampler pair at a factor, in samples at the host
        rate (0 at 1x). */
    static int latencyForFactor (int factor);

    /** True while a change of the quality setting is being carried out. */
    bool isQualitySwitchPending() const noexcept;

    int getMaxChunkSize() const noexcept { return maxChunkSize; }

    /** The rate and channel count of the last prepareToPlay (0 before the
        first), readable from any thread. */
    double getPreparedRate() const noexcept { return publishedRate.load(); }
    int getPreparedChannels() const noexcept { return publishedChannels.load(); }

    //==============================================================================
    /** The input level, for a view that shows it (the level curve's marker).
        While at least one watcher is registered, each block raises a held
        peak of its input: the largest magnitude of the channels in use
        before any processing, the scale of the curve's input sine. With no
        watcher the processing thread spends one relaxed load per block on it.
        Both calls are lock-free and may come from any thread. */
    void watchInputLevel (bool watch) noexcept { inputWatchers.fetch_add (watch ? 1 : -1); }
    /** The largest input magnitude since the previous take (linear; 0 when
        nothing came or nobody watches); the take starts the next one. */
    float takeInputPeak() noexcept { return heldInputPeak.exchange (0.0f); }

private:
    friend class heftwerk::QualitySwitch;
    bool isBuilderThreadRunning() const { return builder != nullptr && builder->isRunning(); }

    /** Prepares the chain and the resampler for a factor (under
        configureLock, processing stopped or suspended) and returns the
        latency it brings. The caller tells the host with the lock released:
        a host may answer a change of latency by preparing again on a thread
        of its own and waiting for it. */
    int configureForFactor (int factor, bool whilePlaying);

    /** The work of processBlock and processBlockBypassed (audio thread). */
    void processAudio (juce::AudioBuffer<float>& buffer, bool hostBypassed);

    /** Raises the held input peak by a block's input (processing thread). */
    void noteInputPeak (const juce::AudioBuffer<float>& buffer, int nc, int n) noexcept;

    /** The chain's settings from the parameters' live values. */
    heftwerk::dsp::ChainSettings readSettings() const noexcept;

    std::array<std::atomic<float>*, heftwerk::numParameters> raw {};
    std::unique_ptr<heftwerk::PresetLibrary> presetLibrary;
    std::unique_ptr<heftwerk::HostState> state;
    bool firstPrepareDone = false;
    std::atomic<bool> changePending { false };

    int maxChunkSize = 0;
    std::atomic<bool> v3Enabled { false };
    std::atomic<float> v3Amount { 1.0f };
    heftwerk::OutputMeters meters; // its chunk count is also the quality switch's sign that audio runs
    std::atomic<int> inputWatchers { 0 };
    std::atomic<float> heldInputPeak { 0.0f };
    std::atomic<double> publishedRate { 0.0 };
    std::atomic<int> publishedChannels { 0 };

    // The quality setting: the factor in use and the fade around a change.
    std::atomic<float>* hqRaw = nullptr;
    std::atomic<int> activeFactor { 1 };
    int offlineFactor = 0;
    double preparedRate = 0.0;
    int preparedChannels = 0;
    std::unique_ptr<heftwerk::QualitySwitch> qualitySwitch;
    juce::CriticalSection configureLock; // prepareToPlay and QualitySwitch, never the processing thread

    heftwerk::dsp::CoeffExchange coeffExchange;
    heftwerk::dsp::SignalChain chain { coeffExchange };
    std::unique_ptr<heftwerk::CoeffBuilder> builder;

    friend struct ProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorHeftwerkAudioProcessor)
};
