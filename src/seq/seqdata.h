#pragma once

// A plain view of one sequence: pointers into a SeqDB, a reader buffer or the view's
// own copy. The view never owns what Label and Seq point at unless they point into
// its own buffers.

#include <climits>

#include "seq/alpha.h"

struct ORF;

struct SeqData
{
	byte *SeqBuffer = nullptr;
	char *LabelBuffer = nullptr;
	unsigned SeqBufferBytes = 0;
	unsigned LabelBufferBytes = 0;

	const char *Label = nullptr;
	const byte *Seq = nullptr;
	unsigned L = 0;
	unsigned Index = UINT_MAX;
	bool RevComp = false;
	bool Nucleo = false;
	const ORF *ORFParent = nullptr;

	SeqData() = default;
	SeqData(const SeqData &) = delete;
	SeqData &operator=(const SeqData &) = delete;
	~SeqData();

	// Resets the view. Without KeepBuffer the own buffers are freed; with it they are
	// left to their other owner. Either way the four buffer fields are zeroed.
	void Clear(bool KeepBuffer);

	// Shows what From shows (label, letters, length, index, strand, alphabet, ORF
	// link); the buffer fields are left as they are, so letters and label stay with
	// their owner.
	void CopyView(const SeqData &From);
};
