#pragma once
// Silence protection: layers that ring on from their event into a gap between events are cut at the
// gap, or muted when almost nothing of them would remain.

struct ProjectDocumentFields;

// Events span [time - syncOffset, + duration]. Overlapping spans are merged; a space of more than
// 0.01 s between merged spans is a gap. Each unmuted layer of a valid event that is sounding when a
// gap starts, no earlier than 0.01 s before its own event ends, is cut there (fades kept within 45 %
// of the new length) or, when less than 0.05 s would remain, muted. Only the first such gap counts.
// Takes no lock.
void ComputeEventGaps(ProjectDocumentFields& document);
