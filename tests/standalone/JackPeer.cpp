// A JACK client for the Standalone's tests: sends a sine into each input of
// a client (a different frequency per channel), takes its outputs back and
// checks that each output carries its own channel's tone, loud and clear.
//
//   heftwerk-jack-peer [--client NAME] [--seconds S]
//
// It connects send_left -> NAME:in_left, send_right -> NAME:in_right,
// NAME:out_left -> return_left and NAME:out_right -> return_right, lets the
// audio settle, records, disconnects and prints what it measured. Exit
// status 0 when both channels pass, 1 when one fails, 2 when it cannot run.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double settleSeconds = 0.5;

struct Channel
{
    const char* name;
    double frequency;
    jack_port_t* send = nullptr;
    jack_port_t* back = nullptr;
    double phase = 0.0;
    std::vector<float> recorded;
};

struct Peer
{
    Channel channels[2] { { "left", 441.0 }, { "right", 1250.0 } };
    double sampleRate = 48000.0;
    size_t settleFrames = 0, wanted = 0;
    std::atomic<size_t> framesSeen { 0 }, framesKept { 0 };
};

int process (jack_nframes_t n, void* arg)
{
    auto& peer = *static_cast<Peer*> (arg);
    const size_t seen = peer.framesSeen.load();
    size_t kept = peer.framesKept.load();
    for (auto& c : peer.channels)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (c.send, n));
        const auto* in = static_cast<const float*> (jack_port_get_buffer (c.back, n));
        const double step = 2.0 * pi * c.frequency / peer.sampleRate;
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            out[i] = (float) (0.25 * std::sin (c.phase));
            c.phase = std::fmod (c.phase + step, 2.0 * pi);
        }
        size_t k = kept;
        for (jack_nframes_t i = 0; i < n && k < peer.wanted; ++i)
            if (seen + i >= peer.settleFrames)
                c.recorded[k++] = in[i];
    }
    for (jack_nframes_t i = 0; i < n && kept < peer.wanted; ++i)
        if (seen + i >= peer.settleFrames)
            ++kept;
    peer.framesKept.store (kept);
    peer.framesSeen.store (seen + n);
    return 0;
}

/** The level of one frequency in a recording, in dB relative to full scale
    (a sine of amplitude 1 reads 0 dB): the Goertzel recursion over the
    whole recording, under a Hann window (whose gain of 1/2 is taken out). */
double toneDb (const std::vector<float>& x, double frequency, double sampleRate)
{
    const double w = 2.0 * pi * frequency / sampleRate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (n - 1));
        const double s0 = window * x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    const double amplitude = 2.0 * std::sqrt (std::max (power, 0.0)) / ((double) n * 0.5);
    return 20.0 * std::log10 (std::max (amplitude, 1e-12));
}

double rmsDb (const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += (double) v * v;
    return 10.0 * std::log10 (std::max (sum / (double) x.size(), 1e-24));
}
} // namespace

int main (int argc, char** argv)
{
    std::string target = "Heftwerk";
    double seconds = 2.0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--client" && i + 1 < argc)
            target = argv[++i];
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::stod (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: heftwerk-jack-peer [--client NAME] [--seconds S]\n");
            return 2;
        }
    }

    jack_status_t status {};
    jack_client_t* client = jack_client_open ("heftwerk-test-peer", JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::fprintf (stderr, "jack-peer: no JACK server answers (status 0x%x)\n", (unsigned) status);
        return 2;
    }

    Peer peer;
    peer.sampleRate = jack_get_sample_rate (client);
    peer.settleFrames = (size_t) (settleSeconds * peer.sampleRate);
    peer.wanted = (size_t) (seconds * peer.sampleRate);
    for (auto& c : peer.channels)
    {
        c.recorded.assign (peer.wanted, 0.0f);
        c.send = jack_port_register (client, ("send_" + std::string (c.name)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        c.back = jack_port_register (client, ("return_" + std::string (c.name)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (c.send == nullptr || c.back == nullptr)
        {
            std::fprintf (stderr, "jack-peer: cannot register ports\n");
            jack_client_close (client);
            return 2;
        }
    }
    jack_set_process_callback (client, process, &peer);
    if (jack_activate (client) != 0)
    {
        std::fprintf (stderr, "jack-peer: cannot activate\n");
        jack_client_close (client);
        return 2;
    }

    int result = 0;
    for (auto& c : peer.channels)
    {
        const std::string in = target + ":in_" + c.name, out = target + ":out_" + c.name;
        if (jack_connect (client, jack_port_name (c.send), in.c_str()) != 0
            || jack_connect (client, out.c_str(), jack_port_name (c.back)) != 0)
        {
            std::fprintf (stderr, "jack-peer: cannot connect to %s and %s\n", in.c_str(), out.c_str());
            result = 2;
        }
    }

    // The dummy backend runs at the pace of the clock; give it four times
    // the recording and the settling time before giving up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (4.0 * (seconds + settleSeconds) + 5.0);
    while (result == 0 && peer.framesKept.load() < peer.wanted)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            std::fprintf (stderr, "jack-peer: recorded %zu of %zu frames before the deadline\n", peer.framesKept.load(), peer.wanted);
            result = 2;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    jack_deactivate (client);
    jack_client_close (client);
    if (result != 0)
        return result;

    // Each output carries its own channel's tone, well above silence, and
    // the other channel's tone far below it (left stays left).
    for (const auto& c : peer.channels)
    {
        const auto& other = &c == &peer.channels[0] ? peer.channels[1] : peer.channels[0];
        const double level = rmsDb (c.recorded);
        const double own = toneDb (c.recorded, c.frequency, peer.sampleRate);
        const double foreign = toneDb (c.recorded, other.frequency, peer.sampleRate);
        const bool pass = level > -40.0 && own > -40.0 && own - foreign > 30.0 && own > level - 6.0;
        std::printf ("jack-peer: out_%s: rms %.1f dBFS, %.0f Hz (sent) at %.1f dB, %.0f Hz (the other channel's) at %.1f dB: %s\n",
                     c.name, level, c.frequency, own, other.frequency, foreign, pass ? "ok" : "FAILED");
        if (! pass)
            result = 1;
    }
    return result;
}
