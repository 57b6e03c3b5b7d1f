#pragma once

// The .clstr cluster file: a ">Cluster N" line opens each cluster, then one line per
// member, "number<blank>length(nt|aa), >label... *" for the representative and
// "... >label... at [coords/][strand/]pct%" for the others. The reader turns it into
// S and H records of a PXFile; the writer (PXFile::ToClstrFile) goes the other way.

#include <cstdio>
#include <string>

class PXFile;

// Empties PF, then fills it with one record per member line (S for the
// representative, H for every other member, targeted at its own cluster's
// representative) and sorts it. A damaged line or cluster ends the run.
void ReadClstr(PXFile &PF, const std::string &FileName);

// One member line. A hit's identity is written without decimals, after its strand
// unless the strand is '.' (amino acids). The member number always has a blank after
// it, so a number of eight digits or more still leaves the length a field of its own.
void WriteClstrMember(FILE *f, unsigned MemberNr, unsigned Length, char Strand,
  const char *Label, bool Representative, float PctId);
