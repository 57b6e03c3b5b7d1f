#include "search/clusterfiles/clstr.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/myutils.h"
#include "search/out/px.h"

namespace
{

// A header is ">Cluster " and then the number.
const size_t CLSTR_HEADER_PREFIX = 9;

inline bool IsBlank(char c)
{
	return isspace((unsigned char) c) != 0;
}

struct FieldPos
{
	size_t Lo;
	size_t Hi;
};

void GetFields(const std::string &Line, std::vector<FieldPos> &Fields)
{
	Fields.clear();
	const size_t n = Line.size();
	size_t i = 0;
	for (;;)
	{
		while (i < n && IsBlank(Line[i]))
			++i;
		if (i == n)
			break;
		const size_t Lo = i;
		while (i < n && !IsBlank(Line[i]))
			++i;
		Fields.push_back(FieldPos { Lo, i });
	}
}

// The decimal number at the start of s[0..n); false without a leading digit or when
// it does not fit 32 bits.
bool LeadingUnsigned(const char *s, size_t n, unsigned &Value)
{
	if (n == 0 || s[0] < '0' || s[0] > '9')
		return false;
	uint64_t v = 0;
	for (size_t i = 0; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
	{
		v = 10*v + unsigned(s[i] - '0');
		if (v > UINT_MAX)
			return false;
	}
	Value = unsigned(v);
	return true;
}

// Members come in input order, so a representative is often not the first line of
// its cluster: the records of a cluster are added as their lines come and the hits
// get their target when the cluster is complete.
class ClstrReader
{
public:
	ClstrReader(PXFile &PF, const std::string &FileName) : m_PF(PF), m_FileName(FileName) {}

	unsigned GetClusterCount() const { return m_ClusterCount; }

	void AddLine(const std::string &Line, unsigned LineNr)
	{
		m_LineNr = LineNr;
		if (Line.empty())
			return;
		if (Line[0] == '>')
			Header(Line);
		else
			Member(Line);
	}

	// Gives each hit of the open cluster its representative's label.
	void EndCluster()
	{
		if (m_ClusterCount == 0)
			return;
		if (m_RepRecord == UINT_MAX)
			Die("No representative (member line ending in '*') in '%s' of %s",
			  EchoText(m_Header).c_str(), m_FileName.c_str());
		char *RepLabel = m_PF.m_QueryLabels[m_RepRecord];
		const unsigned N = m_PF.GetRecordCount();
		for (unsigned i = m_FirstRecord; i < N; ++i)
			if (m_PF.m_Types[i] == 'H')
				m_PF.m_TargetLabels[i] = RepLabel;
	}

private:
	PXFile &m_PF;
	const std::string &m_FileName;
	unsigned m_ClusterCount = 0;
	unsigned m_LineNr = 0;
	bool m_Warned = false;
	std::string m_Header;
	unsigned m_FirstRecord = 0;
	unsigned m_RepRecord = UINT_MAX;
	std::vector<FieldPos> m_Fields;

	// Where a line error is: the file and the line number.
	std::string Where() const
	{
		std::string s;
		StrPrintf(s, " (%s, line %u)", m_FileName.c_str(), m_LineNr);
		return s;
	}

	void Header(const std::string &Line)
	{
		if (Line.size() < CLSTR_HEADER_PREFIX)
			Die("Invalid .clstr header '%s'%s", EchoText(Line).c_str(), Where().c_str());
		EndCluster();

		// Clusters are numbered as counted; a number written otherwise is reported
		// once.
		uint64_t Nr = 0;
		for (size_t i = CLSTR_HEADER_PREFIX; i < Line.size() && isdigit((unsigned char) Line[i])
		  && Nr <= UINT_MAX; ++i)
			Nr = 10*Nr + unsigned(Line[i] - '0');
		if (Nr != m_ClusterCount && !m_Warned)
		{
			Warning("Expected Cluster %u, got '%s'", m_ClusterCount, EchoText(Line).c_str());
			m_Warned = true;
		}
		++m_ClusterCount;
		m_Header = Line;
		m_FirstRecord = m_PF.GetRecordCount();
		m_RepRecord = UINT_MAX;
	}

	void Member(const std::string &Line)
	{
		const char Last = Line.back();
		if (Last != '%' && Last != '*')
			Die("Invalid line (doesn't end in '%%' or '*') '%s'%s", EchoText(Line).c_str(),
			  Where().c_str());
		const bool Rep = (Last == '*');

		// Number, length, label and the tail: "*", or "at" and the identity.
		GetFields(Line, m_Fields);
		const unsigned FieldCount = unsigned(m_Fields.size());
		if (FieldCount < (Rep ? 4u : 5u))
			Die("Invalid line has %u fields: '%s'%s", FieldCount, EchoText(Line).c_str(),
			  Where().c_str());

		const FieldPos &LenField = m_Fields[1];
		unsigned Length = 0;
		if (!LeadingUnsigned(Line.c_str() + LenField.Lo, LenField.Hi - LenField.Lo, Length))
			Die("Invalid length in line '%s'%s", EchoText(Line).c_str(), Where().c_str());

		// The label may hold blanks: it runs from the '>' to the "..." before the tail.
		const size_t LabelLo = m_Fields[2].Lo;
		if (Line[LabelLo] != '>')
			Die("Invalid line (no '>' before the label) '%s'%s", EchoText(Line).c_str(),
			  Where().c_str());
		size_t LabelEnd = Line.size();
		if (Rep)
		{
			const FieldPos &Tail = m_Fields[FieldCount - 1];
			if (Tail.Hi - Tail.Lo == 1)
				LabelEnd = Tail.Lo;
		}
		else
		{
			const FieldPos &At = m_Fields[FieldCount - 2];
			if (Line.compare(At.Lo, At.Hi - At.Lo, "at") != 0)
				Die("Invalid line (no 'at' before the identity) '%s'%s", EchoText(Line).c_str(),
				  Where().c_str());
			LabelEnd = At.Lo;
		}
		while (LabelEnd > LabelLo + 1 && IsBlank(Line[LabelEnd - 1]))
			--LabelEnd;
		std::string Label = Line.substr(LabelLo + 1, LabelEnd - LabelLo - 1);
		if (Label.size() < 4 || Label.compare(Label.size() - 3, 3, "...") != 0)
			Die("Missing ... in id '%s'%s", EchoText(Label).c_str(), Where().c_str());
		Label.resize(Label.size() - 3);

		if (m_ClusterCount == 0)
			Die("Invalid .clstr file, didn't start with >Cluster.%s", Where().c_str());
		const unsigned ClusterNr = m_ClusterCount - 1;

		if (Rep)
		{
			if (m_RepRecord != UINT_MAX)
				Die("Second representative ('*') in '%s': '%s'%s", EchoText(m_Header).c_str(),
				  EchoText(Line).c_str(), Where().c_str());
			m_RepRecord = m_PF.GetRecordCount();
			m_PF.AppendRecord('S', ClusterNr, Length, 0.0f, '.', 0, 0, "?", Label.c_str(), "*");
			return;
		}

		// The identity is the part after the last '/', the strand the part before it:
		// "98.50%", "+/98.50%", "1:1486:1:1486/-/98.72%", "?/97%".
		const FieldPos &IdField = m_Fields[FieldCount - 1];
		const size_t IdLo = IdField.Lo;
		const size_t IdEnd = IdField.Hi - 1;
		size_t PctLo = IdLo;
		char Strand = '.';
		const size_t Slash = Line.rfind('/', IdEnd - 1);
		if (IdEnd > IdLo && Slash != std::string::npos && Slash >= IdLo)
		{
			PctLo = Slash + 1;
			size_t StrandLo = IdLo;
			if (Slash > IdLo)
			{
				const size_t Prev = Line.rfind('/', Slash - 1);
				if (Prev != std::string::npos && Prev >= IdLo)
					StrandLo = Prev + 1;
			}
			if (Slash - StrandLo == 1 && (Line[StrandLo] == '+' || Line[StrandLo] == '-'))
				Strand = Line[StrandLo];
		}
		unsigned Pct = 0;
		if (!LeadingUnsigned(Line.c_str() + PctLo, IdEnd - PctLo, Pct))
			Die("Invalid identity '%s' in line '%s'%s",
			  EchoText(Line.substr(IdLo, IdField.Hi - IdLo)).c_str(), EchoText(Line).c_str(),
			  Where().c_str());
		m_PF.AppendRecord('H', ClusterNr, Length, float(Pct), Strand, 0, 0, "?",
		  Label.c_str(), "?");
	}
};

} // namespace

void ReadClstr(PXFile &PF, const std::string &FileName)
{
	PF.Clear(false);
	FILE *f = OpenStdioFile(FileName);
	const int64_t Size64 = GetFileSize(f);
	if (Size64 >= (int64_t(1) << 32))
		Die("File too big");
	const unsigned Size = unsigned(Size64);
	// An empty file has no step to show.
	if (Size > 0)
		ProgressStep(0, Size, "Processing");

	ClstrReader Reader(PF, FileName);
	std::string Line;
	// Line ends are counted as one byte each, so the position never passes the size.
	uint64_t Pos = 0;
	unsigned LineNr = 0;
	while (ReadLineStdioFile(f, Line))
	{
		++LineNr;
		Pos += Line.size() + 1;
		if (Pos < Size - 1)
			ProgressStep(unsigned(Pos), Size, "%u clusters", Reader.GetClusterCount());
		Reader.AddLine(Line, LineNr);
	}
	Reader.EndCluster();
	if (Size > 0)
		ProgressStep(Size - 1, Size, "%u clusters", Reader.GetClusterCount());
	CloseStdioFile(f);
	PF.Sort();
}

static void DieClstrWrite(FILE *f)
{
	const int e = errno;
	Die("Error writing .clstr file %s, errno=%d %s", GetStdioFileName(f).c_str(), e, strerror(e));
}

void WriteClstrMember(FILE *f, unsigned MemberNr, unsigned Length, char Strand,
  const char *Label, bool Representative, float PctId)
{
	const char *Unit = (Strand == '.' ? "aa, " : "nt, ");
	// A tab after the member number, as cd-hit writes it: cd-hit's own scripts
	// (clstr2txt.pl and the like) find the member by that tab and read no line padded
	// with blanks instead.
	int n;
	if (Representative)
		n = fprintf(f, "%u\t%u%s>%s... *\n", MemberNr, Length, Unit, Label);
	else if (Strand == '.')
		n = fprintf(f, "%u\t%u%s>%s... at %.0f%%\n", MemberNr, Length, Unit, Label,
		  double(PctId));
	else
		n = fprintf(f, "%u\t%u%s>%s... at %c/%.0f%%\n", MemberNr, Length, Unit, Label,
		  Strand, double(PctId));
	if (n < 0)
		DieClstrWrite(f);
}

void PXFile::ToClstrFile(const std::string &FileName)
{
	Sort();
	const unsigned N = unsigned(m_Order.size());

	// A hit is listed under the cluster opened last, so every hit must come after its
	// own cluster's S or L record; hits of a search (no S or L records) would go under
	// another cluster.
	bool HaveCluster = false;
	unsigned OpenCluster = 0;
	for (unsigned k = 0; k < N; ++k)
	{
		const unsigned i = m_Order[k];
		const char Type = m_Types[i];
		if (Type == 'S' || Type == 'L')
		{
			HaveCluster = true;
			OpenCluster = m_ClusterNrs[i];
		}
		else if (Type == 'H' && (!HaveCluster || m_ClusterNrs[i] != OpenCluster))
			Die("Cluster %u has hits but no S or L record, cannot write %s", m_ClusterNrs[i],
			  FileName.c_str());
	}

	FILE *f = CreateStdioFile(FileName);
	unsigned MemberNr = 0;
	for (unsigned k = 0; k < N; ++k)
	{
		ProgressStep(k, N, "Writing %s", FileName.c_str());
		const unsigned i = m_Order[k];
		const char Type = m_Types[i];
		if (Type == 'S' || Type == 'L')
		{
			if (fprintf(f, ">Cluster %u\n", m_ClusterNrs[i]) < 0)
				DieClstrWrite(f);
			WriteClstrMember(f, 0, m_Sizes[i], m_Strands[i], m_QueryLabels[i], true, 0.0f);
			MemberNr = 1;
		}
		else if (Type == 'H')
		{
			WriteClstrMember(f, MemberNr, m_Sizes[i], m_Strands[i], m_QueryLabels[i], false,
			  m_PctIds[i]);
			++MemberNr;
		}
	}
	CloseStdioFile(f);
}
