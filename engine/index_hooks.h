#pragma once
// Where the index side takes over from the table engine: the production index at the end of
// an open, moves and seeks in the controlling tag's order, and index upkeep when a changed
// record is written back. Without an open index file the engine works in record-number order
// and needs none of this but the open and close steps.
//
// Each hook acts on one work area; the engine's work-area steps (GoToRecord, EnsureRecordRead,
// StepOverDeleted, field values, error raising) are reached through the TableEngine passed in.
// A hook that raises a run-time error raises it itself; an answer of "stop" unwinds as
// everywhere (QuitUnwind), so hooks leave their index locks consistent on the way.

#include "values/value.h"

namespace quorvel::engine {

class TableEngine;
struct WorkArea;

// Step 14 of the open, after the record-order move to the first visible record: clears the
// has-tags mark, opens the production index when automatic opening is on and the ".cdx" file
// exists, sets the mark when it is open, chooses the controlling order by the automatic order
// and moves to the first visible record in that order. False when the open has to fail.
bool OpenProductionIndex(TableEngine& engine, WorkArea& area);

// True when a tag of an open index file controls the order of the work area.
bool HasControllingTag(const WorkArea& area);

// GoFirst with a controlling tag (the pending change is already written back): the tag's first
// key, GoToRecord on its record, the step over deleted records, all under the shared index
// lock. False when a step failed.
bool GoFirstInTag(TableEngine& engine, WorkArea& area);

// StepInOrder(+1) with a controlling tag (the pending change is already written back): finds
// the tag's place again, steps one key and goes to its record, or to the end position.
bool StepForwardInTag(TableEngine& engine, WorkArea& area);

// SeekKey with a controlling tag and soft seek off (the pending change is already written
// back): searches the value's first match, visits the record and steps over deleted ones, sets
// the found flag, or ends at the end position. Returns the found flag.
bool SeekInTag(TableEngine& engine, WorkArea& area, const Value& value);

// The first accepted assignment of a change: every tag's hot key and hot membership, taken
// from the record buffer before the new value is stored.
void TakeHotKeys(TableEngine& engine, WorkArea& area);

// Write-back step 6 is worked out before the record is written, so that whatever can fail,
// bar a write, fails while the record and every index file are as they were.
// First every tag's new key and membership from the record buffer, and what each tag's upkeep
// will do: an evaluation error ended with "Quit" unwinds before anything is written.
void DecideIndexUpdates(TableEngine& engine, WorkArea& area);
// Then the deletes and inserts decided, in memory, under the write lock of each index file
// whose tags change, and each such file's release prepared (cdx::IndexFile::PrepareRelease):
// a page that cannot be read, damage, memory running out or a failed write of that step end
// the process with the record not yet written and the index files as they were.
void PrepareIndexUpdates(TableEngine& engine, WorkArea& area);
// After the record was written: the rest of each prepared release, the lock given up.
void CompleteIndexUpdates(WorkArea& area);
// The record could not be written: each prepared file put back as the file held it and its
// lock given up, every change of it in memory forgotten. `recordTorn`: the record's old bytes
// could not be put back either; the index files are left to read as damaged.
void AbandonIndexUpdates(WorkArea& area, bool recordTorn);

// Close step 4.3: flushes every index file written since its last commit, clearing the mark.
void CommitIndexes(TableEngine& engine, WorkArea& area);

// Closes the work area's index files in the order they were opened; writes nothing. Called
// when a table is closed and when a failed open releases its work area.
void CloseIndexes(WorkArea& area) noexcept;

}  // namespace quorvel::engine
