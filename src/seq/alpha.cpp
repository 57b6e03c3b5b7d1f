/*
 * Converts between letter bytes and numeric codes for nucleotides and amino acids, complements and
 * reverse-complements nucleotide text, translates codons, and turns packed words back into text.
 * The fixed tables are filled at compile time from small constexpr rules, while the three IUPAC
 * tables are filled by InitIUPAC, which a static object's constructor runs. AlphaInfo either
 * points at the fixed nucleotide or amino tables or, for a reduced alphabet, fills tables of its
 * own in which each amino letter maps to its group number.
 */
#include "seq/alpha.h"

#include "runtime/myutils.h"

#include <cctype>
#include <cstring>

// The fixed tables are generated at compile time from one rule per table, so they are
// constant-initialised: other static initialisers may read them before main.
#define VX_T4(f, b) f((b) + 0), f((b) + 1), f((b) + 2), f((b) + 3)
#define VX_T16(f, b) VX_T4(f, b), VX_T4(f, (b) + 4), VX_T4(f, (b) + 8), VX_T4(f, (b) + 12)
#define VX_T64(f, b) VX_T16(f, b), VX_T16(f, (b) + 16), VX_T16(f, (b) + 32), VX_T16(f, (b) + 48)
// VX_T256 expands to f(0) through f(255) in order, so entry i of each table is its rule applied to
// byte i.
#define VX_T256(f) VX_T64(f, 0), VX_T64(f, 64), VX_T64(f, 128), VX_T64(f, 192)

namespace
{

// A letter's position here is its amino code (A is 0, Y is 19); code 20 stands for a stop.
constexpr char AMINO_CHARS[] = "ACDEFGHIKLMNPQRSTVWY";

// The standard genetic code with codons in A, C, G, T order of the three bases
// (first base most significant); '*' is a stop.
constexpr char CODON_CHARS[] = "KNKNTTTTRSRSIIMIQHQHPPPPRRRRLLLLEDEDAAAAGGGGVVVV*Y*YSSSS*CWCLFLF";

constexpr int Upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// U shares T's code, so RNA text reads as DNA.
constexpr byte CharToLetterNucleo(int c)
{
	switch (c)
	{
	case 'A': case 'a': return 0;
	case 'C': case 'c': return 1;
	case 'G': case 'g': return 2;
	case 'T': case 't': case 'U': case 'u': return 3;
	default: return INVALID_LETTER;
	}
}

constexpr byte LetterToCharNucleo(int i) { return i < 4 ? byte("ACGT"[i]) : byte('?'); }

constexpr byte CharToLetterAmino(int c)
{
	int u = Upper(c);
	for (int i = 0; i < 20; ++i)
		if (AMINO_CHARS[i] == u)
			return byte(i);
	return INVALID_LETTER;
}

constexpr byte LetterToCharAmino(int i)
{
	return i < 20 ? byte(AMINO_CHARS[i]) : (i == 20 ? byte('*') : byte('?'));
}

constexpr byte CodonToLetter(int i)
{
	return CODON_CHARS[i] == '*' ? byte(20) : CharToLetterAmino(CODON_CHARS[i]);
}

// Lower-case input gives an upper-case complement; any byte but A, C, G, T, U or N, in either
// case, gives '?'.
constexpr byte CharToCompChar(int c)
{
	switch (Upper(c))
	{
	case 'A': return 'T';
	case 'C': return 'G';
	case 'G': return 'C';
	case 'T': case 'U': return 'A';
	case 'N': return 'N';
	default: return '?';
	}
}

constexpr byte IsNucleoChar(int c)
{
	switch (Upper(c))
	{
	case 'A': case 'C': case 'G': case 'T': case 'U': case 'N': return 1;
	default: return 0;
	}
}

} // namespace

const byte g_CharToLetterNucleo[256] = { VX_T256(CharToLetterNucleo) };
const byte g_LetterToCharNucleo[256] = { VX_T256(LetterToCharNucleo) };
const byte g_CharToLetterAmino[256] = { VX_T256(CharToLetterAmino) };
const byte g_LetterToCharAmino[256] = { VX_T256(LetterToCharAmino) };
const byte g_CodonToLetter[64] = { VX_T64(CodonToLetter, 0) };
const byte g_CharToCompChar[256] = { VX_T256(CharToCompChar) };
const byte g_IsNucleoChar[256] = { VX_T256(IsNucleoChar) };

const float g_AminoBackgroundFreqs[20] =
{
	0.0777f, 0.0161f, 0.0527f, 0.0631f, 0.0417f, 0.0718f, 0.0238f, 0.0606f, 0.0601f, 0.0906f,
	0.0233f, 0.0439f, 0.0456f, 0.0368f, 0.0526f, 0.0639f, 0.0570f, 0.0712f, 0.0134f, 0.0339f,
};

byte g_NucleoCharMask[256];
byte g_IUPACCharMask[256];
byte g_IUPACCompChar[256];

// Mask bits are A 1, C 2, G 4, T and U 8, and every other byte is 0; a code's mask is the OR of
// its bases, so R is 1|4 = 5 and N is 15. Running it again gives the same tables.
void InitIUPAC()
{
	memset(g_NucleoCharMask, 0, sizeof(g_NucleoCharMask));
	const struct { char c; byte Mask; } Bases[] =
	  { {'A', 1}, {'C', 2}, {'G', 4}, {'T', 8}, {'U', 8} };
	for (const auto &b : Bases)
	{
		g_NucleoCharMask[byte(b.c)] = b.Mask;
		g_NucleoCharMask[byte(tolower(b.c))] = b.Mask;
	}
	memcpy(g_IUPACCharMask, g_NucleoCharMask, sizeof(g_IUPACCharMask));

	// Bytes not listed below, gaps and digits among them, complement to themselves, unlike
	// g_CharToCompChar, which gives '?'.
	for (unsigned i = 0; i < 256; ++i)
		g_IUPACCompChar[i] = byte(i);
	const char *Pairs[] = { "AT", "TA", "UA", "CG", "GC", "at", "ta", "ua", "cg", "gc" };
	for (const char *p : Pairs)
		g_IUPACCompChar[byte(p[0])] = byte(p[1]);

	// Ambiguity codes are primer letters, never sequence letters; like the bases they
	// count in either case (a lower-case code complements to a lower-case code).
	const struct { char Code; const char *Bases; char Comp; } Codes[] =
	{
		{ 'M', "AC", 'K' }, { 'R', "AG", 'Y' }, { 'W', "AT", 'W' }, { 'S', "CG", 'S' },
		{ 'Y', "CT", 'R' }, { 'K', "GT", 'M' }, { 'V', "ACG", 'B' }, { 'H', "ACT", 'D' },
		{ 'D', "AGT", 'H' }, { 'B', "CGT", 'V' }, { 'X', "GATC", 'X' }, { 'N', "GATC", 'N' },
	};
	for (const auto &Code : Codes)
	{
		byte Mask = 0;
		for (const char *p = Code.Bases; *p != 0; ++p)
			Mask |= g_NucleoCharMask[byte(*p)];
		g_IUPACCharMask[byte(Code.Code)] = Mask;
		g_IUPACCompChar[byte(Code.Code)] = byte(Code.Comp);
		g_IUPACCharMask[byte(tolower(Code.Code))] = Mask;
		g_IUPACCompChar[byte(tolower(Code.Code))] = byte(tolower(Code.Comp));
	}
}

namespace
{
struct IUPACInit
{
	IUPACInit() { InitIUPAC(); }
};
// These tables are filled during the dynamic initialisation of this file, so static initialisers
// of other files cannot count on them being ready.
IUPACInit g_IUPACInit;
}

// Two bits per letter, with the last letter in the lowest bits: Word 6 with length 2 gives 'G'
// then 'C', so "CG". The text stays valid only until the same thread's next call.
const char *WordToStrNucleo(uint64_t Word, unsigned WordLength)
{
	static thread_local char Str[32];
	asserta(WordLength <= 31);
	for (unsigned i = 0; i < WordLength; ++i)
	{
		Str[WordLength - 1 - i] = char(g_LetterToCharNucleo[Word & 3]);
		Word >>= 2;
	}
	Str[WordLength] = 0;
	return Str;
}

// Base-20 digits, first letter most significant: Word 21 with length 2 gives "CC". Buf needs
// WordLength + 1 bytes, and no length is checked here.
char *WordToStrAminoBuf(uint64_t Word, unsigned WordLength, char *Buf)
{
	for (unsigned i = 0; i < WordLength; ++i)
	{
		Buf[WordLength - 1 - i] = AMINO_CHARS[Word % 20];
		Word /= 20;
	}
	Buf[WordLength] = 0;
	return Buf;
}

const char *WordToStrAmino(uint64_t Word, unsigned WordLength)
{
	static thread_local char Str[32];
	asserta(WordLength <= 31);
	return WordToStrAminoBuf(Word, WordLength, Str);
}

const char *WordToStr(uint64_t Word, unsigned WordLength, bool Nucleo)
{
	return Nucleo ? WordToStrNucleo(Word, WordLength) : WordToStrAmino(Word, WordLength);
}

void RevCompInPlace(byte *Seq, unsigned L)
{
	if (L == 0)
		return;
	size_t i = 0;
	size_t j = size_t(L) - 1;
	// Each pass swaps and complements both ends; the L == 0 return keeps j from wrapping below
	// zero.
	for (; i < j; ++i, --j)
	{
		byte ci = Seq[i];
		Seq[i] = g_CharToCompChar[Seq[j]];
		Seq[j] = g_CharToCompChar[ci];
	}
	// The middle letter of an odd length is complemented in place.
	if (i == j)
		Seq[i] = g_CharToCompChar[Seq[i]];
}

// RCSeq must not overlap Seq (RevCompInPlace covers that case); no terminator is written.
void RevComp(const byte *Seq, unsigned L, byte *RCSeq)
{
	for (size_t i = 0; i < L; ++i)
		RCSeq[L - 1 - i] = g_CharToCompChar[Seq[i]];
}

byte *RevCompAlloc(const byte *Seq, unsigned L)
{
	byte *RCSeq = myalloc<byte>(L, ALLOC_alpha2);
	RevComp(Seq, L, RCSeq);
	return RCSeq;
}

// Keeps case and complements ambiguity codes (R to Y, r to y); unlisted bytes are copied
// unchanged.
void RevCompIUPAC(const byte *Seq, unsigned L, byte *RCSeq)
{
	for (size_t i = 0; i < L; ++i)
		RCSeq[L - 1 - i] = g_IUPACCompChar[Seq[i]];
}

char GetAminoCharFromCodon(char c1, char c2, char c3)
{
	byte n1 = g_CharToLetterNucleo[byte(c1)];
	byte n2 = g_CharToLetterNucleo[byte(c2)];
	byte n3 = g_CharToLetterNucleo[byte(c3)];
	asserta(n1 < 4 && n2 < 4 && n3 < 4);
	// The index is 16*first + 4*second + third: ATG is 0 + 12 + 2 = 14, giving 'M'; TAA is 48, a
	// stop, shown as '*'.
	return char(g_LetterToCharAmino[g_CodonToLetter[16*n1 + 4*n2 + n3]]);
}

void AlphaInfo::SetNucleo()
{
	m_IsNucleo = true;
	m_AlphaSize = 4;
	m_CharToLetter = g_CharToLetterNucleo;
	m_LetterToChar = g_LetterToCharNucleo;
}

void AlphaInfo::SetAmino()
{
	m_IsNucleo = false;
	m_AlphaSize = 20;
	m_CharToLetter = g_CharToLetterAmino;
	m_LetterToChar = g_LetterToCharAmino;
}

// The owned tables are allocated once and reused by later calls; their contents are left for
// FromStr to fill.
void AlphaInfo::AllocTables()
{
	if (m_OwnCharToLetter == nullptr)
	{
		m_OwnCharToLetter = myalloc<byte>(256, ALLOC_alphainfo);
		m_OwnLetterToChar = myalloc<byte>(256, ALLOC_alphainfo);
	}
	m_CharToLetter = m_OwnCharToLetter;
	m_LetterToChar = m_OwnLetterToChar;
}

// Only the exact string "ACGTU" selects the nucleotide alphabet. Otherwise each letter maps to its
// group's number: in "A,KR,..." A gets 0, and K and R get 1. Only upper-case bytes are mapped, so
// lower-case bytes stay INVALID_LETTER in the owned table.
void AlphaInfo::FromStr(const std::string &s)
{
	if (s == "ACGTU")
	{
		SetNucleo();
		return;
	}

	m_IsNucleo = false;
	AllocTables();
	memset(m_OwnLetterToChar, '?', 256);
	memset(m_OwnCharToLetter, INVALID_LETTER, 256);

	const char *Str = s.c_str();
	unsigned Group = 0;
	unsigned GroupSize = 0;
	for (char ch : s)
	{
		if (ch == ',')
		{
			// A comma ends a group only when it has letters: "A,,KR" is "A,KR".
			if (GroupSize > 0)
			{
				++Group;
				GroupSize = 0;
			}
			continue;
		}
		byte c = byte(toupper(byte(ch)));
		byte Letter = g_CharToLetterAmino[c];
		if (Letter == INVALID_LETTER)
			Die("Invalid alpha str, bad letter: '%s'", Str);
		if (m_OwnLetterToChar[Letter] != '?')
			Die("Invalid alpha str, dupe letter %c, '%s'", c, Str);
		// m_OwnLetterToChar is indexed by amino code, not by group, and serves to catch duplicate
		// and missing letters.
		m_OwnLetterToChar[Letter] = c;
		m_OwnCharToLetter[c] = byte(Group);
		++GroupSize;
	}
	// A trailing comma after letters would open a group that no letter maps to, and
	// commas alone give no group at all.
	if (!s.empty() && GroupSize == 0)
		Die("Invalid alpha str, empty group: '%s'", Str);
	m_AlphaSize = Group + 1;

	// Every one of the 20 amino letters must appear, so an empty string dies here.
	for (unsigned i = 0; i < 20; ++i)
		if (m_OwnLetterToChar[i] == '?')
			Die("Invalid alpha str, missing letter %c, '%s'", AMINO_CHARS[i], Str);
}

// Groups come out in order and letters within a group in AMINO_CHARS order, so "RK,A,..." reads
// back as "KR,A,...".
void AlphaInfo::ToStr(std::string &s) const
{
	s.clear();
	if (m_IsNucleo)
	{
		s = "ACGTU";
		return;
	}
	asserta(m_AlphaSize <= 20);
	for (unsigned Group = 0; Group < m_AlphaSize; ++Group)
	{
		if (Group > 0)
			s += ',';
		for (unsigned i = 0; i < 20; ++i)
			if (m_CharToLetter[byte(AMINO_CHARS[i])] == Group)
				s += AMINO_CHARS[i];
	}
}

// Freqs needs m_AlphaSize entries (4 for nucleotides). A group's frequency is the sum of its
// members' frequencies: K and R together give 0.0601 + 0.0526 = 0.1127.
void AlphaInfo::GetLetterFreqs(float *Freqs) const
{
	if (m_IsNucleo)
	{
		for (unsigned i = 0; i < 4; ++i)
			Freqs[i] = 0.25f;
		return;
	}
	for (unsigned i = 0; i < m_AlphaSize; ++i)
		Freqs[i] = 0;
	for (unsigned i = 0; i < 20; ++i)
	{
		byte Letter = m_CharToLetter[byte(AMINO_CHARS[i])];
		asserta(Letter < m_AlphaSize);
		Freqs[Letter] += g_AminoBackgroundFreqs[i];
	}
	float SumFreqs = 0;
	for (unsigned i = 0; i < m_AlphaSize; ++i)
		SumFreqs += Freqs[i];
	asserta(feq(SumFreqs, 1.0));
}
