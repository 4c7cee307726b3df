#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace heftwerk
{
/** How the Standalone's JACK client appears in the JACK graph. */
struct JackClientSettings
{
    /** The client name asked for; JACK adds a number when another client
        already holds it. */
    juce::String clientName { "Heftwerk" };

    /** One port per channel, named for the channel ("in_left", "out_right"):
        the processor's main input and output channels, in order. */
    juce::StringArray inputPortNames, outputPortNames;

    /** Connect the inputs to the system's capture ports and the outputs to
        its playback ports when the device opens; otherwise the client joins
        unconnected and the user wires it (a patchbay, jack_connect). */
    bool connectToSystemPorts = false;
};

/** The port names for a bus layout: the prefix and each channel's name in
    lower case ("in_left", "in_right"; "in_mono" for a mono bus, "in_3" for a
    discrete channel). */
juce::StringArray jackPortNamesFor (const juce::AudioChannelSet& layout, const juce::String& prefix);

/** A device type "JACK" with one device, "JACK server", while a JACK server
    answers. libjack is loaded when the type first scans (nothing is linked,
    so the program runs where JACK is not installed), and no server is ever
    started: without one the type lists no device, and the device manager
    picks another type. */
class JackDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "JACK";
    static constexpr const char* deviceName = "JACK server";

    explicit JackDeviceType (JackClientSettings settings);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** Called by a device whose server went away: scans again (finding no
        server, the device manager falls back to another type). */
    void serverWentAway();

private:
    JackClientSettings settings;
    bool serverAnswers = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JackDeviceType)
};
} // namespace heftwerk
