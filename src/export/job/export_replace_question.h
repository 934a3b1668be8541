#pragma once
// The one question an export asks before it writes anything: may the files that its names would
// replace be replaced?
//
// Design note: the worker asks only when the job was started by someone who answers (`answerable`,
// set by the Export button's start before the worker exists); otherwise every taken name is kept and
// the new file gets a name beside it. While the question is asked its list and its answer are under
// `mutex`, and the worker waits on `answered` until the UI thread answers (Replace, Keep both or
// Cancel). The worker has written nothing while it waits.
//
// Whoever joins the worker is the thread that would answer, so it withdraws the question first
// (WithdrawExportReplaceQuestion, under `mutex`): a question already asked is answered Cancel (the
// user saw it and agreed to nothing: nothing is written), and one not yet asked finds no one to
// answer (every taken name kept). A program that quits, or a test that ends, while the question is
// shown therefore never waits for an answer that cannot come.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

enum class ExportReplaceChoice : int { None = 0, Replace = 1, KeepBoth = 2, Cancel = 3 };

struct ExportReplaceQuestion {
    std::atomic<bool> answerable{false};  // set before the worker starts
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::string> files;  // the files that would be replaced, while asked
    bool asked = false;
    ExportReplaceChoice choice = ExportReplaceChoice::None;
};

// The worker: asks about `files` and waits for the answer. KeepBoth at once when there is nothing
// to ask or no one to answer.
ExportReplaceChoice AskExportReplaceQuestion(ExportReplaceQuestion& question, const std::vector<std::string>& files);

// The UI thread: the files of the question being asked; false when none is.
bool PendingExportReplaceQuestion(ExportReplaceQuestion& question, std::vector<std::string>& files);

// The UI thread: answers the question being asked (nothing happens when none is).
void AnswerExportReplaceQuestion(ExportReplaceQuestion& question, ExportReplaceChoice choice);

// The thread about to join the worker: no one answers from now on; a question being asked is
// answered Cancel.
void WithdrawExportReplaceQuestion(ExportReplaceQuestion& question);
