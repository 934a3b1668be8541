#pragma once
// The one footer message of the program: any code on the UI thread sets both fields to show it.

#include <string>
#include <utility>
#include <vector>

// What a toast reports, for its colour. ByWords leaves the colour to the words of the text (the
// footer's rule); a step that failed or was refused says so here, whatever its words, so that it is
// never shown in the colour of success, and a success that quotes a path is not recoloured by it.
enum class ToastTone { ByWords, Success, Refused, Failed };

struct StatusToast {
    std::string text;
    ToastTone tone = ToastTone::ByWords;
    float secondsLeft = 0;  // shown while above 0; the UI counts it down by the frame time
    // Frames that drew it. The countdown starts once it has been on screen for a frame: a toast
    // queued before a slow frame would otherwise expire before anyone saw it.
    int framesDrawn = 0;
};

// Shows text for the given seconds, replacing whatever the toast held.
inline void ShowStatusToast(StatusToast& toast, std::string text, float seconds,
                            ToastTone tone = ToastTone::ByWords) {
    toast.text = std::move(text);
    toast.tone = tone;
    toast.secondsLeft = seconds;
    toast.framesDrawn = 0;
}

// The frame's countdown: nothing until the toast has been drawn in two frames (the time before the
// second one went into drawing it, not showing it).
inline void CountDownStatusToast(StatusToast& toast, float deltaTime) {
    if (toast.secondsLeft > 0 && toast.framesDrawn >= 2) toast.secondsLeft -= deltaTime;
}

// Shows which of the user's stored files (library, recipe and chain files) were read damaged or
// left unread, one line per file as their readers describe them; nothing when there are none.
void ShowDamagedFilesToast(StatusToast& toast, const std::vector<std::string>& problems);
