/*
 * Holds the helpers both benchmarks share: parsing labels and SCOP ids, settings from options,
 * parsing and ordering E-values, file progress, and the block line reader. ParseEvalueField tries
 * an exact fast path first and falls back to strtod, and the two give the same bits for any text
 * both accept. EvalueSortKey maps E to an unsigned key that sorts like E, and KeyToEvalue undoes
 * it. BlockLineReader owns one growable buffer, whose starting size is the file-wide block
 * setting, and hands out lines that point into it.
 */
#include "commands/pdb40/pdb40.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/myutils.h"

namespace
{

// 8 MiB. Each new reader reads g_BlockBytes, so a test setting affects only readers made after it.
const uint64_t DEFAULT_BLOCK_BYTES = 8u << 20;
uint64_t g_BlockBytes = DEFAULT_BLOCK_BYTES;

// Powers of ten that doubles hold exactly.
const double g_Pow10[23] =
{
	1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
	1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22
};

// Simple decimal text whose value a double computes correctly rounded in one exact
// operation: a mantissa below 2^53 times or divided by an exact power of ten. That is
// the value strtod returns for the same text, so the two agree bit for bit.
bool FastDecimal(const char *s, size_t n, double &d)
{
	size_t i = 0;
	bool Neg = false;
	if (i < n && (s[i] == '+' || s[i] == '-'))
	{
		Neg = (s[i] == '-');
		++i;
	}
	uint64_t Mant = 0;
	unsigned Digits = 0;
	int Exp10 = 0;
	bool Any = false;
	for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
	{
		Any = true;
		// Leading zeros neither count as digits nor change Mant, so "0.00012" ends with Mant 12
		// and two digits.
		if (Mant == 0 && s[i] == '0')
			continue;
		// Fifteen digits keep Mant below 10^15, under 2^53, so the conversion to double is exact.
		if (++Digits > 15)
			return false;
		Mant = Mant*10 + unsigned(s[i] - '0');
	}
	if (i < n && s[i] == '.')
	{
		++i;
		for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
		{
			Any = true;
			// Every fraction digit lowers Exp10, leading zeros included, so "0.00012" gives Exp10
			// -5 and the value 12/1e5.
			--Exp10;
			if (Mant == 0 && s[i] == '0')
				continue;
			if (++Digits > 15)
				return false;
			Mant = Mant*10 + unsigned(s[i] - '0');
		}
	}
	if (!Any)
		return false;
	if (i < n && (s[i] == 'e' || s[i] == 'E'))
	{
		++i;
		bool ENeg = false;
		if (i < n && (s[i] == '+' || s[i] == '-'))
		{
			ENeg = (s[i] == '-');
			++i;
		}
		// An exponent marker with no digits after it, as in "1e" or "1e-", is refused here.
		if (i == n)
			return false;
		int e = 0;
		for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
		{
			// Caps e before an int could overflow; any such exponent fails the ±22 range anyway.
			if (e > 1000)
				return false;
			e = e*10 + (s[i] - '0');
		}
		Exp10 += (ENeg ? -e : e);
	}
	if (i != n)
		return false;
	// The table holds powers only to 1e22; any value out of that range, zero mantissas included,
	// goes to strtod.
	if (Exp10 < -22 || Exp10 > 22)
		return false;
	// One multiplication or division of two exact doubles rounds only once.
	double v = double(Mant);
	if (Exp10 < 0)
		v /= g_Pow10[-Exp10];
	else
		v *= g_Pow10[Exp10];
	d = Neg ? -v : v;
	return true;
}

} // namespace

// A label must split into exactly two ':' fields, else the run ends.
void SplitLabel(const std::string &Label, std::string &Name, std::string &SCOPId)
{
	std::vector<std::string> Fields;
	Split(Label, Fields, ':');
	if (Fields.size() != 2)
		Die("Invalid label '%s'", EchoText(Label).c_str());
	Name = Fields[0];
	SCOPId = Fields[1];
}

// "a.1.1.2" gives fold "a.1"; any field count other than four ends the run.
void SCOPIdToFold(const std::string &SCOPId, std::string &Fold)
{
	std::vector<std::string> Fields;
	Split(SCOPId, Fields, '.');
	if (Fields.size() != 4)
		Die("Invalid SCOPId '%s'", EchoText(SCOPId).c_str());
	Fold = Fields[0] + "." + Fields[1];
}

void LabelToFold(const std::string &Label, std::string &Fold)
{
	std::string Name;
	std::string SCOPId;
	SplitLabel(Label, Name, SCOPId);
	SCOPIdToFold(SCOPId, Fold);
}

// Only the base name counts: "out/rap_hits" asks for rap, "rap/hits" does not.
bool NameSaysRap(const std::string &FileName)
{
	const size_t Slash = FileName.find_last_of('/');
	const std::string Base = (Slash == std::string::npos) ? FileName : FileName.substr(Slash + 1);
	return Base.find("rap") != std::string::npos;
}

void GetBenchSettings(const std::string &HitFileName, bool WithIds, BenchSettings &S)
{
	S = BenchSettings();
	S.HitFileName = HitFileName;
	S.LabelFileName = opt_labels;
	// An explicit --rap decides; otherwise the hit file's name does.
	S.Rap = optset_rap ? opt_rap : NameSaysRap(HitFileName);
	S.Factor = optset_ka_dbsize ? opt_ka_dbsize : 1.0;
	S.Verbose = opt_verbose;
	if (HitFileName.empty())
		Die("Missing --input");
	if (WithIds)
	{
		// --ids has a default of its own (for another command), which names no file.
		if (!optset_ids || opt_ids.empty())
			Die("Missing --ids");
		S.IdsFileName = opt_ids;
	}
	if (S.LabelFileName.empty())
		Die("Missing --labels");
}

float ParseEvalueField(const char *s, size_t n, bool &Ok)
{
	Ok = true;
	if (n == 1 && s[0] == '*')
		return FLT_MAX;
	double d;
	if (FastDecimal(s, n, d))
		return float(d);
	std::string Text(s, n);
	// A zero byte inside the text would stop strtod early, so text holding one, or empty text, is
	// refused first.
	if (n == 0 || strlen(Text.c_str()) != n)
	{
		Ok = false;
		return 0;
	}
	char *End = nullptr;
	d = strtod(Text.c_str(), &End);
	// strtod must consume all of the text, so "1e-5x" is refused.
	if (End != Text.c_str() + n || std::isnan(d))
	{
		Ok = false;
		return 0;
	}
	const float f = float(d);
	if (std::isnan(f))
		Ok = false;
	return f;
}

double EvalueFromColumn(float Column, bool Rap)
{
	// With rap the column is log10 of E: a column of -3 gives 1e-3.
	const double E = Rap ? pow(10.0, double(Column)) : double(Column);
	// Minus zero would sort before zero.
	return E == 0 ? 0.0 : E;
}

uint64_t EvalueSortKey(double E)
{
	// Minus zero becomes zero so that both map to one key.
	if (E == 0)
		E = 0.0;
	uint64_t Bits;
	memcpy(&Bits, &E, 8);
	// Negative E has all its bits flipped, so larger magnitudes sort lower. Non-negative E gets
	// the sign bit set, so it sorts above every negative. For example, 1.0 (0x3FF0...) becomes
	// 0xBFF0..., and zero becomes 0x8000000000000000.
	return (Bits >> 63) ? ~Bits : (Bits | (uint64_t(1) << 63));
}

unsigned FilePerMille(uint64_t Pos, uint64_t Size)
{
	if (Size == 0)
		return 0;
	// Pos*1000 is used only when it cannot overflow. Pos equal to Size gives 1000, which is capped
	// to 999.
	const uint64_t r = (Pos <= UINT64_MAX/1000) ? Pos*1000/Size : Pos/(Size/1000 + 1);
	return r > 999 ? 999 : unsigned(r);
}

void BlockLineReader::SetBlockBytesForTest(unsigned Bytes)
{
	asserta(Bytes > 0);
	g_BlockBytes = Bytes;
}

BlockLineReader::BlockLineReader(const std::string &FileName)
{
	m_FileName = FileName;
	m_File = OpenStdioFile(FileName);
	m_BufferBytes = g_BlockBytes;
	m_Buffer = myalloc<char>(m_BufferBytes, ALLOC_myutils);
}

BlockLineReader::~BlockLineReader()
{
	myfree(m_Buffer);
	if (m_File != nullptr)
		CloseStdioFile(m_File);
}

// Keeps the unread tail, moved to the front, and fills the rest; a tail that fills the
// whole buffer (one line longer than it) doubles the buffer.
void BlockLineReader::Refill()
{
	const uint64_t Tail = m_End - m_Start;
	// A tail that fills the buffer holds no line end at all, so the buffer doubles instead of the
	// tail being moved.
	if (Tail == m_BufferBytes)
	{
		const uint64_t NewBytes = m_BufferBytes*2;
		m_Buffer = (char *) myrealloc(m_Buffer, NewBytes, ALLOC_myutils);
		m_BufferBytes = NewBytes;
	}
	else if (m_Start > 0)
		memmove(m_Buffer, m_Buffer + m_Start, Tail);
	m_Start = 0;
	m_End = Tail;
	const size_t n = fread(m_Buffer + m_End, 1, size_t(m_BufferBytes - m_End), m_File);
	// A zero read without an error is end of file; a partial read leaves m_Eof clear, and the next
	// Refill reads zero.
	if (n == 0)
	{
		if (ferror(m_File))
			Die("Read error in %s, errno=%d %s", m_FileName.c_str(), errno, strerror(errno));
		m_Eof = true;
	}
	m_End += n;
	m_Size += n;
}

bool BlockLineReader::GetLine(const char *&Line, size_t &Bytes)
{
	const char *Nl = nullptr;
	for (;;)
	{
		// Refills until a line end lies in the unread bytes or the file has ended. Refill can move
		// or reallocate the buffer, so a returned line is valid only until the next call.
		Nl = (const char *) memchr(m_Buffer + m_Start, '\n', size_t(m_End - m_Start));
		if (Nl != nullptr || m_Eof)
			break;
		Refill();
	}
	const char *Start = m_Buffer + m_Start;
	size_t n;
	if (Nl != nullptr)
	{
		n = size_t(Nl - Start);
		m_Start += n + 1;
	}
	else
	{
		n = size_t(m_End - m_Start);
		m_Start = m_End;
		// An empty tail at end of file is no line, but an empty line ended by '\n' is still
		// returned.
		if (n == 0)
			return false;
	}
	// Lines without '\r' are returned in place; others are copied into m_Line with every '\r'
	// removed, wherever it stands.
	if (memchr(Start, '\r', n) == nullptr)
	{
		Line = Start;
		Bytes = n;
		return true;
	}
	m_Line.clear();
	for (size_t i = 0; i < n; ++i)
		if (Start[i] != '\r')
			m_Line.push_back(Start[i]);
	// A last line of nothing but '\r' bytes is no line.
	if (Nl == nullptr && m_Line.empty())
		return false;
	Line = m_Line.data();
	Bytes = m_Line.size();
	return true;
}
