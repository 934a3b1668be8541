/*
 * Returns the column table kept for an equal candidate list, or builds, fills and keeps a new one.
 * Each table sits behind its own pointer, so earlier references survive when the vector grows.
 */
#include "library/generate/candidate_tables.h"

#include <algorithm>

const CandidateTable& CandidateTableFor(CandidateTables& tables, const CandidateList& list) {
    for (const std::unique_ptr<CandidateTable>& table : tables.kept) {
        if (table->files == list) return *table;
    }
    auto table = std::make_unique<CandidateTable>();
    table->files = list;
    table->stride = CandidateColumnStride(list.size());
    table->values.resize(static_cast<std::size_t>(kCandidateFields) * table->stride);
    FillCandidateColumns(list.data(), list.size(), table->values.data(), table->stride);
    tables.kept.push_back(std::move(table));
    return *tables.kept.back();
}
