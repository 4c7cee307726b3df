// The Standalone's application: the framework's plug-in window and player,
// with a command line, JACK as a device type beside ALSA, and a clean quit
// (the state saved) on SIGTERM and SIGINT. Compiled into the Standalone
// target, which builds the framework's wrapper with
// JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP so that this class is the one it runs.
#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "JackAudio.h"
#include "StandaloneOptions.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace heftwerk
{
namespace
{
    std::atomic<bool> quitSignalled { false };
    static_assert (std::atomic<bool>::is_always_lock_free);

    void onQuitSignal (int) { quitSignalled.store (true); }

    void installQuitSignals()
    {
        struct sigaction action
        {
        };
        action.sa_handler = onQuitSignal;
        sigemptyset (&action.sa_mask);
        sigaction (SIGTERM, &action, nullptr);
        sigaction (SIGINT, &action, nullptr);
    }

    /** A device name no type lists: the player's first set-up, before the
        JACK type is there, opens nothing. */
    constexpr const char* noDeviceYet = "\x01 no device before JACK is added";
} // namespace

class StandaloneApp final : public juce::JUCEApplication,
                            private juce::Timer
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto options = StandaloneOptions::parse (getCommandLineParameterArray());
        if (options.error.isNotEmpty() || options.showHelp || options.showVersion)
        {
            if (options.error.isNotEmpty())
                std::cerr << "heftwerk: " << options.error << std::endl;
            else if (options.showHelp)
                std::cout << StandaloneOptions::helpText();
            else
                std::cout << "heftwerk " << JucePlugin_VersionString << std::endl;
            setApplicationReturnValue (options.error.isNotEmpty() ? 2 : 0);
            quit();
            return;
        }

        // Before any device opens: a session manager may ask the program to
        // quit as soon as its JACK ports appear, and that quit must save.
        installQuitSignals();
        startTimer (100);

        juce::PropertiesFile::Options storage;
        storage.applicationName = JucePlugin_Name;
        storage.filenameSuffix = ".settings";
        storage.folderName = "~/.config";
        appProperties.setStorageParameters (storage);

        auto holder = createPluginHolder (options.autoConnect);
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // No display: the effect still plays, without its window.
            pluginHolder = std::move (holder);
        }
        else
        {
            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                                         juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                                         std::move (holder));
            mainWindow->setVisible (true);
        }
    }

    void shutdown() override
    {
        stopTimer();
        pluginHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    /** The player with the devices of the framework and JACK. The player
        sets its devices up as it is made, before a type can be added, so it
        is handed a device no type has, and the saved set-up (kept aside
        meanwhile) is restored once JACK is there: the remembered device,
        else JACK when a server answers, else the framework's default. */
    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder (bool autoConnect)
    {
        auto* settings = appProperties.getUserSettings();
        const auto savedSetup = settings->getXmlValue ("audioSetup");
        settings->removeValue ("audioSetup");

        juce::AudioDeviceManager::AudioDeviceSetup nothingYet;
        nothingYet.inputDeviceName = nothingYet.outputDeviceName = noDeviceYet;
        auto holder = std::make_unique<juce::StandalonePluginHolder> (settings, false, juce::String(), &nothingYet);

        auto& processor = *holder->processor;
        JackClientSettings client;
        client.clientName = JucePlugin_Name;
        if (auto* bus = processor.getBus (true, 0))
            client.inputPortNames = jackPortNamesFor (bus->getCurrentLayout(), "in_");
        if (auto* bus = processor.getBus (false, 0))
            client.outputPortNames = jackPortNamesFor (bus->getCurrentLayout(), "out_");
        client.connectToSystemPorts = autoConnect;

        auto jack = std::make_unique<JackDeviceType> (client);
        jack->scanForDevices();
        const bool jackServerAnswers = ! jack->getDeviceNames (false).isEmpty();

        auto& devices = holder->deviceManager;
        devices.addAudioDeviceType (std::move (jack));
        const int numIns = holder->getNumInputChannels(), numOuts = holder->getNumOutputChannels();
        if (savedSetup != nullptr)
        {
            devices.initialise (numIns, numOuts, savedSetup.get(), true);
            settings->setValue ("audioSetup", savedSetup.get());
        }
        else if (jackServerAnswers)
        {
            devices.setCurrentAudioDeviceType (JackDeviceType::typeName, true);
        }
        else
        {
            devices.initialise (numIns, numOuts, nullptr, true);
        }
        return holder;
    }

    void timerCallback() override
    {
        if (quitSignalled.exchange (false))
            systemRequestedQuit();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};
} // namespace heftwerk

JUCE_CREATE_APPLICATION_DEFINE (heftwerk::StandaloneApp)
