// Start-up of the real program on a display of its own (Xvfb, software GL): the time from the start
// to the window's first frame on screen and to its first frame of the UI (text drawn), with a fresh
// home folder each time, as a new user meets it. Goal: the first frame within 1 s of the window
// mapping.
//
//   bench_first_frame [--benchmark_repetitions=N]
//
// Needs Xvfb (scripts/setup --tests installs it). Looks at the window as a person would, with the
// program tests' X helpers: finds it, then takes its pixels every few milliseconds.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/x_window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGoalSeconds = 1.0;
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr auto kGiveUp = std::chrono::seconds(120);

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// An X server of the benchmark's own; it picks a free display number and writes it to a pipe.
struct OwnDisplay {
    pid_t pid = -1;
    std::string name;

    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-br"},
                    environment, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        name = ":" + number;
        return true;
    }
    ~OwnDisplay() { Stop(pid); }
};

// What the window shows: nothing yet (black), a frame (any colour), or the UI (text drawn, so some
// pixel is bright).
enum class Shown { Nothing, Frame, Interface };

Shown LookAt(const qvtest::Screenshot& shot) {
    Shown shown = Shown::Nothing;
    for (int y = 0; y < shot.height; y += 2) {
        for (int x = 0; x < shot.width; x += 2) {
            const uint8_t* p = shot.At(x, y);
            if (p[0] | p[1] | p[2]) shown = Shown::Frame;
            if (p[0] > 150 && p[1] > 150 && p[2] > 150) return Shown::Interface;
        }
    }
    return shown;
}

void BM_StartToFirstFrame(benchmark::State& state) {
    OwnDisplay x;
    if (!x.Start()) {
        state.SkipWithError("Xvfb could not be started (scripts/setup --tests installs it)");
        return;
    }
    setenv("DISPLAY", x.name.c_str(), 1);
    qvtest::XSession session;
    if (!session.Open()) {
        state.SkipWithError("cannot open the benchmark's display");
        return;
    }
    double mapSum = 0, frameSum = 0, interfaceSum = 0;
    int runs = 0;
    for (auto _ : state) {
        const fs::path home = fs::temp_directory_path() / ("qv_bench_home_" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0) continue;
            environment.push_back(entry);
        }
        environment.push_back("DISPLAY=" + x.name);
        environment.push_back("HOME=" + home.string());
        environment.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

        const Clock::time_point start = Clock::now();
        const pid_t program = Spawn({QV_PROGRAM_PATH}, environment, &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (program <= 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        Clock::time_point mapped{}, frame{}, interface{};
        const unsigned long window = session.WaitForWindowOf(program, kGiveUp);
        if (window) mapped = Clock::now();
        qvtest::Screenshot shot;
        while (window && Clock::now() - start < kGiveUp && interface == Clock::time_point{}) {
            if (waitpid(program, nullptr, WNOHANG) == program) break;
            const Shown shown = session.Capture(window, shot) ? LookAt(shot) : Shown::Nothing;
            const Clock::time_point now = Clock::now();
            if (shown != Shown::Nothing && frame == Clock::time_point{}) frame = now;
            if (shown == Shown::Interface) interface = now;
            std::this_thread::sleep_for(kPoll);
        }
        Stop(program);
        fs::remove_all(home);
        if (interface == Clock::time_point{}) {
            state.SkipWithError("the program showed no interface within the limit");
            break;
        }
        const auto seconds = [&](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };
        state.SetIterationTime(seconds(frame));
        mapSum += seconds(mapped);
        frameSum += seconds(frame);
        interfaceSum += seconds(interface);
        ++runs;
    }
    if (runs == 0) return;
    state.counters["window_mapped_s"] = mapSum / runs;
    state.counters["first_frame_s"] = frameSum / runs;
    state.counters["first_interactive_frame_s"] = interfaceSum / runs;
    state.counters["mapped_to_first_frame_s"] = (frameSum - mapSum) / runs;
    state.counters["goal_mapped_to_first_frame_s"] = kGoalSeconds;
}

BENCHMARK(BM_StartToFirstFrame)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
