/*
 * Passes one question and its answer between the worker and the UI thread. The worker posts the
 * file list and sleeps; the UI thread polls for it, then answers or withdraws it, which wakes the
 * worker. `asked` together with a choice of None means that the question is still open.
 */
#include "export/job/export_replace_question.h"

ExportReplaceChoice AskExportReplaceQuestion(ExportReplaceQuestion& question, const std::vector<std::string>& files) {
    if (files.empty()) return ExportReplaceChoice::KeepBoth;
    // Read under the lock, so that a withdrawal either comes first or finds the question asked.
    std::unique_lock<std::mutex> lock(question.mutex);
    if (!question.answerable.load()) return ExportReplaceChoice::KeepBoth;
    question.files = files;
    question.choice = ExportReplaceChoice::None;
    question.asked = true;
    // Waiting releases the mutex, which lets the other thread answer; the predicate sends the
    // worker back to sleep after a spurious wakeup.
    question.answered.wait(lock, [&] { return question.choice != ExportReplaceChoice::None; });
    const ExportReplaceChoice choice = question.choice;
    question.asked = false;
    question.files.clear();
    return choice;
}

bool PendingExportReplaceQuestion(ExportReplaceQuestion& question, std::vector<std::string>& files) {
    std::lock_guard<std::mutex> lock(question.mutex);
    // Between the answer and the worker's waking `asked` is still true, so the choice is checked
    // too, or an answered question would be shown again.
    if (!question.asked || question.choice != ExportReplaceChoice::None) return false;
    files = question.files;
    return true;
}

void AnswerExportReplaceQuestion(ExportReplaceQuestion& question, ExportReplaceChoice choice) {
    {
        std::lock_guard<std::mutex> lock(question.mutex);
        if (!question.asked || choice == ExportReplaceChoice::None) return;
        question.choice = choice;
    }
    question.answered.notify_all();
}

void WithdrawExportReplaceQuestion(ExportReplaceQuestion& question) {
    {
        std::lock_guard<std::mutex> lock(question.mutex);
        question.answerable.store(false);
        // An answer already given stands, even if the worker has not picked it up yet.
        if (!question.asked || question.choice != ExportReplaceChoice::None) return;
        question.choice = ExportReplaceChoice::Cancel;
    }
    question.answered.notify_all();
}
