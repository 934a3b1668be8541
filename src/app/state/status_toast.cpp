/*
 * Joins the damaged files' descriptions into one toast, with a count in front when there is more
 * than one.
 */
#include "app/state/status_toast.h"

void ShowDamagedFilesToast(StatusToast& toast, const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string text = problems.size() == 1 ? "Damaged file - " : std::to_string(problems.size()) + " damaged files - ";
    for (std::size_t i = 0; i < problems.size(); ++i) {
        if (i > 0) text += "; ";
        text += problems[i];
    }
    ShowStatusToast(toast, std::move(text), 10.0f, ToastTone::Refused);
}
