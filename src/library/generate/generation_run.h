#pragma once
// The working state of one layer generation (BuildEventLayers) and of the event it is building,
// shared by every construction. It lives for one call and is never seen by another thread.
//
// Design note: randomness. Every random choice of a run, in every construction, draws from
// `random` in program order, so the same starting state gives the same layers. A construction
// therefore never draws from any other state (the Fill pick keeps its own seed) and never skips a
// draw that its rules make.

#include <cstdint>
#include <vector>

#include "foundation/chunk_spread.h"
#include "library/generate/candidate_tables.h"
#include "library/records/keyword_split.h"
#include "library/records/used_source.h"
#include "library/words/keyword_search.h"
#include "project/event.h"

struct KeywordSearchIndex;
struct ProjectDocument;

struct GenerationRun {
    ProjectDocument* document = nullptr;
    const KeywordSearchIndex* searchIndex = nullptr;  // current for the palettes, or null
    uint32_t random = 0;
    std::vector<CandidateList> busCandidates{};  // per live bus: its palettes' rows
    CandidateList allCandidates{};               // every row of every palette in the project
    std::vector<UsedSource> usedSources{};       // every source placed or kept in this run
    ChunkSpread spread{};                        // lends threads to the rankings; empty: none
    CandidateTables* tables = nullptr;           // the pools' columns, kept for the run or longer
};

// One event being built.
struct EventBuild {
    int index = -1;
    Event* event = nullptr;
    float start = 0.0f;                  // EventBlockStart of the event
    std::vector<KeywordTerm> terms{};
    int bus = 0;
    int layerCap = 8;
    int layerBudget = 3;
    float peak = 0.0f;                   // largest intensity x intensityScale, at least 0
    const CandidateList* pool = nullptr; // never null once prepared
    const CandidateTable* poolTable = nullptr;  // the pool's columns, from the run's tables
    CandidateList filteredPool{};        // the pool's storage when the event filters palettes
    float bandUse[5] = {};               // grows with every source the event books
    int pinnedCount = 0;
    std::vector<UsedSource> usedInEvent{};  // sources of this event's construction
    float hardnessSum = 0.0f;
    int chosenCount = 0;

    EventBuild() = default;
    EventBuild(const EventBuild&) = delete;  // pool may point into filteredPool
    EventBuild& operator=(const EventBuild&) = delete;
};
