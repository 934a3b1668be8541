#pragma once
// What the writers of an export share when something goes wrong: the first failure reason of the
// run, the disk-space check before a writer run writes anything, and the wording of a failed write.
//
// The reason is one process-wide text: the export job clears it at its start and quotes it in its
// final status; the writers fill it. The Broadcast WAV writers also run on the busy-task worker
// (bounces, variations), so the text is kept under its own mutex.

#include <cstdint>
#include <functional>
#include <string>

// Keeps the first reason of a run: nothing happens when a reason is stored already or `reason` is
// empty; otherwise it is stored and "[Export] failure reason: %s" is printed.
void SetExportFailureReason(const std::string& reason);

// The stored reason; empty when none.
std::string ExportFailureReason();

// Forgets the stored reason (the export job's first step).
void ClearExportFailureReason();

// Answers in place of the volume when set: tests stand in for a nearly full disk with it. Empty in
// the program; set only while no export runs.
extern std::function<bool(const std::string& folder, uint64_t& bytes)> availableBytesProbe;

// The space available to this process on the volume of `folder` (statvfs: f_bavail x f_frsize, or
// the probe's answer); false when the query fails.
bool QueryAvailableBytes(const std::string& folder, uint64_t& bytes);

// The refusal of a writer run on a volume with `available` bytes: below 64 MiB "disk full (%.0f MB
// free) - %s refused before writing anything" with the megabytes and `what`; empty otherwise.
std::string DiskSpaceRefusal(uint64_t available, const char* what);

// True when the volume of `folder` has at least 64 MiB available or the query fails (the export
// goes on); otherwise records the refusal as the failure reason (first reason wins) and returns
// false. Callers pass "WAV export" or "AAF export".
bool CheckExportDiskSpace(const std::string& folder, const char* what);

// The reason for a file that could not be written: "disk full (%.0f MB free)" when the volume of
// the file's folder ("." without one) answers with less than 256 MiB available, else `fallback`.
std::string DescribeWriteFailure(const std::string& path, const char* fallback);

// The same rule on an answer already known: `queried` false or `available` of 256 MiB or more give
// `fallback`.
std::string WriteFailureText(bool queried, uint64_t available, const char* fallback);
