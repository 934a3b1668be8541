#pragma once
// The columns of the candidate lists a build ranks (candidate_score_lanes.h), made once per list and
// kept across its rankings, so that a ranking reads a few dense columns instead of every record;
// and the lists of the pools themselves, which every event of a build would otherwise collect anew.
// A kept table is only right while the records do not change: it lives for one generation run or
// one build, during which the palettes never change.

#include <cstddef>
#include <memory>
#include <vector>

#include "library/generate/candidate_score_lanes.h"
#include "library/words/keyword_search.h"

struct CandidateTable {
    CandidateList files{};        // the list the columns were made from
    std::vector<float> values{};  // kCandidateFields x stride
    std::size_t stride = 0;
};

inline CandidateColumns ColumnsOf(const CandidateTable& table) { return {table.values.data(), table.stride}; }

struct CandidateTables {
    std::vector<std::unique_ptr<CandidateTable>> kept{};  // held apart, so a table stays where it is
    // The lists of a run's pools, as CollectPaletteFiles gives them for each of poolBuses buses and
    // for every bus, once poolsKept.
    bool poolsKept = false;
    int poolBuses = 0;
    std::vector<CandidateList> busPools{};
    CandidateList allPools{};
};

// The table of `list` (the same files in the same order), made on first use and kept.
const CandidateTable& CandidateTableFor(CandidateTables& tables, const CandidateList& list);
