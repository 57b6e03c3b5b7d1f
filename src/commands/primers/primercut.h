#pragma once

class SeqDB;

// The one-primer form of --primercut: a read of --readlength letters from the primer's
// best hit. Primers must hold exactly one record.
void PrimerCut1(const SeqDB &Primers);
