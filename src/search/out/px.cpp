/*
 * Writes and reads the TAB-separated cluster-record file and lays sequences out along alignment
 * paths. Each record writer formats one line through Printf, then calls Flush. FromFile loads a
 * whole file into m_Data, cuts lines and fields in place with zero bytes, parses the numeric
 * fields into the parallel record arrays and sorts them. AppendRecord fills the same arrays
 * instead, copying texts into blocks. ToFile sorts, opens the output (writing the header first)
 * and replays each record in m_Order through the same writers that live output uses.
 */
#include "search/out/px.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "align/alndata.h"
#include "align/identity/identity.h"
#include "align/path.h"
#include "runtime/myutils.h"

PXFile g_PXOut;

// Text of appended records goes into blocks of this size (a long text into a block of
// its own), so adding a record never moves the texts already added.
static const size_t PX_TEXT_BLOCK = 65536;

// The ten columns named in the header that Open writes; FromFile stops splitting a line once it
// has this many fields.
static const unsigned PX_FIELD_COUNT = 10;

PXFile::~PXFile()
{
	myfree(m_Data);
	m_Data = nullptr;
	for (char *Block : m_TextBlocks)
		myfree(Block);
	m_TextBlocks.clear();
}

// Each record line is written through here, so a stdio write failure ends the run with the file
// name and errno.
void PXFile::Printf(const char *Format, ...)
{
	va_list ArgList;
	va_start(ArgList, Format);
	const int n = vfprintf(m_File, Format, ArgList);
	va_end(ArgList);
	if (n < 0)
	{
		// errno is copied first because the calls that build the message may change it.
		const int e = errno;
		Die("Error writing cluster-record file %s, errno=%d %s", GetStdioFileName(m_File).c_str(), e,
		  strerror(e));
	}
}

// Without --flushpx, stdio buffering decides when records reach the file.
void PXFile::Flush()
{
	if (m_File != nullptr && opt_flushpx)
		FlushStdioFile(m_File);
}

// Opening again closes the previous file first. The header is eight '#' lines (command line,
// version, field key, type key and notes), and FromFile skips any line that starts with '#'.
void PXFile::Open(const std::string &FileName)
{
	if (m_File != nullptr)
		CloseStdioFile(m_File);
	// --flushpx asks for a file that is whole after every record, for a run that fails
	// or is stopped too, so it is written where it is.
	m_File = CreateStdioFile(FileName, opt_flushpx);
	std::string CmdLine;
	GetCmdLine(CmdLine);
	Printf("# %s\n", CmdLine.c_str());
	Printf("# version=%s\n", VEXOR_VERSION);
	Printf("# Tab-separated fields:\n");
	Printf("# 1=Type, 2=ClusterNr, 3=SeqLength or ClusterSize, 4=PctId, 5=Strand, "
	  "6=QueryStart, 7=SeedStart, 8=Alignment, 9=QueryLabel, 10=TargetLabel\n");
	Printf("# Record types (field 1): L=LibSeed, S=NewSeed, H=Hit, R=Reject, "
	  "D=LibCluster, C=NewCluster, N=NoHit\n");
	Printf("# For C and D types, PctId is average id with seed.\n");
	Printf("# QueryStart and SeedStart are zero-based relative to start of sequence.\n");
	Printf("# If minus strand, SeedStart is relative to reverse-complemented seed.\n");
	Flush();
}

// Nothing happens to the file when none is open, so a second Close only affects the records.
void PXFile::Close(bool KeepRecords)
{
	if (m_File != nullptr)
	{
		CloseStdioFile(m_File);
		m_File = nullptr;
	}
	if (!KeepRecords)
		Clear(true);
}

// L and S records carry the cluster number, the sequence length and the query label; every other
// field is '*'.
void PXFile::WriteL(unsigned ClusterNr, unsigned SeqLength, const char *Label)
{
	if (m_File == nullptr)
		return;
	Printf("L\t%u\t%u\t*\t*\t*\t*\t*\t%s\t*\n", ClusterNr, SeqLength, Label);
	Flush();
}

void PXFile::WriteS(unsigned ClusterNr, unsigned SeqLength, const char *Label)
{
	if (m_File == nullptr)
		return;
	Printf("S\t%u\t%u\t*\t*\t*\t*\t*\t%s\t*\n", ClusterNr, SeqLength, Label);
	Flush();
}

// An N record has no cluster, so field 2 is '*' and field 3 holds the length.
void PXFile::WriteN(unsigned SeqLength, const char *Label)
{
	if (m_File == nullptr)
		return;
	Printf("N\t*\t%u\t*\t*\t*\t*\t*\t%s\t*\n", SeqLength, Label);
	Flush();
}

// C and D lines from an identity that is already a percentage.
void PXFile::WriteSummary(char Type, unsigned ClusterNr, uint64_t Size, double PctId,
  const char *SeedLabel)
{
	if (m_File == nullptr)
		return;
	// Example: Type 'C', cluster 3, Size 5, PctId 97.34 writes "C 3 5 97.3 * * * * label *" with
	// TABs. A D line of size 0 or 1 returns before Flush.
	if (Size >= 2)
		Printf("%c\t%u\t%llu\t%.1f\t*\t*\t*\t*\t%s\t*\n", Type, ClusterNr,
		  (unsigned long long) Size, PctId, SeedLabel);
	else if (Type == 'C')
		Printf("C\t%u\t%llu\t*\t*\t*\t*\t*\t%s\t*\n", ClusterNr,
		  (unsigned long long) Size, SeedLabel);
	else
		return;
	Flush();
}

void PXFile::WriteC(unsigned ClusterNr, uint64_t Size, double FractId, const char *SeedLabel)
{
	// The fraction becomes a percentage here, for example 0.9734 becomes 97.34.
	WriteSummary('C', ClusterNr, Size, FractId*100.0, SeedLabel);
}

void PXFile::WriteD(unsigned ClusterNr, uint64_t Size, double FractId, const char *SeedLabel)
{
	WriteSummary('D', ClusterNr, Size, FractId*100.0, SeedLabel);
}

void PXFile::WriteH(unsigned ClusterNr, unsigned SeqLength, double PctId, const char *Path,
  char Strand, int QueryStart, int SeedStart, const char *QueryLabel,
  const char *TargetLabel)
{
	if (m_File == nullptr)
		return;
	Printf("H\t%u\t%u\t%.1f\t%c", ClusterNr, SeqLength, PctId, Strand);
	// Each start is written separately so that -1 can become '?', while any other value prints as
	// unsigned.
	if (QueryStart == -1)
		Printf("\t?");
	else
		Printf("\t%u", unsigned(QueryStart));
	if (SeedStart == -1)
		Printf("\t?");
	else
		Printf("\t%u", unsigned(SeedStart));
	Printf("\t%s\t%s\t%s\n", Path, QueryLabel, TargetLabel);
	Flush();
}

// R lines (and the H line of WriteHitRec): a negative identity is unknown.
void PXFile::WriteR(char Type, unsigned ClusterNr, unsigned SeqLength, double PctId,
  char Strand, int QueryStart, int SeedStart, const char *Path, const char *QueryLabel,
  const char *TargetLabel)
{
	if (m_File == nullptr)
		return;
	Printf("%c\t%u\t%u", Type, ClusterNr, SeqLength);
	// Example: PctId -1 writes '*', and FromFile reads an R record's '*' back as -1.
	if (PctId < 0)
		Printf("\t*");
	else
		Printf("\t%.1f", PctId);
	// Starts get no '?' case here; WriteReject passes 0 for both.
	Printf("\t%c\t%u\t%u\t%s\t%s\t%s\n", Strand, unsigned(QueryStart), unsigned(SeedStart),
	  Path, QueryLabel, TargetLabel);
	Flush();
}

// Example: under --rev, target index 7 (the minus copy of seed 3) maps to cluster 3.
static unsigned ClusterNrOfTarget(unsigned TargetIndex)
{
	// With --rev the seed set holds each seed twice (plus, then minus strand).
	return opt_rev ? TargetIndex/2 : TargetIndex;
}

void PXFile::WriteHit(const AlnData &AD)
{
	if (m_File == nullptr)
		return;
	// The query comes from SA and the hit seed from SB. A nucleotide query must be on the plus
	// strand, so the strand comes from the seed copy alone.
	const bool Nucleo = AD.SA.Nucleo;
	const SeqData &SB = AD.SB;
	asserta(SB.Nucleo == Nucleo);
	char Strand = '.';
	if (Nucleo)
	{
		asserta(!AD.SA.RevComp);
		Strand = (SB.RevComp ? '-' : '+');
	}
	const char *Path = AD.Path.Start;
	double FractId = AD.FractId;
	// FLT_MAX marks an identity that has not been computed. It is then derived from the two rows
	// starting at the HSP's low ends, along the uncompressed path.
	if (AD.FractId == FLT_MAX)
		FractId = GetFractIdRowsDef(AD.SA.Seq + AD.HSP.Loi, SB.Seq + AD.HSP.Loj, Path, Nucleo);
	// The HSP low ends become the zero-based QueryStart and SeedStart, and the path is compressed
	// for output.
	WriteH(ClusterNrOfTarget(SB.Index), AD.SA.L, FractId*100.0, CompressPath(Path), Strand,
	  int(AD.HSP.Loi), int(AD.HSP.Loj), AD.SA.Label, SB.Label);
}

// Equal RevComp flags on the two sides give '+', different flags give '-', and amino-acid pairs
// give '.'.
static char RejectStrand(const SeqData &SA, const SeqData &SB)
{
	if (!SA.Nucleo)
		return '.';
	return SA.RevComp == SB.RevComp ? '+' : '-';
}

void PXFile::WriteReject(const SeqData &SA, const SeqData &SB, double FractId, const char *Path)
{
	if (m_File == nullptr)
		return;
	asserta(SA.Nucleo == SB.Nucleo);
	// Example: 0.85 becomes 85.0, and any negative fraction becomes -1, which WriteR writes as
	// '*'.
	const double PctId = (FractId >= 0 ? FractId*100.0 : -1.0);
	WriteR('R', ClusterNrOfTarget(SB.Index), SA.L, PctId, RejectStrand(SA, SB), 0, 0,
	  Path == nullptr ? "*" : CompressPath(Path), SA.Label, SB.Label);
}

void PXFile::WriteHitRec(const SeqData &SA, const SeqData &SB, double FractId, const char *Path)
{
	if (m_File == nullptr)
		return;
	asserta(SA.Nucleo == SB.Nucleo);
	// Unlike WriteHit, field 2 is SB.Index as given, the identity is written even when negative,
	// and both starts are 0.
	Printf("H\t%u\t%u\t%.1f", SB.Index, SA.L, FractId*100.0);
	Printf("\t%c\t%u\t%u\t%s\t%s\t%s\n", RejectStrand(SA, SB), 0u, 0u,
	  Path == nullptr ? "*" : CompressPath(Path), SA.Label, SB.Label);
	Flush();
}

// Also resets m_TextCur so the next SaveText starts a fresh block, and empties m_Order so the next
// Sort rebuilds it.
void PXFile::Clear(bool KeepFile)
{
	if (!KeepFile && m_File != nullptr)
	{
		CloseStdioFile(m_File);
		m_File = nullptr;
	}
	myfree(m_Data);
	m_Data = nullptr;
	for (char *Block : m_TextBlocks)
		myfree(Block);
	m_TextBlocks.clear();
	m_TextCur = nullptr;
	m_TextUsed = 0;
	m_Types.clear();
	m_PctIds.clear();
	m_QueryLabels.clear();
	m_TargetLabels.clear();
	m_ClusterNrs.clear();
	m_Paths.clear();
	m_Sizes.clear();
	m_Strands.clear();
	m_QueryStarts.clear();
	m_SeedStarts.clear();
	m_Order.clear();
}

// Null becomes an empty string. A text longer than a quarter block (n above 16384 bytes counting
// the terminator) gets a block of its own. Others go at m_TextUsed, and a new 65536-byte block
// starts when the text would not fit; for example, with 65530 bytes used, a 10-byte text opens a
// new block.
char *PXFile::SaveText(const char *s)
{
	if (s == nullptr)
		s = "";
	const size_t n = strlen(s) + 1;
	if (n > PX_TEXT_BLOCK/4)
	{
		char *Own = myalloc<char>(n, ALLOC_myutils);
		memcpy(Own, s, n);
		m_TextBlocks.push_back(Own);
		return Own;
	}
	if (m_TextCur == nullptr || m_TextUsed + n > PX_TEXT_BLOCK)
	{
		m_TextCur = myalloc<char>(PX_TEXT_BLOCK, ALLOC_myutils);
		m_TextUsed = 0;
		m_TextBlocks.push_back(m_TextCur);
	}
	char *t = m_TextCur + m_TextUsed;
	memcpy(t, s, n);
	m_TextUsed += n;
	return t;
}

void PXFile::AppendRecord(char Type, unsigned ClusterNr, unsigned Size, float PctId,
  char Strand, int QueryStart, int SeedStart, const char *Path, const char *QueryLabel,
  const char *TargetLabel)
{
	// All ten arrays must grow together; GetRecordCount reads the size of m_QueryLabels alone.
	m_Types.push_back(Type);
	m_ClusterNrs.push_back(ClusterNr);
	m_Sizes.push_back(Size);
	m_PctIds.push_back(PctId);
	m_Strands.push_back(Strand);
	m_QueryStarts.push_back(QueryStart);
	m_SeedStarts.push_back(SeedStart);
	m_Paths.push_back(SaveText(Path));
	m_QueryLabels.push_back(SaveText(QueryLabel));
	m_TargetLabels.push_back(SaveText(TargetLabel));
	// The order no longer covers every record.
	m_Order.clear();
}

// Logs the raw line with each zero byte shown as <k>, numbered from 1. Because TABs were already
// cut to zeros, these markers show where fields were split. The fields are then listed, and the
// run ends.
void PXFile::LineError(const std::string &FileName, unsigned LineNr, const char *Line,
  const char *LineEnd, const std::vector<char *> &Fields, const char *What,
  const char *Text)
{
	std::string Dump = "\nLine=<0>";
	unsigned ZeroCount = 0;
	for (const char *p = Line; p < LineEnd; ++p)
	{
		if (*p == 0)
		{
			char Tmp[32];
			snprintf(Tmp, sizeof(Tmp), "<%u> ", ++ZeroCount);
			Dump += Tmp;
		}
		else
			Dump += *p;
	}
	Dump += "\nFields:\n";
	// Every field but the last was ended by a TAB.
	for (size_t i = 0; i + 1 < Fields.size(); ++i)
	{
		char Tmp[32];
		snprintf(Tmp, sizeof(Tmp), "[%u]='", unsigned(i));
		Dump += Tmp;
		Dump += Fields[i];
		Dump += "'\n";
	}
	Log("%s", Dump.c_str());
	if (Text == nullptr)
		Die("Error in '%s', line %u: %s", FileName.c_str(), LineNr, What);
	Die("Error in '%s', line %u: %s '%s'", FileName.c_str(), LineNr, What,
	  EchoText(Text, strlen(Text)).c_str());
}

// The decimal number at the start of the field; "*", "?" and any field that does not
// start with a digit read as 0.
static bool ReadLeadingUnsigned(const char *s, unsigned Max, unsigned &Value)
{
	uint64_t v = 0;
	for (; *s >= '0' && *s <= '9'; ++s)
	{
		v = 10*v + unsigned(*s - '0');
		// The check runs at every digit, so v stays below 10*Max+10 and cannot wrap. Example: with
		// Max INT_MAX, "2147483648" fails at its last digit.
		if (v > Max)
			return false;
	}
	Value = unsigned(v);
	return true;
}

// The identity at the start of the field: digits, then optionally '.' and digits.
static bool ReadLeadingPct(const char *s, float &Value)
{
	// Example: "97.3abc" reads as 97.3, while a field with no leading digit, such as "*" or ".5",
	// reads as 0.
	size_t n = 0;
	while (s[n] >= '0' && s[n] <= '9')
		++n;
	if (n == 0)
	{
		Value = 0;
		return true;
	}
	if (s[n] == '.')
	{
		++n;
		while (s[n] >= '0' && s[n] <= '9')
			++n;
	}
	char Tmp[64];
	// A number of 64 or more characters is refused rather than cut short.
	if (n >= sizeof(Tmp))
		return false;
	memcpy(Tmp, s, n);
	Tmp[n] = 0;
	const double d = strtod(Tmp, nullptr);
	// A run of digits too long for a double gives infinity, and a finite value above FLT_MAX would
	// not fit in a float.
	if (!std::isfinite(d) || d > FLT_MAX)
		return false;
	Value = float(d);
	return true;
}

void PXFile::FromFile(const std::string &FileName)
{
	// Clear(false) also closes any output file open on this object.
	Clear(false);
	FILE *f = OpenStdioFile(FileName);
	Progress("Reading %s\n", FileName.c_str());
	// Size is an unsigned, so a seekable file of 2^32 bytes or more is refused.
	if (IsSeekableStdioFile(f) && uint64_t(GetFileSize(f)) >= (uint64_t(1) << 32))
		Die("PXFile::FromFile, off_t overflow");
	unsigned Size = 0;
	// The block carries a zero byte after the contents, so a last line without a line
	// feed ends there.
	m_Data = (char *) ReadAllStdioFile(f, Size);
	CloseStdioFile(f);
	Progress("%s bytes read\n", IntToStr(Size));

	char *const End = m_Data + Size;
	char *p = m_Data;
	unsigned LineNr = 0;
	unsigned LastStep = UINT_MAX;
	std::vector<char *> Fields;
	Fields.reserve(PX_FIELD_COUNT);
	while (p < End)
	{
		++LineNr;
		char *Line = p;
		char *LineEnd = (char *) memchr(p, '\n', size_t(End - p));
		if (LineEnd == nullptr)
			LineEnd = End;
		// p moves past the line feed; the last line, if it has none, ends at End.
		p = (LineEnd < End ? LineEnd + 1 : End);

		// Size is nonzero inside the loop, which runs only while p < End. Example: a line starting
		// at byte 500 of 1000 gives step 499, and ProgressStep is called only when the step
		// changes.
		const unsigned Step = unsigned((uint64_t(Line - m_Data)*999)/Size);
		if (Step != LastStep)
		{
			ProgressStep(Step, 1000, "Parsing");
			LastStep = Step;
		}

		// A blank line is not skipped: it yields one field and is refused as "not enough fields".
		if (Line[0] == '#')
			continue;
		*LineEnd = 0;

		// TABs after the ninth stay inside field 10.
		Fields.clear();
		Fields.push_back(Line);
		// Each TAB becomes a zero, which ends the previous field in place.
		for (char *q = Line; q < LineEnd && Fields.size() < PX_FIELD_COUNT; ++q)
		{
			if (*q == '\t')
			{
				*q = 0;
				Fields.push_back(q + 1);
			}
		}
		if (Fields.size() < PX_FIELD_COUNT)
			LineError(FileName, LineNr, Line, LineEnd, Fields, "not enough fields", nullptr);
		// Type and strand must each be exactly one character.
		if (Fields[0][0] == 0 || Fields[0][1] != 0)
			LineError(FileName, LineNr, Line, LineEnd, Fields, "type", Fields[0]);
		if (Fields[4][0] == 0 || Fields[4][1] != 0)
			LineError(FileName, LineNr, Line, LineEnd, Fields, "strand", Fields[4]);

		unsigned ClusterNr, Size3, QueryStart, SeedStart;
		float PctId;
		// Each number is read from its field's leading digits, so '*' and '?' give 0. Starts are
		// capped at INT_MAX because they are stored as int.
		if (!ReadLeadingUnsigned(Fields[1], UINT_MAX, ClusterNr))
			LineError(FileName, LineNr, Line, LineEnd, Fields, "cluster number", Fields[1]);
		if (!ReadLeadingUnsigned(Fields[2], UINT_MAX, Size3))
			LineError(FileName, LineNr, Line, LineEnd, Fields, "size", Fields[2]);
		if (!ReadLeadingPct(Fields[3], PctId))
			LineError(FileName, LineNr, Line, LineEnd, Fields, "identity", Fields[3]);
		if (!ReadLeadingUnsigned(Fields[5], INT_MAX, QueryStart))
			LineError(FileName, LineNr, Line, LineEnd, Fields, "query start", Fields[5]);
		if (!ReadLeadingUnsigned(Fields[6], INT_MAX, SeedStart))
			LineError(FileName, LineNr, Line, LineEnd, Fields, "seed start", Fields[6]);

		const char Type = Fields[0][0];
		// An R record's "*" is an unknown identity, kept negative so that it is
		// written back as "*".
		if (Type == 'R' && Fields[3][0] == '*')
			PctId = -1.0f;

		m_Types.push_back(Type);
		m_ClusterNrs.push_back(ClusterNr);
		m_Sizes.push_back(Size3);
		m_PctIds.push_back(PctId);
		m_Strands.push_back(Fields[4][0]);
		m_QueryStarts.push_back(int(QueryStart));
		m_SeedStarts.push_back(int(SeedStart));
		// The text fields point into m_Data and are not copied, so they are freed with it.
		m_Paths.push_back(Fields[7]);
		m_QueryLabels.push_back(Fields[8]);
		m_TargetLabels.push_back(Fields[9]);
	}
	if (Size > 0)
		ProgressStep(999, 1000, "Parsing done");
	Sort();
}

// NaN orders as the smallest identity, so the comparison stays a strict weak order.
static inline bool PctLess(float a, float b)
{
	if (std::isnan(a))
		return !std::isnan(b);
	if (std::isnan(b))
		return false;
	return a < b;
}

// Returns at once when m_Order is already built; AppendRecord clears it so that added records are
// sorted too.
void PXFile::Sort()
{
	if (!m_Order.empty())
		return;
	const unsigned N = GetRecordCount();
	Range(m_Order, N);
	Progress("Sorting\n");
	// Stable, so records equal in all three keys keep their file order on every
	// platform.
	std::stable_sort(m_Order.begin(), m_Order.end(), [this](unsigned i, unsigned j)
	  {
		// Order is by cluster number rising, then type byte falling, then identity rising. Example
		// within one cluster: S (83) comes before R, N, L and H (72), which come before D and C
		// (67), and H records run from lowest to highest identity.
		if (m_ClusterNrs[i] != m_ClusterNrs[j])
			return m_ClusterNrs[i] < m_ClusterNrs[j];
		const unsigned char ti = (unsigned char) m_Types[i];
		const unsigned char tj = (unsigned char) m_Types[j];
		if (ti != tj)
			return ti > tj;
		return PctLess(m_PctIds[i], m_PctIds[j]);
	  });
	Progress("Sorting done\n");
}

// m_Sizes holds the sequence length for L, S, N, H and R records and the cluster size for C and D.
// The stored PctId is already a percentage, so C and D go straight to WriteSummary.
void PXFile::WriteRecord(unsigned i)
{
	const char Type = m_Types[i];
	switch (Type)
	{
	case 'L':
		WriteL(m_ClusterNrs[i], m_Sizes[i], m_QueryLabels[i]);
		break;
	case 'S':
		WriteS(m_ClusterNrs[i], m_Sizes[i], m_QueryLabels[i]);
		break;
	case 'N':
		WriteN(m_Sizes[i], m_QueryLabels[i]);
		break;
	case 'C':
	case 'D':
		WriteSummary(Type, m_ClusterNrs[i], m_Sizes[i], m_PctIds[i], m_QueryLabels[i]);
		break;
	case 'H':
		WriteH(m_ClusterNrs[i], m_Sizes[i], m_PctIds[i], m_Paths[i], m_Strands[i],
		  m_QueryStarts[i], m_SeedStarts[i], m_QueryLabels[i], m_TargetLabels[i]);
		break;
	case 'R':
		WriteR('R', m_ClusterNrs[i], m_Sizes[i], m_PctIds[i], m_Strands[i],
		  m_QueryStarts[i], m_SeedStarts[i], m_Paths[i], m_QueryLabels[i],
		  m_TargetLabels[i]);
		break;
	default:
		Die("PXFile::ToFile, Invalid rec type '%c'", Type);
	}
}

// Open writes the header first. The file is closed here without Clear, so the records stay and can
// be written again.
void PXFile::ToFile(const std::string &FileName)
{
	Sort();
	Open(FileName);
	const unsigned N = unsigned(m_Order.size());
	for (unsigned k = 0; k < N; ++k)
	{
		ProgressStep(k, N, "Writing %s", FileName.c_str());
		WriteRecord(m_Order[k]);
	}
	CloseStdioFile(m_File);
	m_File = nullptr;
}

static inline byte UpperLetter(byte c)
{
	return (c >= 'a' && c <= 'z') ? byte(c - 'a' + 'A') : c;
}

static inline byte LowerLetter(byte c)
{
	return (c >= 'A' && c <= 'Z') ? byte(c - 'A' + 'a') : c;
}

// Output of the layout in chunks, so a long gap run never needs a row in memory.
class RowWriter
{
public:
	FILE *m_f;
	// Put drains the buffer when it is full, and Drain must be called after the last Put or the
	// buffered tail is never written.
	char m_Buffer[4096];
	// Number of bytes waiting in m_Buffer.
	unsigned m_n = 0;

	explicit RowWriter(FILE *f) : m_f(f) {}
	void Put(char c)
	{
		if (m_n == sizeof(m_Buffer))
			Drain();
		m_Buffer[m_n++] = c;
	}
	void Drain()
	{
		WriteStdioFile(m_f, m_Buffer, m_n);
		m_n = 0;
	}
};

// The complement of a letter of either case, upper-cased; a byte without a
// complement (a gap, say) is only upper-cased.
static inline byte UpperComp(byte c)
{
	return g_IUPACCompChar[UpperLetter(c)];
}

void PathToSeqStr(FILE *f, const byte *Seq, unsigned L, const char *CompressedPath,
  bool RevComp)
{
	if (f == nullptr)
		return;
	RowWriter w(f);
	const char *CPath = CompressedPath;
	// These markers mean the record has no usable path, so the plain sequence is written,
	// reverse-complemented if asked.
	if (CPath == nullptr || CPath[0] == '?' || CPath[0] == '*' || CPath[0] == '(')
	{
		for (unsigned i = 0; i < L; ++i)
			w.Put(char(RevComp ? UpperComp(Seq[L - 1 - i]) : UpperLetter(Seq[i])));
		w.Put('\n');
		w.Drain();
		return;
	}

	// The runs are checked against the sequence before anything is written: the
	// path may name more letters than there are, and its gap runs are never
	// expanded in memory.
	std::vector<char> Letters;
	std::vector<unsigned> Counts;
	// Run r is Letters[r] repeated Counts[r] times.
	DecompressPathRuns(CPath, Letters, Counts);
	uint64_t Used = 0;
	for (size_t r = 0; r < Letters.size(); ++r)
	{
		const char c = Letters[r];
		if (c != 'M' && c != 'D' && c != 'I')
			Die("Invalid state in path %s, compressed %s", EchoText(&c, 1).c_str(),
			  EchoText(CPath).c_str());
		if (c == 'I')
			continue;
		Used += Counts[r];
		if (Used > L)
			Die("Seq length %u, compressed L %llu %s", L, (unsigned long long) Used,
			  EchoText(CPath).c_str());
	}
	// A path using fewer letters than L is refused too, so each letter is written exactly once.
	if (Used != L)
		Die("Seq length %u, compressed L %llu %s", L, (unsigned long long) Used,
		  EchoText(CPath).c_str());

	if (RevComp)
	{
		// The columns from last to first, each letter complemented: Pos counts the
		// letters not yet written, from the end of the sequence.
		unsigned Pos = L;
		for (size_t r = Letters.size(); r > 0; --r)
		{
			const char c = Letters[r - 1];
			const unsigned n = Counts[r - 1];
			for (unsigned k = 0; k < n; ++k)
			{
				if (c == 'M')
					w.Put(char(UpperComp(Seq[--Pos])));
				else if (c == 'D')
					w.Put(char(LowerLetter(UpperComp(Seq[--Pos]))));
				else
					w.Put('-');
			}
		}
		w.Put('\n');
		w.Drain();
		return;
	}

	// Example: Seq ACGT with runs M3, I2, D1 writes "ACG--t".
	unsigned Pos = 0;
	for (size_t r = 0; r < Letters.size(); ++r)
	{
		const char c = Letters[r];
		const unsigned n = Counts[r];
		for (unsigned k = 0; k < n; ++k)
		{
			if (c == 'M')
				w.Put(char(UpperLetter(Seq[Pos++])));
			else if (c == 'D')
				w.Put(char(LowerLetter(Seq[Pos++])));
			else
				w.Put('-');
		}
	}
	w.Put('\n');
	w.Drain();
}
