#pragma once
// Bouncing the selected events into one Clip event.
//
// Design note: the bounced file is a new file in the Bounces folder under a name no file has yet,
// so a bounce never replaces a sound; the events it replaces go back with one undo step, and the
// Clip keeps copies of them (bounceSource) so that the bounce can be traced.

#include <string>

// The bounce's file name from a suggested name: without the characters / | " * : < > ? and
// backslash, and without trailing blanks; "Bounce" when nothing is left.
std::string CleanBounceName(const std::string& suggested);

// Command (UI thread): renders the selected events to a stereo 24-bit Broadcast WAV with its print
// (bext, iXML with recipe and manifest, ledger record) in the Bounces folder and replaces them with
// one locked Clip event that plays it, selected alone, in one undo step. False, with nothing written
// and nothing changed, without a selection, before a build, while a busy task or an export runs,
// when nothing of the selection sounds, when the span passes one hour or when the file cannot be
// written (the last with the reason on the status toast).
bool BounceToClip();
