// One frame of the Events tab over a large session (5,000 events in groups of ten, 50,000 layers)
// on the headless UI harness, against a frame of the same harness that draws as many rows as the
// tab shows, each as two plain lines of text. Goal: the tab's frame within 2x of the plain one, and
// an unchanged frame does not rebuild the list's layer figures (the "cacheRebuilds" counter stays 0).
// The same tab over a session of only the events it shows gives the cost of the tab's own drawing,
// which the size of the session should not add to. BM_EventsTabAgainstPlainText times the two frames
// alternately in one loop and prints their ratio beside the goal.
//
//   bench_events_tab

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "panels/events/events_tab.h"
#include "project/project_document.h"
#include "ui/ui_harness.h"
#include "ui/widgets/ui_layout.h"

namespace {

constexpr int kEvents = 5000;
constexpr int kSmallSessionEvents = 7;
constexpr int kLayersPerEvent = 10;
constexpr float kWidth = 1280;
constexpr float kHeight = 720;

void MakeSession(int events = kEvents) {
    InitProjectDocument(gDoc);
    InitAppState(gApp);
    gDoc.totalDuration = 3600;
    gDoc.fps = 25;
    gDoc.events.resize(events);
    for (int i = 0; i < events; ++i) {
        Event& event = gDoc.events[i];
        // Made in another order than their times; groups of ten keep together in time, a third
        // of the events in none.
        const int rank = (i * 7919) % events;
        event.time = static_cast<float>(rank) * 0.7f;
        event.shape = i % 4;
        if (rank % 3 != 0) {
            char group[16];
            std::snprintf(group, sizeof group, "Group %d", rank / 10);
            CopyFixedText(event.folder, group);
        }
    }
    gDoc.layers.resize(static_cast<std::size_t>(events) * kLayersPerEvent);
    for (std::size_t k = 0; k < gDoc.layers.size(); ++k) {
        gDoc.layers[k].eventIdx = static_cast<int>(k / kLayersPerEvent);
        gDoc.layers[k].weight = static_cast<float>(k % 17) / 16.0f;
    }
}

void InMainWindow(const std::function<void(const UILayout&)>& body) {
    const UILayout layout = ComputeUILayout(kWidth, kHeight, ImGui::GetFontSize(), false, false, 0);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
    ImGui::SetCursorPos(ImVec2(layout.videoW, layout.titleH));
    body(layout);
    ImGui::End();
}

void DrawTab() { InMainWindow([](const UILayout& layout) { DrawEventsTab(ImGui::GetWindowDrawList(), layout); }); }

int VisibleRows() { return static_cast<int>(LastEventListFrame().rows.size()); }

void BM_EventsTabFrame(benchmark::State& state) {
    MakeSession();
    qvtest::UiHarness ui(kWidth, kHeight, 17);
    ui.Frame(DrawTab);
    ui.Frame(DrawTab);
    const int rebuildsBefore = gApp.eventListCache.rebuilds;
    for (auto _ : state) ui.Frame(DrawTab);
    state.counters["rows"] = VisibleRows();
    state.counters["cacheRebuilds"] = gApp.eventListCache.rebuilds - rebuildsBefore;
}
BENCHMARK(BM_EventsTabFrame)->Unit(benchmark::kMicrosecond);

void BM_EventsTabFrameSmallSession(benchmark::State& state) {
    MakeSession(kSmallSessionEvents);
    qvtest::UiHarness ui(kWidth, kHeight, 17);
    ui.Frame(DrawTab);
    ui.Frame(DrawTab);
    for (auto _ : state) ui.Frame(DrawTab);
    state.counters["rows"] = VisibleRows();
}
BENCHMARK(BM_EventsTabFrameSmallSession)->Unit(benchmark::kMicrosecond);

// A frame of `rows` rows, each as two plain lines of text.
void DrawPlainRows(int rows) {
    InMainWindow([&](const UILayout& layout) {
        ImGui::BeginChild("##plain", ImVec2(layout.panelW, layout.topH));
        for (int r = 0; r < rows; ++r) {
            const Event& event = gDoc.events[r];
            ImGui::Text("%s", FixedTextView(event.folder).data());
            ImGui::Text("%.2f", event.time);
        }
        ImGui::EndChild();
    });
}

void BM_PlainTextRowsFrame(benchmark::State& state) {
    MakeSession();
    qvtest::UiHarness ui(kWidth, kHeight, 17);
    ui.Frame(DrawTab);
    const int rows = VisibleRows();
    for (auto _ : state) ui.Frame([rows] { DrawPlainRows(rows); });
    state.counters["rows"] = rows;
}
BENCHMARK(BM_PlainTextRowsFrame)->Unit(benchmark::kMicrosecond);

// The tab's frame and the plain one, one after the other in each iteration, so that both meet the
// same machine; the ratio of their sums is the figure the goal is about.
void BM_EventsTabAgainstPlainText(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    MakeSession();
    qvtest::UiHarness ui(kWidth, kHeight, 17);
    ui.Frame(DrawTab);
    ui.Frame(DrawTab);
    const int rows = VisibleRows();
    const auto plain = [rows] { DrawPlainRows(rows); };
    ui.Frame(plain);
    Clock::duration tabTime{}, plainTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ui.Frame(DrawTab);
        const Clock::time_point middle = Clock::now();
        ui.Frame(plain);
        plainTime += Clock::now() - middle;
        tabTime += middle - start;
    }
    const double n = static_cast<double>(state.iterations());
    const double tabUs = std::chrono::duration<double, std::micro>(tabTime).count() / n;
    const double plainUs = std::chrono::duration<double, std::micro>(plainTime).count() / n;
    state.counters["rows"] = rows;
    state.counters["tabUs"] = tabUs;
    state.counters["plainUs"] = plainUs;
    state.counters["ratio"] = tabUs / plainUs;
    std::printf("Events tab frame %.1f us, plain text of its %d rows %.1f us: %.2fx (goal <= 2x)\n", tabUs, rows,
                plainUs, tabUs / plainUs);
}
BENCHMARK(BM_EventsTabAgainstPlainText)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
