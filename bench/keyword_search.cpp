// Keyword search over a generated library of 100,000 sounds: our candidate pool (every sound
// scored against the query's terms, the cache cleared before each query), through the library's
// keyword search index and over the texts on threads, against SQLite FTS5
// answering the same queries over the same rows (required terms joined by AND, optional ones by
// OR, excluded ones by NOT, a trailing star as a prefix query; bm25 with the same column weights).
// Each benchmark runs the queries in turn, one per iteration, and reports the p50 and p99 of the
// per-query time; the per-query table after the runs shows both side by side.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_random.h"
#include "library/records/keyword_split.h"
#include "library/records/library_records.h"
#include "library/words/candidate_pool.h"
#include "library/words/keyword_index.h"
#include "library/words/keyword_search.h"
#include "library/words/keyword_search_index.h"
#include "library/words/ucs_table.h"
#include "project/project_document.h"

namespace {

// One generated library feeds both engines: TheLibrary builds the rows, a flat candidate list and
// the search index, and TheFts loads the same rows into SQLite under their candidate positions.
// The benchmark functions split or translate the queries before timing, then record times and hit
// counts in gTimes under an engine and query key. main builds both data sets before any benchmark
// runs, prints the table from gTimes afterwards, and finally compares the scores of the index with
// those of the text scan.
constexpr int kSounds = 100000;

// The generator draws from these tables with literal bounds (8 vendors, 7 collections, 20
// adjectives, 7 microphone notes), so a table that grows or shrinks needs its bound changed too.
const char* const kVendors[] = {"Ironwood Audio", "Skylark Sound", "North Pier Foley", "Hollow Reed",
                                "Grey Harbour", "Kestrel Works", "Tinfoil Lab", "Amber Field"};
// Entry v belongs to kVendors[v] and names palette v, so the two arrays must keep the same order.
const char* const kVendorCodes[] = {"IWA", "SKS", "NPF", "HRD", "GHB", "KSW", "TFL", "AMF"};
const char* const kCollections[] = {"Vol 1", "Vol 2", "Essentials", "Designed", "Field Recordings",
                                    "Close Perspective", "Pro Pack"};
const char* const kAdjectives[] = {"heavy", "light", "distant", "close", "big", "small", "long",
                                   "short", "metallic", "wooden", "soft", "hard", "fast", "slow",
                                   "deep", "bright", "muffled", "dry", "wet", "layered"};
const char* const kMics[] = {"recorded close with a shotgun mic", "stereo pair at 3 m",
                             "contact mic", "MS pair, outdoor", "large room, distant perspective",
                             "studio, dry", "binaural head"};

// Splits a list with a bar at both ends: "|door|gate|" gives door and gate. The scan starts at 1
// to pass the leading bar, and text after the last bar is dropped. The results are views into the
// row's own text and are valid only as long as that text is.
std::vector<std::string_view> SynonymsOf(const UcsCategory& row) {
    std::vector<std::string_view> words;
    std::string_view s = row.synonyms;
    std::size_t start = 1;
    while (start < s.size()) {
        const std::size_t bar = s.find('|', start);
        if (bar == std::string_view::npos) break;
        // Two bars in a row would give an empty word, which is skipped.
        if (bar > start) words.push_back(s.substr(start, bar - start));
        start = bar + 1;
    }
    return words;
}

// Only a first letter from a to z is changed, so "door" becomes "Door" and an empty word stays
// empty.
std::string Title(std::string_view word) {
    std::string t(word);
    if (!t.empty() && t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
    return t;
}

// Categories drawn with a skew, as real libraries hold far more doors and impacts than yodels.
int SkewedCategory(BenchRandom& random) {
    // Cubing pushes draws towards 0: u = 0.5 gives 0.125, so half of the draws land in the first
    // eighth of the positions. The min keeps the index inside the table should the product round
    // up to the full count.
    const float u = random.Unit();
    return std::min(static_cast<int>(kUcsCategoryCount) - 1,
                    static_cast<int>(u * u * u * float(kUcsCategoryCount)));
}

// The candidates are pointers to rows inside palettes, so the rows must not be added to, removed
// or reallocated once the list is filled.
struct Library {
    std::vector<LibraryPalette> palettes;  // one palette per vendor
    CandidateList candidates;
    KeywordSearchIndex index;
    double indexBuildMs = 0.0;
};

const Library& TheLibrary() {
    // Returning the local library is fine for the candidate pointers: a moved vector hands over
    // its buffer, so the rows keep their addresses.
    static const Library library = [] {
        Library lib;
        lib.palettes.resize(8);
        for (int v = 0; v < 8; ++v) lib.palettes[std::size_t(v)].name = kVendorCodes[v];
        BenchRandom random{20261214u};
        std::vector<int> order(kUcsCategoryCount);
        for (int i = 0; i < int(kUcsCategoryCount); ++i) order[std::size_t(i)] = i;
        // A Fisher-Yates shuffle decides which categories get the favoured low positions; without
        // it the skew would always prefer the first rows of the table. The fixed seed makes the
        // order repeatable.
        for (int i = int(kUcsCategoryCount) - 1; i > 0; --i) std::swap(order[std::size_t(i)], order[std::size_t(random.Below(i + 1))]);
        for (int i = 0; i < kSounds; ++i) {
            const UcsCategory& cat = UcsCategoryTable[std::size_t(order[std::size_t(SkewedCategory(random))])];
            const std::vector<std::string_view> syn = SynonymsOf(cat);
            // A category without synonyms falls back to "sound", which also avoids a random draw
            // from an empty range.
            auto word = [&]() { return syn.empty() ? std::string_view("sound") : syn[std::size_t(random.Below(int(syn.size())))]; };
            const int vendor = random.Below(8);
            const std::string_view w1 = word(), w2 = word();
            const char* adjective = kAdjectives[random.Below(20)];
            LibraryFile file = InitLibraryFile();
            char number[8];
            std::snprintf(number, sizeof number, "%02d", random.Below(40) + 1);
            // The name joins the category id, three title-cased words, the vendor code and a
            // two-digit take, ending for example in "_Heavy Door Slam_IWA_07". The path below
            // repeats it, so a word in the name can match in both columns.
            file.name = std::string(cat.CatID) + "_" + Title(adjective) + " " + Title(w1) + " " + Title(w2) +
                        "_" + kVendorCodes[vendor] + "_" + number;
            file.path = std::string("/Volumes/SFX/") + kVendors[vendor] + " - " + kCollections[random.Below(7)] +
                        "/" + Title(cat.Category) + "/" + Title(cat.SubCategory) + "/" + file.name + ".wav";
            file.description = Title(adjective) + " " + std::string(w1) + " " + std::string(word()) + ", " +
                               kAdjectives[random.Below(20)] + " " + std::string(w2) + " tail; " +
                               kMics[random.Below(7)] + ".";
            file.tags = std::string(cat.CatShort) + " " + std::string(cat.Category) + " " + std::string(word()) +
                        " " + std::string(word());
            lib.palettes[std::size_t(vendor)].files.push_back(std::move(file));
        }
        // Pointers are collected only after the last row is in place, because a growing vector
        // moves its rows. The resulting order, palette by palette, fixes the position that both
        // the scores and the SQLite rowids refer to.
        for (const LibraryPalette& palette : lib.palettes) {
            for (const LibraryFile& row : palette.files) lib.candidates.push_back(&row);
        }
        const auto t0 = std::chrono::steady_clock::now();
        BuildKeywordSearchIndex(lib.index, lib.palettes);
        lib.indexBuildMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        return lib;
    }();
    return library;
}

// Queries as a sound designer types them: common and rare words, required and excluded terms,
// prefixes.
const std::vector<std::string>& Queries() {
    // The literal 50 in kIterations is the length of this list, so adding a query without raising
    // it leaves some queries with fewer than 20 runs.
    static const std::vector<std::string> queries = {
        "door slam", "+metal impact", "whoosh -swish", "glass* break", "footsteps gravel",
        "explosion -distant", "+wood +creak", "rain heavy", "engine car", "crowd cheer",
        "click*", "punch body", "fire crackle", "water splash", "wind howl", "thunder",
        "+gun shot -distant", "alarm beep", "laser", "monster growl", "paper rustle",
        "chain rattle", "bell ring*", "+dog bark", "motor -electric", "leaves", "+ice crack",
        "magic", "machine hum", "+door -metal close", "hit*", "swoosh whoosh swish", "body fall",
        "scrape* metal", "+water drip", "car pass* by", "birds", "heartbeat", "zipper",
        "+glass -break", "creak wood door", "boom* deep", "rock debris", "train", "keyboard typing",
        "sword", "steam hiss", "cloth", "helicopter", "tone*",
    };
    return queries;
}

// Turns split terms into an FTS5 expression: "glass* break" becomes ("glass"* OR "break"). The
// list needs at least one term that isn't excluded, since the parentheses would otherwise be
// empty.
std::string FtsQuery(const std::vector<KeywordTerm>& terms) {
    // The star is moved outside the quotes because FTS5 reads it as a prefix mark only there. The
    // quotes also keep a word such as "and" or "not" from being taken for an operator.
    auto token = [](const KeywordTerm& t) {
        std::string text = t.text;
        const bool prefix = !text.empty() && text.back() == '*';
        if (prefix) text.pop_back();
        return "\"" + text + "\"" + (prefix ? "*" : "");
    };
    std::string required, optional, excluded;
    for (const KeywordTerm& t : terms) {
        // Rule 1 collects required terms and rule 2 excluded ones; any other value counts as
        // optional. The joining word goes in only when the group already holds a term.
        std::string& into = t.rule == 1 ? required : t.rule == 2 ? excluded : optional;
        if (!into.empty()) into += t.rule == 1 ? " AND " : t.rule == 2 ? " NOT " : " OR ";
        into += token(t);
    }
    // Optional terms are left out as soon as a required one exists, since they don't decide which
    // rows match: "+gun shot -distant" becomes ("gun") NOT "distant". The bm25 score then takes no
    // account of "shot".
    std::string q = "(" + (required.empty() ? optional : required) + ")";
    if (!excluded.empty()) q += " NOT " + excluded;
    return q;
}

struct Fts {
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    Fts() {
        const Library& lib = TheLibrary();
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE VIRTUAL TABLE sounds USING fts5(name, path, description, tags)", nullptr,
                     nullptr, nullptr);
        // One transaction around all the inserts spares a commit for each of the 100,000 rows.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO sounds(rowid, name, path, description, tags) VALUES(?,?,?,?,?)",
                           -1, &insert, nullptr);
        for (std::size_t i = 0; i < lib.candidates.size(); ++i) {
            const LibraryFile& r = *lib.candidates[i];
            // The rowid is the candidate's position, so a row found here can be matched with the
            // score at the same place in our pool.
            sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
            // SQLITE_STATIC makes SQLite use the strings in place without copying, which holds
            // because the library is a static that is never modified.
            sqlite3_bind_text(insert, 2, r.name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, r.path.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, r.description.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, r.tags.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(insert);
            // A stepped statement must be reset before new values can be bound for the next row.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // This special insert adds no row; it merges the full-text index into one segment, so that
        // queries don't have to combine several.
        sqlite3_exec(db, "INSERT INTO sounds(sounds) VALUES('optimize')", nullptr, nullptr, nullptr);
        // The weights follow the column order: 3 for name, 2 for each of the others. SQLite's bm25
        // gives lower, more negative numbers to better matches, so these scores can't be compared
        // directly with ours.
        sqlite3_prepare_v2(db, "SELECT rowid, bm25(sounds, 3.0, 2.0, 2.0, 2.0) FROM sounds WHERE sounds MATCH ?",
                           -1, &query, nullptr);
    }
    ~Fts() {
        // The statement goes first, because sqlite3_close refuses to close a connection that still
        // has unfinalized statements.
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    // The matching rows with their scores, as our pool gives a score per row.
    std::size_t Run(const std::string& match, std::vector<std::pair<sqlite3_int64, double>>& out) {
        out.clear();
        // The text is copied by SQLite here, so the caller's string need not outlive the call.
        sqlite3_bind_text(query, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(query) == SQLITE_ROW) {
            out.emplace_back(sqlite3_column_int64(query, 0), sqlite3_column_double(query, 1));
        }
        sqlite3_reset(query);
        return out.size();
    }
};

// The constructor calls TheLibrary, so the library is finished first and destroyed last, and
// outlives the database filled from it.
Fts& TheFts() {
    static Fts fts;
    return fts;
}

struct QueryTimes {
    std::map<std::string, std::vector<double>> byEngine;  // "engine|query" -> ms
    std::map<std::string, std::size_t> hits;              // "engine|query" -> rows found
};
// Filled during the benchmarks and read by main once they are over. An engine that a filter leaves
// out has no entries.
QueryTimes gTimes;

// Takes a copy because it sorts. The rank is rounded to the nearest position: for 20 values, p =
// 0.99 gives 19.31 and picks index 19, the slowest run, while p = 0.5 gives 10 and picks the
// eleventh value. No values give 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size() - 1) + 0.5));
    return v[k];
}

void Report(benchmark::State& state, const std::vector<double>& ms) {
    state.counters["p50_ms"] = Percentile(ms, 0.50);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
}

// Both of our variants run through here; a null index selects the scan over the texts, and the
// engine name becomes the first half of the keys in gTimes.
void RunOurs(benchmark::State& state, bool indexed, int hardwareThreads, const char* engine) {
    const Library& lib = TheLibrary();
    std::vector<std::vector<KeywordTerm>> rules;
    for (const std::string& q : Queries()) rules.push_back(SplitKeywords(q.c_str()));
    ProjectDocumentFields document;
    CandidatePoolOptions threads;
    threads.index = indexed ? &lib.index : nullptr;
    threads.hardwareThreads = hardwareThreads;
    std::vector<double> all;
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t qi = k++ % rules.size();
        // The same document serves all iterations, so its cache must be marked invalid each time,
        // or the call might be answered from an earlier pool. This happens before the clock
        // starts.
        document.candidateCacheValid = false;
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<float>& scores = BuildCandidatePool(document, lib.candidates, rules[qi], threads);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(scores.data());
        // Only the pool call lies between the two clock readings. The benchmark library's own time
        // also covers the key and the hit count below, so the percentiles are the figures to
        // compare.
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        all.push_back(ms);
        const std::string key = std::string(engine) + "|" + Queries()[qi];
        gTimes.byEngine[key].push_back(ms);
        // A score above zero counts as a hit. The value is overwritten on each repeat of the
        // query.
        gTimes.hits[key] = static_cast<std::size_t>(
            std::count_if(scores.begin(), scores.end(), [](float s) { return s > 0.0f; }));
    }
    Report(state, all);
}

void BM_OursKeywordSearch(benchmark::State& state) { RunOurs(state, true, 0, "ours"); }
void BM_OursTextScanThreads(benchmark::State& state) { RunOurs(state, false, 0, "scan"); }

void BM_Fts5KeywordSearch(benchmark::State& state) {
    Fts& fts = TheFts();
    std::vector<std::string> matches;
    for (const std::string& q : Queries()) matches.push_back(FtsQuery(SplitKeywords(q.c_str())));
    // The buffer is shared by all queries and keeps its capacity when Run clears it, so after the
    // largest result it no longer has to grow.
    std::vector<std::pair<sqlite3_int64, double>> rows;
    std::vector<double> all;
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t qi = k++ % matches.size();
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t found = fts.Run(matches[qi], rows);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(rows.data());
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        all.push_back(ms);
        const std::string key = std::string("fts5|") + Queries()[qi];
        gTimes.byEngine[key].push_back(ms);
        gTimes.hits[key] = found;
    }
    Report(state, all);
}

// Each iteration is one query; enough iterations give every query at least 20 runs.
constexpr int kIterations = 50 * 20;
// A fixed 1,000 iterations over 50 queries gives each one 20 timings. All three benchmarks use the
// same number, so their percentiles rest on equally many samples.
BENCHMARK(BM_OursKeywordSearch)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_Fts5KeywordSearch)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_OursTextScanThreads)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Both data sets are built here so that their cost doesn't fall into whichever benchmark
    // happens to run first.
    TheLibrary();
    TheFts();
    std::printf("keyword search index of %d sounds built in %.1f ms (%zu words, %zu postings)\n", kSounds,
                TheLibrary().indexBuildMs, TheLibrary().index.words.size(), TheLibrary().index.postings.size());
    {
        // The whole rebuild the UI thread runs after a scan: autocomplete words and search index.
        static SoundLibrary library;
        // TheLibrary is const and the rebuild needs a library it can modify, so the palettes are
        // copied, before the clock starts.
        library.palettes = TheLibrary().palettes;
        const auto t0 = std::chrono::steady_clock::now();
        RebuildKeywordIndex(library);
        std::printf("RebuildKeywordIndex of %d sounds: %.1f ms (%zu suggestions)\n", kSounds,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
                    library.keywordIndex.size());
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-24s %9s %9s %9s %9s %9s %7s %7s\n", "query", "ours p50", "ours p99", "fts5 p50",
                "fts5 p99", "scan p50", "ours n", "fts5 n");
    for (const std::string& q : Queries()) {
        // operator[] adds an empty entry for a missing key, and references into a map survive
        // later insertions, so all three stay valid together.
        const auto& ours = gTimes.byEngine["ours|" + q];
        const auto& fts = gTimes.byEngine["fts5|" + q];
        const auto& scan = gTimes.byEngine["scan|" + q];
        // A query is listed only if both main engines ran. A missing scan doesn't drop the row;
        // its percentile prints as 0.
        if (ours.empty() || fts.empty()) continue;
        std::printf("%-24s %9.3f %9.3f %9.3f %9.3f %9.3f %7zu %7zu\n", q.c_str(), Percentile(ours, 0.5),
                    Percentile(ours, 0.99), Percentile(fts, 0.5), Percentile(fts, 0.99), Percentile(scan, 0.5),
                    gTimes.hits["ours|" + q], gTimes.hits["fts5|" + q]);
    }
    // The index must give the very scores of the text scan.
    int differing = 0;
    for (const std::string& q : Queries()) {
        const std::vector<KeywordTerm> rules = SplitKeywords(q.c_str());
        // Each side gets a fresh document, so neither call can reuse the pool cached by the other.
        ProjectDocumentFields a, b;
        CandidatePoolOptions indexed;
        indexed.index = &TheLibrary().index;
        // Vector comparison demands equal length and equal floats at every position, with no
        // tolerance, so even a rounding difference in one score counts the query as differing.
        if (BuildCandidatePool(a, TheLibrary().candidates, rules, indexed) !=
            BuildCandidatePool(b, TheLibrary().candidates, rules)) {
            ++differing;
        }
    }
    std::printf("index and text scan differ on %d of %zu queries\n", differing, Queries().size());
    benchmark::Shutdown();
    return 0;
}
