#include "seq/seqdata.h"

#include "runtime/myutils.h"

void SeqData::Clear(bool KeepBuffer)
{
	Label = nullptr;
	Seq = nullptr;
	L = 0;
	Index = UINT_MAX;
	RevComp = false;
	Nucleo = false;
	ORFParent = nullptr;
	// With KeepBuffer another owner holds the buffers now; the view only forgets them.
	if (!KeepBuffer)
	{
		myfree(SeqBuffer);
		myfree(LabelBuffer);
	}
	SeqBuffer = nullptr;
	LabelBuffer = nullptr;
	SeqBufferBytes = 0;
	LabelBufferBytes = 0;
}

void SeqData::CopyView(const SeqData &From)
{
	Label = From.Label;
	Seq = From.Seq;
	L = From.L;
	Index = From.Index;
	RevComp = From.RevComp;
	Nucleo = From.Nucleo;
	ORFParent = From.ORFParent;
}

SeqData::~SeqData()
{
	Clear(false);
}
