#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>

#include "processor/Parameters.h"
#include "dsp/CoeffBundle.h"
#include "dsp/SignalChain.h"
#include "presets/PresetLibrary.h"

namespace heftwerk
{
inline constexpr const char* pluginName = "Heftwerk";
inline constexpr const char* manufacturerName = "Qorvix";
inline constexpr const char* pluginVersionString = "1.3.40";
inline constexpr int pluginVersionCode = 0x10328;
}

class QorHeftwerkAudioProcessor : public juce::AudioProcessor,
                                  public juce::ChangeBroadcaster,
                                  public juce::AudioProcessorValueTreeState::Listener,
                                  public juce::AsyncUpdater
{
public:
    class CoeffBuilderThread;

    QorHeftwerkAudioProcessor();
    ~QorHeftwerkAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return heftwerk::pluginName; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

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

    //==============================================================================
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    /** Asks for one change message on the message thread; lock-free and
        allocation-free, so any thread may call it. */
    void requestChangeNotification() noexcept;

    //==============================================================================
    // A/B slots
    enum class Slot { A = 0, B = 1 };
    static constexpr int numTracked = 19;
    using Baseline = std::array<float, numTracked>;

    bool getIsStateA() const noexcept { return isStateA.load(); }
    Slot liveSlot() const noexcept { return isStateA.load() ? Slot::A : Slot::B; }
    juce::String getSlotPath (Slot s) const;
    uint32_t getDirtyMask (Slot s) const noexcept { return dirtyMask[(size_t) s].load(); }
    bool isBaselineValid (Slot s) const noexcept { return baselineValid[(size_t) s].load(); }
    Baseline getBaseline (Slot s) const noexcept;

    void switchToSlot (Slot s);
    bool copySlot (Slot from, Slot to);
    bool resetSlotToDefaults (Slot s);
    bool readSlot (Slot s, juce::MemoryBlock& out);
    bool writeSlot (Slot s, const juce::MemoryBlock& blob);
    void setSlotMeta (Slot s, const juce::String& path, bool dirty, bool baselineIsValid, const juce::Array<float>& values);
    void presetApplied (const juce::String& path);

    void suppressDirtyTracking (int milliseconds) noexcept;
    bool isDirtyTrackingSuppressed() const noexcept;
    void clearDirtyTrackingSuppression() noexcept { suppressUntil.store (0); }

    /** "Copy state" and "Paste state" through the process-wide state clipboard. */
    bool copyStateToClipboard (Slot s);
    bool pasteStateFromClipboard (Slot s);

    /** The preset the host state falls back to (Factory/Default when present). */
    juce::String defaultPresetPath() const;

    heftwerk::PresetLibrary* getPresetLibrary() noexcept { return presetLibrary.get(); }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    const std::vector<juce::String>& getStateParameterIds() const noexcept { return stateParameterIds; }
    int getStateParameterIndex (const juce::String& id) const;

    uint32_t getStateGeneration() const noexcept { return stateGeneration.load(); }
    float getOutputPeakDb (int channel) const noexcept { return outputPeakDb[(size_t) juce::jlimit (0, 1, channel)].load(); }
    uint32_t getMeterGeneration() const noexcept { return meterGeneration.load(); }

    bool getUiShortcutsEnabled() const noexcept { return uiShortcutsEnabled.load(); }
    void setUiShortcutsEnabled (bool enabled) noexcept { uiShortcutsEnabled.store (enabled); }

    /** True while a change message has been asked for and not yet delivered. */
    bool isChangePending() const noexcept { return changePending.load(); }

    /** True while the coefficient builder thread is running. */
    bool isBuilderThreadRunning() const;

    std::atomic<float>* rawParameter (const juce::String& id) const;

    /** The hidden V3 output stage (not saved with the state). */
    void setV3Enabled (bool enabled);
    void setV3Amount (float amount) noexcept { v3Amount.store (juce::jlimit (0.0f, 5.0f, amount)); }
    bool isV3Enabled() const noexcept { return v3Enabled.load(); }

    /** Auto-gain diagnostics for the editor. */
    juce::String autoGainDebugText() const { return chain.autoGain().debugText(); }

    /** Off-line rendering designs coefficients in place, so that renders are
        repeatable; hosts switch it on for off-line bounces. */
    void setNonRealtime (bool isNonRealtime) noexcept override;

    /** Seeds the tape drift generator (repeatable renders and tests). */
    void setDriftSeed (juce::int64 seed) noexcept { chain.saturation().setDriftSeed (seed); }

    int getMaxChunkSize() const noexcept { return maxChunkSize; }
    const heftwerk::dsp::SignalChain& getSignalChain() const noexcept { return chain; }
    const heftwerk::dsp::CoeffExchange& getCoeffExchange() const noexcept { return coeffExchange; }

private:
    // ---- A/B slot state ----
    void setSlotPath (Slot s, const juce::String& path);
    void captureBaseline (Slot s);
    void ensurePathAndBaseline (Slot s);
    void recomputeDirtyMask (Slot s);
    float currentQuantised (int index);
    bool applyBlob (const juce::MemoryBlock& blob);
    void captureLiveIntoSlot();

    juce::SpinLock slotLock;
    std::array<juce::MemoryBlock, 2> slotBlob;
    std::atomic<bool> isStateA { true };
    std::array<std::shared_ptr<const juce::String>, 2> slotPath;
    std::array<std::array<std::atomic<float>, numTracked>, 2> baseline {};
    std::array<std::atomic<bool>, 2> baselineValid {};
    std::array<std::atomic<uint32_t>, 2> dirtyMask {};
    std::atomic<uint32_t> suppressUntil { 0 };
    bool firstPrepareDone = false;

    std::vector<juce::String> stateParameterIds;
    std::unordered_map<juce::String, int> parameterIndexById;

    std::atomic<bool> changePending { false };
    std::atomic<uint32_t> stateGeneration { 0 };

    // ---- audio state ----
    heftwerk::dsp::ChainParameters readParameters() const noexcept;

    int maxChunkSize = 0;
    std::atomic<bool> v3Enabled { false };
    std::atomic<float> v3Amount { 1.0f };

    std::array<std::atomic<float>, 2> outputPeakDb;
    std::atomic<uint32_t> meterGeneration { 0 };

    std::array<std::atomic<float>*, 20> raw {};

    std::atomic<bool> uiShortcutsEnabled { true };
    std::unique_ptr<heftwerk::PresetLibrary> presetLibrary;

    // ---- coefficient builder and the signal chain ----
    heftwerk::dsp::CoeffExchange coeffExchange;
    heftwerk::dsp::SignalChain chain { coeffExchange };
    std::unique_ptr<CoeffBuilderThread> builderThread;

    friend class CoeffBuilderThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorHeftwerkAudioProcessor)
};
