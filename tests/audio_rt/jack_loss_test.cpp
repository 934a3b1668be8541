// Plays on a private JACK server of its own, stops that server under the running stream, and
// checks that the program survives, the loss poll finds the stopped stream and the silent output
// takes over with the loss message. Skipped when jackd is not installed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/device/audio_device.h"
#include "stream_probe.h"
#include "support/required_services.h"

extern char** environ;

// The JACK client library keeps a few port records when its server dies under it: the connection
// records it makes for its ports and the ports themselves. Only those functions are named, so a
// leak of ours on the JACK thread still shows; scripts/test lists the suppressed leaks at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:jack_client_handle_port_connection\n"
           "leak:jack_port_new\n";
}

namespace {

// A jackd on its dummy driver under a name of its own, so stopping it leaves the shared test
// server alone. Clients of this process reach it through JACK_DEFAULT_SERVER.
class PrivateJackServer {
public:
    ~PrivateJackServer() {
        Stop();
        unsetenv("JACK_DEFAULT_SERVER");
    }

    bool Start() {
        name_ = "qv_loss_" + std::to_string(getpid());
        std::vector<std::string> args = {"jackd", "-n", name_, "--no-realtime", "-d", "dummy", "-r", "48000",
                                         "-p", "512"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int failed = posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid_ = -1;
            return false;
        }
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!MakeRtAudioBackend("jack")->DeviceIds().empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    std::string name_;
    pid_t pid_ = -1;
};

TEST(JackLoss, StoppedServerMovesPlaybackToTheSilentOutput) {
    // A named JACK1 server keeps its metadata beside the default server's: without that one
    // running, the named server fails as soon as clients come and go.
    if (MakeRtAudioBackend("jack")->DeviceIds().empty()) {
        QV_NEEDS_SERVICE("no default JACK server answers; scripts/test starts one "
                         "(jackd --no-realtime -d dummy -r 48000 -p 512)");
    }
    PrivateJackServer server;
    if (!server.Start()) QV_NEEDS_SERVICE("jackd is not installed or its dummy driver did not start");

    StreamProbe probe;
    auto device = std::make_unique<AudioDevice>();
    std::atomic<bool> playing{true};
    OpenAudioDeviceOn(*device, WithSilentOutput(MakeRtAudioBackend("jack")), probe.Stereo(), &playing, 48000,
                      probe.Interleaved());
    ASSERT_TRUE(device->streamOpen);
    ASSERT_NE(device->deviceId, kSilentOutputDeviceId) << device->statusMessage;
    ASSERT_TRUE(probe.WaitForCalls(5, std::chrono::seconds(5)));

    server.Stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (device->backend->IsStreamRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    HandleDeviceLost(*device);
    EXPECT_EQ(device->statusMessage, "Audio device lost - could not reopen");
    EXPECT_TRUE(device->streamOpen);
    EXPECT_EQ(device->deviceId, kSilentOutputDeviceId);
    EXPECT_TRUE(playing.load());  // the transport keeps its state

    const int before = probe.calls.load();
    EXPECT_TRUE(probe.WaitForCalls(before + 5, std::chrono::seconds(5)));
    CloseAudioDevice(*device);
}

}  // namespace
