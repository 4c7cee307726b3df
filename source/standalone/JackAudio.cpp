#include "JackAudio.h"

#include <jack/jack.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace heftwerk
{
namespace
{
    // Every libjack function the device calls, resolved from the library
    // loaded at run time; declared by JACK's own header, so the types are
    // the library's.
#define HEFTWERK_JACK_FUNCTIONS(X) \
    X (jack_client_open) \
    X (jack_client_close) \
    X (jack_activate) X (jack_deactivate) \
        X (jack_get_buffer_size) X (jack_get_sample_rate) X (jack_port_register) \
            X (jack_port_get_buffer) X (jack_port_name) X (jack_port_get_latency_range) \
                X (jack_set_process_callback) X (jack_set_xrun_callback) X (jack_on_info_shutdown) \
                    X (jack_get_ports) X (jack_connect) X (jack_free) X (jack_set_error_function) \
                        X (jack_set_info_function)

    struct JackLibrary
    {
#define HEFTWERK_JACK_MEMBER(name) decltype (&::name) name = nullptr;
        HEFTWERK_JACK_FUNCTIONS (HEFTWERK_JACK_MEMBER)
#undef HEFTWERK_JACK_MEMBER

        /** libjack, loaded once; null where it is not installed or lacks a
            function. */
        static const JackLibrary* get()
        {
            static const JackLibrary* const library = load();
            return library;
        }

    private:
        static const JackLibrary* load()
        {
            void* handle = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                return nullptr;
            auto* lib = new JackLibrary(); // kept for the life of the process, like the library
            bool complete = true;
#define HEFTWERK_JACK_RESOLVE(name) \
    lib->name = reinterpret_cast<decltype (&::name)> (dlsym (handle, #name)); \
    complete = complete && lib->name != nullptr;
            HEFTWERK_JACK_FUNCTIONS (HEFTWERK_JACK_RESOLVE)
#undef HEFTWERK_JACK_RESOLVE
            if (! complete)
            {
                delete lib;
                dlclose (handle);
                return nullptr;
            }
            lib->jack_set_error_function (printError);
            lib->jack_set_info_function ([] (const char*) {});
            return lib;
        }

        // libjack reports through these; while the type probes for a
        // server, the expected "cannot connect" messages are kept back.
        static void printError (const char* message)
        {
            if (! probing.load())
                std::fprintf (stderr, "heftwerk: JACK: %s\n", message);
        }

    public:
        static inline std::atomic<bool> probing { false };

        /** Set once a server has ended under one of our clients. That client
            stays open for the rest of the run (closing it crashes the
            library), and while it does, a new client (even one that only
            probes for a server) makes the library end the dead client's
            threads under it, which takes the program down. So from then on
            the type opens no client: the Standalone plays on another device
            until it is started again. */
        static inline std::atomic<bool> serverLost { false };
    };

    /** Opens a client of the given name, never starting a server. */
    jack_client_t* openClient (const JackLibrary& lib, const juce::String& name)
    {
        jack_status_t status {};
        return lib.jack_client_open (name.toRawUTF8(), JackNoStartServer, &status);
    }

    /** The names of the ports with these flags (physical capture or
        playback ports), in the server's order. */
    juce::StringArray portsWithFlags (const JackLibrary& lib, jack_client_t* client, unsigned long flags)
    {
        juce::StringArray names;
        if (const char** ports = lib.jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
        {
            for (int i = 0; ports[i] != nullptr; ++i)
                names.add (juce::CharPointer_UTF8 (ports[i]));
            lib.jack_free (ports);
        }
        return names;
    }

    /** Every port of the client is active when the device manager asks for
        it and exists: the channels a setup enabled, cut to the ports. */
    juce::BigInteger activeChannels (const juce::BigInteger& requested, int numPorts)
    {
        juce::BigInteger active = requested;
        active.setRange (numPorts, juce::jmax (0, active.getHighestBit() + 1 - numPorts), false);
        return active;
    }
} // namespace

juce::StringArray jackPortNamesFor (const juce::AudioChannelSet& layout, const juce::String& prefix)
{
    juce::StringArray names;
    for (int i = 0; i < layout.size(); ++i)
    {
        const auto type = layout.getTypeOfChannel (i);
        juce::String channel;
        if (layout == juce::AudioChannelSet::mono())
            channel = "mono";
        else if (type >= juce::AudioChannelSet::discreteChannel0)
            channel = juce::String (i + 1);
        else
            channel = juce::AudioChannelSet::getChannelTypeName (type).toLowerCase().replaceCharacter (' ', '_');
        names.add (prefix + channel);
    }
    return names;
}

//==============================================================================
/** The Standalone as one JACK client: a port per channel, registered when
    the device is created; the audio passes between the ports' buffers and
    the callback in JACK's process thread, which never waits for a lock. */
class JackDevice final : public juce::AudioIODevice
{
public:
    JackDevice (const JackLibrary& library, jack_client_t* jackClient, const JackClientSettings& clientSettings,
                std::function<void()> onServerGone)
        : juce::AudioIODevice (JackDeviceType::deviceName, JackDeviceType::typeName),
          lib (library),
          client (jackClient),
          settings (clientSettings),
          serverGone (std::move (onServerGone))
    {
        for (const auto& portName : settings.inputPortNames)
            if (auto* port = lib.jack_port_register (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0))
                inputPorts.push_back (port);
        for (const auto& portName : settings.outputPortNames)
            if (auto* port = lib.jack_port_register (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0))
                outputPorts.push_back (port);
        inputBuffers.resize (inputPorts.size());
        outputBuffers.resize (outputPorts.size());

        lib.jack_set_process_callback (client, processCallback, this);
        lib.jack_set_xrun_callback (client, xrunCallback, this);
        lib.jack_on_info_shutdown (client, shutdownCallback, this);
    }

    ~JackDevice() override
    {
        close();
        // A client whose server has shut down is left as it is: libjack
        // (jackd2's) crashes closing it.
        if (! gone.load())
            lib.jack_client_close (client);
    }

    /** All ports were registered (JACK refuses a name it cannot hold). */
    bool hasAllPorts() const
    {
        return (int) inputPorts.size() == settings.inputPortNames.size()
            && (int) outputPorts.size() == settings.outputPortNames.size();
    }

    juce::StringArray getOutputChannelNames() override { return settings.outputPortNames; }
    juce::StringArray getInputChannelNames() override { return settings.inputPortNames; }
    juce::Array<double> getAvailableSampleRates() override { return { getCurrentSampleRate() }; }
    juce::Array<int> getAvailableBufferSizes() override { return { getCurrentBufferSizeSamples() }; }
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int) override
    {
        close();
        if (gone.load())
            return lastError = "The JACK server has shut down";

        activeInputs = activeChannels (inputChannels, (int) inputPorts.size());
        activeOutputs = activeChannels (outputChannels, (int) outputPorts.size());
        xruns.store (0);
        if (lib.jack_activate (client) != 0)
            return lastError = "The JACK server refused to activate the client";
        deviceOpen = true;
        lastError.clear();

        if (settings.connectToSystemPorts)
            connectToSystemPorts();
        return {};
    }

    void close() override
    {
        stop();
        if (deviceOpen && ! gone.load())
            lib.jack_deactivate (client);
        deviceOpen = false;
    }

    bool isOpen() override { return deviceOpen; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! deviceOpen || newCallback == callback)
            return;
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        juce::AudioIODeviceCallback* previous = nullptr;
        {
            const juce::SpinLock::ScopedLockType lock (callbackLock);
            previous = std::exchange (callback, newCallback);
        }
        if (previous != nullptr)
            previous->audioDeviceStopped();
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* previous = nullptr;
        {
            const juce::SpinLock::ScopedLockType lock (callbackLock);
            previous = std::exchange (callback, nullptr);
        }
        if (previous != nullptr)
            previous->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return gone.load() ? 0 : (int) lib.jack_get_buffer_size (client); }
    double getCurrentSampleRate() override { return gone.load() ? 0.0 : (double) lib.jack_get_sample_rate (client); }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return latency (outputPorts, JackPlaybackLatency); }
    int getInputLatencyInSamples() override { return latency (inputPorts, JackCaptureLatency); }
    int getXRunCount() const noexcept override { return xruns.load(); }

private:
    void connectToSystemPorts()
    {
        // Capture ports are the system's outputs into the graph, playback
        // ports its inputs.
        const auto capture = portsWithFlags (lib, client, JackPortIsPhysical | JackPortIsOutput);
        const auto playback = portsWithFlags (lib, client, JackPortIsPhysical | JackPortIsInput);
        for (size_t i = 0; i < inputPorts.size() && (int) i < capture.size(); ++i)
            if (activeInputs[(int) i])
                lib.jack_connect (client, capture[(int) i].toRawUTF8(), lib.jack_port_name (inputPorts[i]));
        for (size_t i = 0; i < outputPorts.size() && (int) i < playback.size(); ++i)
            if (activeOutputs[(int) i])
                lib.jack_connect (client, lib.jack_port_name (outputPorts[i]), playback[(int) i].toRawUTF8());
    }

    int latency (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const
    {
        if (gone.load())
            return 0;
        jack_nframes_t most = 0;
        for (auto* port : ports)
        {
            jack_latency_range_t range {};
            lib.jack_port_get_latency_range (port, mode, &range);
            most = juce::jmax (most, range.max);
        }
        return (int) most;
    }

    /** JACK's process thread: the active ports' buffers in channel order
        to the callback, or silence while the callback changes. */
    void process (jack_nframes_t numFrames) noexcept
    {
        int numIns = 0, numOuts = 0;
        for (size_t i = 0; i < inputPorts.size(); ++i)
            if (activeInputs[(int) i])
                inputBuffers[(size_t) numIns++] = static_cast<const float*> (lib.jack_port_get_buffer (inputPorts[i], numFrames));
        for (size_t i = 0; i < outputPorts.size(); ++i)
            if (activeOutputs[(int) i])
                outputBuffers[(size_t) numOuts++] = static_cast<float*> (lib.jack_port_get_buffer (outputPorts[i], numFrames));

        const juce::SpinLock::ScopedTryLockType lock (callbackLock);
        if (lock.isLocked() && callback != nullptr)
        {
            callback->audioDeviceIOCallbackWithContext (inputBuffers.data(), numIns, outputBuffers.data(), numOuts,
                                                        (int) numFrames, {});
            return;
        }
        for (int i = 0; i < numOuts; ++i)
            std::memset (outputBuffers[(size_t) i], 0, sizeof (float) * numFrames);
    }

    static int processCallback (jack_nframes_t numFrames, void* device)
    {
        static_cast<JackDevice*> (device)->process (numFrames);
        return 0;
    }

    static int xrunCallback (void* device)
    {
        ++static_cast<JackDevice*> (device)->xruns;
        return 0;
    }

    static void shutdownCallback (jack_status_t, const char*, void* device)
    {
        auto* self = static_cast<JackDevice*> (device);
        JackLibrary::serverLost.store (true);
        self->gone.store (true);
        if (self->serverGone)
            self->serverGone();
    }

    const JackLibrary& lib;
    jack_client_t* const client;
    const JackClientSettings settings;
    const std::function<void()> serverGone;

    std::vector<jack_port_t*> inputPorts, outputPorts;
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;
    juce::BigInteger activeInputs, activeOutputs;

    juce::SpinLock callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool deviceOpen = false;
    std::atomic<bool> gone { false };
    std::atomic<int> xruns { 0 };
    juce::String lastError;
};

//==============================================================================
JackDeviceType::JackDeviceType (JackClientSettings clientSettings)
    : juce::AudioIODeviceType (typeName),
      settings (std::move (clientSettings))
{
}

void JackDeviceType::scanForDevices()
{
    serverAnswers = false;
    if (JackLibrary::serverLost.load())
        return;
    if (const auto* lib = JackLibrary::get())
    {
        JackLibrary::probing.store (true);
        if (auto* probe = openClient (*lib, settings.clientName + "-probe"))
        {
            serverAnswers = true;
            lib->jack_client_close (probe);
        }
        JackLibrary::probing.store (false);
    }
}

juce::StringArray JackDeviceType::getDeviceNames (bool) const
{
    if (serverAnswers)
        return { deviceName };
    return {};
}

int JackDeviceType::getDefaultDeviceIndex (bool) const { return serverAnswers ? 0 : -1; }

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return dynamic_cast<JackDevice*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    const auto* lib = JackLibrary::get();
    if (lib == nullptr || JackLibrary::serverLost.load() || (outputDeviceName != deviceName && inputDeviceName != deviceName))
        return nullptr;
    auto* client = openClient (*lib, settings.clientName);
    if (client == nullptr)
        return nullptr;

    // The server's end comes on one of JACK's threads; the type rescans on
    // the message thread, if it is still there.
    auto device = std::make_unique<JackDevice> (*lib, client, settings, [type = juce::WeakReference<JackDeviceType> (this)] {
        juce::MessageManager::callAsync ([type] {
            if (auto* stillThere = type.get())
                stillThere->serverWentAway();
        });
    });
    if (! device->hasAllPorts())
        return nullptr;
    return device.release();
}

void JackDeviceType::serverWentAway()
{
    scanForDevices();
    callDeviceChangeListeners();
}
} // namespace heftwerk
