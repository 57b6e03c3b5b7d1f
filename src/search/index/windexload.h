#pragma once

// Word lists of a whole set at once: two passes over the set's sequences (count, then
// make each list once with room for its new entries, then fill them) instead of
// growing each list seed by seed. The lists end as adding the seeds one after another
// would leave them: the same entries in the same (increasing) order; only their spare
// capacity differs.

class SeqDB;
class Windex;
struct RevCompEnds;

// Appends seeds First .. Last - 1 to the word lists of the direct index Wx: seed i is
// sequence i*SeqStride of DB (a set holding each sequence and its reverse complement
// one after the other gives its forward sequences with stride 2), added under every
// distinct word of that sequence taken every Step letters (0 means 1), as AddSeedWords
// would add it. Ends, when given (a whole set, First 0, step 1), gets the end
// corrections of the reverse strands (AddRevCompEntriesFromLists) from the same words.
void AddSeedsTwoPass(Windex &Wx, const SeqDB &DB, unsigned First, unsigned Last,
  unsigned Step, unsigned SeqStride = 1, RevCompEnds *Ends = nullptr);
