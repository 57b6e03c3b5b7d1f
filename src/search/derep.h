#pragma once

#include <string>

// The whole --derep_fullseq command on one FASTA file.
void DerepFull(const std::string &FileName);
