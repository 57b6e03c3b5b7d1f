#include "search/out/hitout.h"

#include <cfloat>
#include <climits>
#include <cstring>

#include "align/evalue.h"
#include "align/hitsink.h"
#include "align/identity/identity.h"
#include "runtime/myutils.h"
#include "search/out/blast6.h"
#include "search/out/blastout.h"
#include "search/out/cons.h"
#include "search/out/fastapairs.h"
#include "search/out/px.h"
#include "search/out/userout.h"

FILE *g_fBlastOut = nullptr;
FILE *g_fBlast6Out = nullptr;
FILE *g_fFastaPairs = nullptr;
FILE *g_fUserOut = nullptr;

bool g_PXHitRecords = true;
bool &g_WriteHitRecords = g_PXHitRecords;

namespace
{

// A path is kept with this much room to spare, so that a run of similar pairs
// reallocates rarely.
const size_t PATH_SLACK = 129;

void CloseStream(FILE *&f)
{
	if (f == nullptr)
		return;
	CloseStdioFile(f);
	f = nullptr;
}

// The hit takes what the view shows, strand, alphabet and ORF link included, so that
// every writer sees a minus-strand nucleotide hit as one. Letters and label stay with
// their owner: the hit never owns a buffer of its own for them.
void SetView(SeqData &To, const SeqData &From)
{
	if (&To == &From)
		return;
	To.Clear(false);
	To.CopyView(From);
}

// The path ends at End (where a traceback leaves its NUL) and Start points at it.
// Path may point into AD's own buffer: that buffer is then big enough and is kept,
// and the letters are moved, not copied.
void SetPath(AlnData &AD, const char *Path, size_t Len)
{
	if (Len + PATH_SLACK > UINT_MAX)
		Die("Hit path of %zu columns is too long", Len);
	PathData &PD = AD.Path;
	if (PD.Buffer == nullptr || Len + 1 > PD.Bytes)
		PD.Alloc(unsigned(Len + PATH_SLACK));
	char *Start = PD.End - Len;
	if (Path != nullptr)
		memmove(Start, Path, Len);
	*PD.End = 0;
	PD.Start = Start;
}

void SetMPath(AlnData &AD, unsigned Len)
{
	SetPath(AD, nullptr, Len);
	memset(AD.Path.Start, 'M', Len);
}

// An E-value beyond the float range reads as not computed rather than overflowing
// the conversion.
float ToFloatScore(double x)
{
	if (x >= double(FLT_MAX))
		return FLT_MAX;
	return float(x);
}

void SetFractId(AlnData &AD, bool WithNote)
{
	AD.Note[0] = 0;
	const byte *A = AD.SA.Seq + AD.HSP.Loi;
	const byte *B = AD.SB.Seq + AD.HSP.Loj;
	// The note has room for any explanation the identity functions give.
	static_assert(sizeof(AD.Note) >= IDENTITY_EXPLANATION_BYTES, "note too short");
	AD.FractId = float(GetFractIdPath(A, B, AD.Path.Start, AD.SA.Nucleo,
	  WithNote ? AD.Note : nullptr));
}

unsigned CountMCols(const char *Path)
{
	unsigned M = 0;
	for (const char *p = Path; *p != 0; ++p)
		if (*p == 'M')
			++M;
	return M;
}

void WriteHitOutputs(const AlnData &AD)
{
	WriteBlastOut(g_fBlastOut, AD);
	WriteBlast6(g_fBlast6Out, AD);
	WriteFastaPair(g_fFastaPairs, AD);
	WriteUserFields(g_fUserOut, AD);
}

// The segment must lie inside both sequences: the identity and every writer read its
// letters.
void CheckSegment(const SeqData &Query, const SeqData &Target, const HSP &HSP)
{
	asserta(uint64_t(HSP.Loi) + HSP.Leni <= Query.L);
	asserta(uint64_t(HSP.Loj) + HSP.Lenj <= Target.L);
}

bool PXOpen()
{
	return g_PXOut.m_File != nullptr;
}

} // namespace

void OpenOutputFiles()
{
	bool Any = false;
	if (!opt_px.empty())
	{
		g_PXOut.Open(opt_px);
		Any = true;
	}
	if (!opt_blastout.empty())
	{
		CloseStream(g_fBlastOut);
		g_fBlastOut = OpenBlastOut(opt_blastout);
		Any = true;
	}
	if (!opt_blast6out.empty())
	{
		CloseStream(g_fBlast6Out);
		g_fBlast6Out = CreateStdioFile(opt_blast6out);
		Any = true;
	}
	if (!opt_fastapairs.empty())
	{
		CloseStream(g_fFastaPairs);
		g_fFastaPairs = CreateStdioFile(opt_fastapairs);
		Any = true;
	}
	if (!opt_userout.empty())
	{
		// A bad field list fails before the file exists.
		if (opt_userfields.empty())
			Die("Must specify --userfields with --userout");
		ParseUserFields(opt_userfields);
		CloseStream(g_fUserOut);
		g_fUserOut = CreateStdioFile(opt_userout);
		WriteUserFieldsHeader(g_fUserOut);
		Any = true;
	}
	if (!opt_seedsout.empty() || !opt_consout.empty())
		Any = true;
	if (!Any)
		WarnNoOutputFile();

	// The ungapped pair aligner judges its HSPs through this dispatch from now on.
	SetWriteHitHSP(WriteHitHSP);
}

void WarnNoOutputFile()
{
	Warning("No output file specified");
}

void CloseOutputFiles()
{
	g_PXOut.Close(false);
	CloseStream(g_fBlastOut);
	CloseStream(g_fBlast6Out);
	CloseStream(g_fFastaPairs);
	CloseStream(g_fUserOut);
	// With the outputs gone nothing may be judged and written through them.
	SetWriteHitHSP(nullptr);
}

bool WriteHit(const AlnData &AD)
{
	bool Weak = (optset_weak_id || optset_weak_evalue);
	bool Accept = true;

	if (opt_queryalnfract > 0)
	{
		asserta(AD.SA.L > 0);
		if (opt_queryalnfract > double(AD.HSP.Leni)/double(AD.SA.L))
			Accept = Weak = false;
	}
	if (opt_targetalnfract > 0)
	{
		asserta(AD.SB.L > 0);
		if (opt_targetalnfract > double(AD.HSP.Lenj)/double(AD.SB.L))
			Accept = Weak = false;
	}
	if (optset_queryfract || optset_targetfract)
	{
		// No path or an empty sequence covers nothing.
		float QueryFract = 0;
		float TargetFract = 0;
		if (AD.SA.L > 0 && AD.SB.L > 0 && AD.Path.Start != nullptr)
		{
			const unsigned M = CountMCols(AD.Path.Start);
			QueryFract = float(M)/float(AD.SA.L);
			TargetFract = float(M)/float(AD.SB.L);
		}
		if (optset_queryfract && opt_queryfract > QueryFract)
			Accept = Weak = false;
		if (optset_targetfract && opt_targetfract > TargetFract)
			Accept = Weak = false;
	}
	// --weak_id and --weak_evalue are looked at only when the main limit fails.
	// Identities are single precision; the limits are compared in the same precision,
	// so that an identity equal to the limit (57/60 at --id 0.95) passes.
	if (optset_id && float(opt_id) > AD.FractId)
	{
		Accept = false;
		if (optset_weak_id && float(opt_weak_id) > AD.FractId)
			Weak = false;
	}
	if (optset_evalue && AD.Evalue > opt_evalue)
	{
		Accept = false;
		if (optset_weak_evalue && AD.Evalue > opt_weak_evalue)
			Weak = false;
	}

	if (Accept)
	{
		ConsAdd(AD);
		if (g_PXHitRecords && PXOpen())
			g_PXOut.WriteHit(AD);
		WriteHitOutputs(AD);
		return true;
	}

	if (opt_output_rejects && PXOpen())
		g_PXOut.WriteReject(AD.SA, AD.SB, AD.FractId, AD.Path.Start);
	if (Weak)
		WriteHitOutputs(AD);
	return false;
}

void HSPToAD(const SeqData &Query, const SeqData &Target, const HSP &HSP, AlnData &AD)
{
	asserta(HSP.Leni == HSP.Lenj);
	CheckSegment(Query, Target, HSP);
	SetView(AD.SA, Query);
	SetView(AD.SB, Target);
	AD.HSP = HSP;
	SetMPath(AD, HSP.Leni);
	SetFractId(AD, false);
	AD.RawScore = HSP.Score;
	AD.BitScore = ToFloatScore(GetBitScoreUngapped(HSP.Score));
	AD.Evalue = ToFloatScore(GetEvalueUngapped(HSP.Score, Query.L));
}

void PathToAD(const SeqData &Query, const SeqData &Target, const char *Path, AlnData &AD)
{
	CheckPathLengths(Path, Query.L, Target.L);
	SetView(AD.SA, Query);
	SetView(AD.SB, Target);
	AD.HSP.Loi = 0;
	AD.HSP.Loj = 0;
	AD.HSP.Leni = Query.L;
	AD.HSP.Lenj = Target.L;
	AD.HSP.Score = 0;
	AD.HSP.User = 0;
	SetPath(AD, Path, strlen(Path));
	SetFractId(AD, true);
	AD.RawScore = FLT_MAX;
	AD.BitScore = FLT_MAX;
	AD.Evalue = FLT_MAX;
}

void HSPPathToAD(const SeqData &Query, const SeqData &Target, const HSP &HSP,
  const char *Path, AlnData &AD)
{
	asserta(Path != nullptr);
	CheckSegment(Query, Target, HSP);
	SetView(AD.SA, Query);
	SetView(AD.SB, Target);
	AD.HSP = HSP;
	SetPath(AD, Path, strlen(Path));
	SetFractId(AD, false);
	AD.RawScore = HSP.Score;
	AD.BitScore = ToFloatScore(GetBitScoreGapped(HSP.Score));
	AD.Evalue = ToFloatScore(GetEvalueGapped(HSP.Score, Query.L));
}

bool WriteHitHSP(const SeqData &Query, const SeqData &Target, const HSP &HSP, AlnData &AD)
{
	HSPToAD(Query, Target, HSP, AD);
	return WriteHit(AD);
}

bool WriteHitPath(const SeqData &Query, const SeqData &Target, const char *Path,
  AlnData &AD)
{
	PathToAD(Query, Target, Path, AD);
	return WriteHit(AD);
}

bool WriteHitHSPPath(const SeqData &Query, const SeqData &Target, const HSP &HSP,
  const char *Path, AlnData &AD)
{
	HSPPathToAD(Query, Target, HSP, Path, AD);
	return WriteHit(AD);
}

void OutputReject(const SeqData &Query, const SeqData &Target, const AlnData &AD)
{
	if (!PXOpen() || !opt_output_rejects)
		return;
	g_PXOut.WriteReject(Query, Target, AD.FractId, AD.Path.Start);
}

void WriteRejectRecord(const SeqData &Query, const SeqData &Target, const AlnData &AD)
{
	OutputReject(Query, Target, AD);
}

void OutputNewCluster(unsigned ClusterIndex, uint64_t Size, double AvgFractId,
  const char *Label)
{
	if (PXOpen())
		g_PXOut.WriteC(ClusterIndex, Size, AvgFractId, Label);
}

void OutputLibCluster(unsigned ClusterIndex, uint64_t Size, double AvgFractId,
  const char *Label)
{
	if (PXOpen())
		g_PXOut.WriteD(ClusterIndex, Size, AvgFractId, Label);
}

void OutputLibSeed(unsigned ClusterIndex, const char *Label, unsigned L)
{
	if (PXOpen())
		g_PXOut.WriteL(ClusterIndex, L, Label);
}

void OutputNewSeed(unsigned ClusterIndex, const char *Label, unsigned L)
{
	if (PXOpen())
		g_PXOut.WriteS(ClusterIndex, L, Label);
}

void OutputNoHit(const char *Label, unsigned L)
{
	if (PXOpen())
		g_PXOut.WriteN(L, Label);
}

void CountPathLettersPlain(const char *Path, size_t n, uint64_t &Ms, uint64_t &Ds,
  uint64_t &Is)
{
	Ms = 0;
	Ds = 0;
	Is = 0;
	for (size_t k = 0; k < n; ++k)
	{
		const char c = Path[k];
		Ms += (c == 'M');
		Ds += (c == 'D');
		Is += (c == 'I');
	}
}

void CheckPathLengths(const char *Path, unsigned LA, unsigned LB)
{
	asserta(Path != nullptr);
	// 64-bit counts: a path longer than 2^32 columns cannot wrap into a match. A letter
	// other than M, D and I sends the path through the walk below, which stops at it.
	const size_t n = strlen(Path);
	uint64_t Ms = 0;
	uint64_t Ds = 0;
	uint64_t Is = 0;
	// Every x86-64 processor has SSE2.
	if (VEXOR_X86_KERNELS)
		CountPathLetters_sse2(Path, n, Ms, Ds, Is);
	else
		CountPathLettersPlain(Path, n, Ms, Ds, Is);
	if (Ms + Ds + Is == n)
	{
		const uint64_t i = Ms + Ds;
		const uint64_t j = Ms + Is;
		asserta(i == LA && j == LB);
		return;
	}
	uint64_t i = 0;
	uint64_t j = 0;
	for (const char *p = Path; *p != 0; ++p)
	{
		switch (*p)
		{
		case 'M':
			++i;
			++j;
			break;
		case 'D':
			++i;
			break;
		case 'I':
			++j;
			break;
		default:
			asserta(false);
		}
	}
	asserta(i == LA && j == LB);
}
