#include "align/dp/dpwork.h"

// The reference score of a global path: the columns' terms added left to right to a
// running sum that starts at 0, which is the order in which the engines build their
// scores, so the two agree bit for bit.
float ScorePath(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, const char *Path)
{
	float Score = 0;
	unsigned i = 0;
	unsigned j = 0;
	char Prev = 0;
	for (const char *p = Path; *p != 0; ++p)
	{
		const char c = *p;
		switch (c)
		{
		case 'M':
			asserta(i < LA);
			asserta(j < LB);
			Score += AP.SubstMx[A[i]][B[j]];
			++i;
			++j;
			break;
		case 'D':
			asserta(i < LA);
			if (Prev == 0)
				Score += AP.OpenBL;
			else if (Prev == 'M')
				Score += (j == LB ? AP.OpenBR : AP.OpenB);
			else if (Prev == 'D')
				Score += (j == 0 ? AP.ExtBL : (j == LB ? AP.ExtBR : AP.ExtB));
			++i;
			break;
		case 'I':
			asserta(j < LB);
			if (Prev == 0)
				Score += AP.OpenAL;
			else if (Prev == 'M')
				Score += (i == LA ? AP.OpenAR : AP.OpenA);
			else if (Prev == 'I')
				Score += (i == 0 ? AP.ExtAL : (i == LA ? AP.ExtAR : AP.ExtA));
			++j;
			break;
		default:
			asserta(false);
		}
		Prev = c;
	}
	return Score;
}
