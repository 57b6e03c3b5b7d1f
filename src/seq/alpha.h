#pragma once

// Letter codes: fixed 256-entry tables from letter bytes to nucleotide codes 0..3 and
// amino-acid codes 0..19 (255 for any other byte), codes back to letters, complements,
// the standard genetic code, and the IUPAC tables built at start-up. Sequences keep the
// letters as read; the tables are applied on the fly.

#include <cstdint>
#include <string>

typedef unsigned char byte;

const byte INVALID_LETTER = 255;

extern const byte g_CharToLetterNucleo[256];
extern const byte g_LetterToCharNucleo[256];
extern const byte g_CharToLetterAmino[256];
extern const byte g_LetterToCharAmino[256];
extern const byte g_CodonToLetter[64];
extern const byte g_CharToCompChar[256];
extern const byte g_IsNucleoChar[256];
extern const float g_AminoBackgroundFreqs[20];

// Built once before main.
extern byte g_NucleoCharMask[256];
extern byte g_IUPACCharMask[256];
extern byte g_IUPACCompChar[256];
void InitIUPAC();

inline bool IsGap(char c) { return c == '-' || c == '.'; }

const char *WordToStr(uint64_t Word, unsigned WordLength, bool Nucleo);
const char *WordToStrNucleo(uint64_t Word, unsigned WordLength);
const char *WordToStrAmino(uint64_t Word, unsigned WordLength);
char *WordToStrAminoBuf(uint64_t Word, unsigned WordLength, char *Buf);

void RevCompInPlace(byte *Seq, unsigned L);
void RevComp(const byte *Seq, unsigned L, byte *RCSeq);
byte *RevCompAlloc(const byte *Seq, unsigned L);
void RevCompIUPAC(const byte *Seq, unsigned L, byte *RCSeq);

// All three letters must be A, C, G, T or U (either case).
char GetAminoCharFromCodon(char c1, char c2, char c3);

// One alphabet: standard nucleotide, standard amino acid, or a reduced amino-acid
// alphabet given as comma-separated letter groups.
class AlphaInfo
{
public:
	bool m_IsNucleo = false;
	unsigned m_AlphaSize = 0;
	const byte *m_CharToLetter = nullptr;
	const byte *m_LetterToChar = nullptr;
	byte *m_OwnCharToLetter = nullptr;
	byte *m_OwnLetterToChar = nullptr;

public:
	void SetNucleo();
	void SetAmino();
	void AllocTables();
	void FromStr(const std::string &s);
	void ToStr(std::string &s) const;
	void GetLetterFreqs(float *Freqs) const;
};
