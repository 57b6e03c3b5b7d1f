#include "seq/mx.h"

#include "runtime/myutils.h"
#include "seq/alpha.h"

// The Murphy10 reduced amino-acid alphabet scored from a 20 x 20 table: each of the ten
// groups A; KR; DENQ; C; G; H; ILVM; FYW; P; ST is represented by its first letter.

bool g_Murphy10Initialized = false;

static float g_Murphy10[10][10];

static const char MURPHY10_REPS[] = "AKDCGHIFPS";

// Symmetric scores in "ACDEFGHIKLMNPQRSTVWY" order: BLOSUM62, with the first six
// entries of row A (and so of column A) at their unrounded values.
static const float g_Blosum62[20][20] =
{
//	    A       C       D       E       F       G      H   I   K   L   M   N   P   Q   R   S   T   V   W   Y
	{ 3.93f, -0.408f, -1.211f, -1.211f, -2.0746f, 0.16f, -2, -1, -1, -1, -1, -2, -1, -1, -1,  1,  0,  0, -3, -2 }, // A
	{ -0.408f,    9,     -3,     -4,     -2,     -3,     -3, -1, -3, -1, -1, -3, -3, -3, -3, -1, -1, -1, -2, -2 }, // C
	{ -1.211f,   -3,      6,      2,     -3,     -1,     -1, -3, -1, -4, -3,  1, -1,  0, -2,  0, -1, -3, -4, -3 }, // D
	{ -1.211f,   -4,      2,      5,     -3,     -2,      0, -3,  1, -3, -2,  0, -1,  2,  0,  0, -1, -2, -3, -2 }, // E
	{ -2.0746f,  -2,     -3,     -3,      6,     -3,     -1,  0, -3,  0,  0, -3, -4, -3, -3, -2, -2, -1,  1,  3 }, // F
	{ 0.16f,     -3,     -1,     -2,     -3,      6,     -2, -4, -2, -4, -3,  0, -2, -2, -2,  0, -2, -3, -2, -3 }, // G
	{ -2,        -3,     -1,      0,     -1,     -2,      8, -3, -1, -3, -2,  1, -2,  0,  0, -1, -2, -3, -2,  2 }, // H
	{ -1,        -1,     -3,     -3,      0,     -4,     -3,  4, -3,  2,  1, -3, -3, -3, -3, -2, -1,  3, -3, -1 }, // I
	{ -1,        -3,     -1,      1,     -3,     -2,     -1, -3,  5, -2, -1,  0, -1,  1,  2,  0, -1, -2, -3, -2 }, // K
	{ -1,        -1,     -4,     -3,      0,     -4,     -3,  2, -2,  4,  2, -3, -3, -2, -2, -2, -1,  1, -2, -1 }, // L
	{ -1,        -1,     -3,     -2,      0,     -3,     -2,  1, -1,  2,  5, -2, -2,  0, -1, -1, -1,  1, -1, -1 }, // M
	{ -2,        -3,      1,      0,     -3,      0,      1, -3,  0, -3, -2,  6, -2,  0,  0,  1,  0, -3, -4, -2 }, // N
	{ -1,        -3,     -1,     -1,     -4,     -2,     -2, -3, -1, -3, -2, -2,  7, -1, -2, -1, -1, -2, -4, -3 }, // P
	{ -1,        -3,      0,      2,     -3,     -2,      0, -3,  1, -2,  0,  0, -1,  5,  1,  0, -1, -2, -2, -1 }, // Q
	{ -1,        -3,     -2,      0,     -3,     -2,      0, -3,  2, -2, -1,  0, -2,  1,  5, -1, -1, -3, -3, -2 }, // R
	{  1,        -1,      0,      0,     -2,      0,     -1, -2,  0, -2, -1,  1, -1,  0, -1,  4,  1, -2, -3, -2 }, // S
	{  0,        -1,     -1,     -1,     -2,     -2,     -2, -1, -1, -1, -1,  0, -1, -1, -1,  1,  5,  0, -2, -2 }, // T
	{  0,        -1,     -3,     -2,     -1,     -3,     -3,  3, -2,  1,  1, -3, -2, -2, -3, -2,  0,  4, -3, -1 }, // V
	{ -3,        -2,     -4,     -3,      1,     -2,     -2, -3, -3, -2, -1, -4, -4, -2, -3, -3, -2, -3, 11,  2 }, // W
	{ -2,        -2,     -3,     -2,      3,     -3,      2, -1, -2, -1, -1, -2, -3, -1, -2, -2, -2, -1,  2,  7 }, // Y
};

static void InitMurphy10()
{
	const char *Alphabet = "ACDEFGHIKLMNPQRSTVWY";
	for (unsigned i = 0; i < 10; ++i)
	{
		char ci = MURPHY10_REPS[i];
		byte Letteri = g_CharToLetterAmino[byte(ci)];
		asserta(Letteri < 20);
		asserta(Alphabet[Letteri] == ci);
		for (unsigned j = 0; j < 10; ++j)
		{
			char cj = MURPHY10_REPS[j];
			byte Letterj = g_CharToLetterAmino[byte(cj)];
			asserta(Letterj < 20);
			asserta(Alphabet[Letterj] == cj);
			g_Murphy10[i][j] = g_Blosum62[Letteri][Letterj];
		}
	}
	g_Murphy10Initialized = true;
}

namespace
{
struct Murphy10Init
{
	Murphy10Init() { InitMurphy10(); }
};
Murphy10Init g_Murphy10Init;
}

void LogMurphy10()
{
	Log("\n");
	Log("Murphy10/Blosum62:\n");
	Log(" ");
	for (unsigned j = 0; j < 10; ++j)
		Log(" %7c", MURPHY10_REPS[j]);
	Log("\n");
	for (unsigned i = 0; i < 10; ++i)
	{
		Log("%c ", MURPHY10_REPS[i]);
		for (unsigned j = 0; j < 10; ++j)
			Log(" %7.2f", g_Murphy10[i][j]);
		Log("\n");
	}
}
