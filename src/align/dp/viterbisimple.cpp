#include "align/dp/dpwork.h"

// Reference global engines: full matrices over prefixes, M[i][j], D[i][j] and I[i][j]
// the best scores of aligning A[0..i-1] with B[0..j-1] ending in that state, and a
// letter traceback per state. Written for clarity, not speed; the fast engines are
// checked against them.

static Mx<float> g_SimpleM;
static Mx<float> g_SimpleD;
static Mx<float> g_SimpleI;
static Mx<char> g_SimpleTBM;
static Mx<char> g_SimpleTBD;
static Mx<char> g_SimpleTBI;

static Mx<float> g_SimpleBandM;
static Mx<float> g_SimpleBandD;
static Mx<float> g_SimpleBandI;
static Mx<char> g_SimpleBandTBM;
static Mx<char> g_SimpleBandTBD;
static Mx<char> g_SimpleBandTBI;

void GetSimpleMxs(Mx<float> **M, Mx<float> **D, Mx<float> **I)
{
	*M = &g_SimpleM;
	*D = &g_SimpleD;
	*I = &g_SimpleI;
}

void GetSimpleBandMxs(Mx<float> **M, Mx<float> **D, Mx<float> **I)
{
	*M = &g_SimpleBandM;
	*D = &g_SimpleBandD;
	*I = &g_SimpleBandI;
}

namespace
{

struct SimpleMxs
{
	Mx<float> &M;
	Mx<float> &D;
	Mx<float> &I;
	Mx<char> &TBM;
	Mx<char> &TBD;
	Mx<char> &TBI;
};

// Chooses between opening from M and extending; OpenOnTie is false only for the
// right-end I state along the bottom row.
inline void GapState(float Open, float Ext, bool OpenOnTie, float &Value, char &TB,
  char ExtLetter)
{
	if (OpenOnTie ? (Open >= Ext) : (Open > Ext))
	{
		Value = Open;
		TB = 'M';
	}
	else
	{
		Value = Ext;
		TB = ExtLetter;
	}
}

// Box null: every cell. Otherwise a cell where A[i] meets B[j] outside the box holds
// minus infinity in all three states; the right-end D column and the bottom I row are
// computed everywhere, from minus infinity where they would leave the box.
float SimpleViterbi(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, const DiagBox *Box, const char *MxName, SimpleMxs &Mxs,
  char &EndState)
{
	const std::string Name(MxName);
	Mxs.M.Alloc((Name + "M").c_str(), LA + 1, LB + 1);
	Mxs.D.Alloc((Name + "D").c_str(), LA + 1, LB + 1);
	Mxs.I.Alloc((Name + "I").c_str(), LA + 1, LB + 1);
	Mxs.TBM.Alloc((Name + "TBM").c_str(), LA + 1, LB + 1);
	Mxs.TBD.Alloc((Name + "TBD").c_str(), LA + 1, LB + 1);
	Mxs.TBI.Alloc((Name + "TBI").c_str(), LA + 1, LB + 1);
	float **M = Mxs.M.m_Data;
	float **D = Mxs.D.m_Data;
	float **I = Mxs.I.m_Data;
	char **TBM = Mxs.TBM.m_Data;
	char **TBD = Mxs.TBD.m_Data;
	char **TBI = Mxs.TBI.m_Data;

	auto InBox = [&](unsigned i, unsigned j) { return Box == nullptr || Box->InBox(i, j); };

	for (unsigned i = 0; i <= LA; ++i)
	{
		for (unsigned j = 0; j <= LB; ++j)
		{
			M[i][j] = MINUS_INFINITY;
			D[i][j] = MINUS_INFINITY;
			I[i][j] = MINUS_INFINITY;
			TBM[i][j] = '?';
			TBD[i][j] = '?';
			TBI[i][j] = '?';
		}
	}
	M[0][0] = 0;
	TBM[0][0] = '!';

	for (unsigned i = 0; i <= LA; ++i)
	{
		for (unsigned j = 0; j <= LB; ++j)
		{
			if (i > 0 && j > 0 && InBox(i - 1, j - 1))
			{
				const float d = D[i-1][j-1];
				const float m = M[i-1][j-1];
				const float g = I[i-1][j-1];
				float Pred = d;
				char c = 'D';
				if (!(d > m))
				{
					Pred = m;
					c = 'M';
				}
				if (g > Pred)
				{
					Pred = g;
					c = 'I';
				}
				M[i][j] = Pred + AP.SubstMx[A[i-1]][B[j-1]];
				TBM[i][j] = c;
			}

			if (i > 0 && (j == LB || InBox(i - 1, j)))
			{
				float Open = AP.OpenB, Ext = AP.ExtB;
				if (j == 0)
				{
					Open = AP.OpenBL;
					Ext = AP.ExtBL;
				}
				else if (j == LB)
				{
					Open = AP.OpenBR;
					Ext = AP.ExtBR;
				}
				GapState(M[i-1][j] + Open, D[i-1][j] + Ext, true, D[i][j], TBD[i][j], 'D');
			}

			if (j > 0 && (i == LA || InBox(i, j - 1)))
			{
				float Open = AP.OpenA, Ext = AP.ExtA;
				if (i == 0)
				{
					Open = AP.OpenAL;
					Ext = AP.ExtAL;
				}
				else if (i == LA)
				{
					Open = AP.OpenAR;
					Ext = AP.ExtAR;
				}
				GapState(M[i][j-1] + Open, I[i][j-1] + Ext, i != LA, I[i][j], TBI[i][j], 'I');
			}
		}
	}

	float Score = M[LA][LB];
	EndState = 'M';
	if (D[LA][LB] > Score)
	{
		Score = D[LA][LB];
		EndState = 'D';
	}
	if (I[LA][LB] > Score)
	{
		Score = I[LA][LB];
		EndState = 'I';
	}
	return Score;
}

void SimpleTraceBack(unsigned LA, unsigned LB, char State, SimpleMxs &Mxs, PathData &Path)
{
	GrowPathForTraceBack(Path, LA, LB);
	char *p = Path.End;
	*p = 0;
	unsigned i = LA;
	unsigned j = LB;
	while (i > 0 || j > 0)
	{
		*--p = State;
		switch (State)
		{
		case 'M':
			asserta(i > 0 && j > 0);
			State = Mxs.TBM.m_Data[i][j];
			--i;
			--j;
			break;
		case 'D':
			asserta(i > 0);
			State = Mxs.TBD.m_Data[i][j];
			--i;
			break;
		case 'I':
			asserta(j > 0);
			State = Mxs.TBI.m_Data[i][j];
			--j;
			break;
		default:
			Die("TraceBack, invalid state %c", State);
		}
	}
	Path.Start = p;
}

} // namespace

float ViterbiSimple(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, PathData &Path)
{
	CheckDPCells("ViterbiSimple", LA, LB);
	if (LA == 0 || LB == 0)
		return AlignEmptySide(LA, LB, AP, Path);
	SimpleMxs Mxs = { g_SimpleM, g_SimpleD, g_SimpleI, g_SimpleTBM, g_SimpleTBD, g_SimpleTBI };
	char State = '?';
	float Score = SimpleViterbi(A, LA, B, LB, AP, nullptr, "Simple", Mxs, State);
	SimpleTraceBack(LA, LB, State, Mxs, Path);
	return Score;
}

float ViterbiSimpleBand(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned DiagLo, unsigned DiagHi, PathData &Path)
{
	CheckDPCells("ViterbiSimpleBand", LA, LB);
	if (LA == 0 || LB == 0)
		return AlignEmptySide(LA, LB, AP, Path);
	asserta(DiagLo <= DiagHi);
	DiagBox Box;
	Box.Init(LA, LB, DiagLo, DiagHi);
	asserta(Box.InBox(0, 0));
	asserta(Box.InBox(LA - 1, LB - 1));
	SimpleMxs Mxs = { g_SimpleBandM, g_SimpleBandD, g_SimpleBandI, g_SimpleBandTBM,
	  g_SimpleBandTBD, g_SimpleBandTBI };
	char State = '?';
	float Score = SimpleViterbi(A, LA, B, LB, AP, &Box, "SimpleBand", Mxs, State);
	SimpleTraceBack(LA, LB, State, Mxs, Path);
	return Score;
}
