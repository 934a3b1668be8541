#pragma once
// The one footer message of the program: any code on the UI thread sets both fields to show it.

#include <string>
#include <utility>
#include <vector>

struct StatusToast {
    std::string text;
    float secondsLeft = 0;  // shown while above 0; the UI counts it down by the frame time
};

// Shows text for the given seconds, replacing whatever the toast held.
inline void ShowStatusToast(StatusToast& toast, std::string text, float seconds) {
    toast.text = std::move(text);
    toast.secondsLeft = seconds;
}

// Shows which of the user's stored files (library, recipe and chain files) were read damaged or
// left unread, one line per file as their readers describe them; nothing when there are none.
void ShowDamagedFilesToast(StatusToast& toast, const std::vector<std::string>& problems);
