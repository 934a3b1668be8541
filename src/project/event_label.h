#pragma once
// The short label the timeline and the lists show for an event.

struct Event;
struct ProjectDocument;

// Up to three of the event's keywords (those starting with "+" or "-" skipped), each with its
// first letter upper-cased; else the name of its user shape or shape. The text lives in one of
// four rotating buffers of the calling thread: it stays valid until the fourth following call.
const char* FormatEventLabel(const ProjectDocument& document, const Event& event);
