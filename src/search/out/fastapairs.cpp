#include "search/out/fastapairs.h"

#include <cstdint>
#include <cstring>

#include "align/alndata.h"
#include "runtime/myutils.h"

void WriteFastaPair(FILE *f, const AlnData &AD)
{
	if (f == nullptr)
		return;

	const bool Nucleo = AD.SA.Nucleo;
	asserta(AD.SB.Nucleo == Nucleo);
	if (Nucleo)
		asserta(!AD.SA.RevComp);
	const char *Strand = "";
	if (Nucleo)
		Strand = AD.SB.RevComp ? "-" : "+";

	// The rows read letters by the path: the path is checked against the segment
	// before any letter is read, so a faulty hit stops the run instead of reading
	// past its sequences.
	const char *Path = (AD.Path.Start == nullptr ? "" : AD.Path.Start);
	const size_t ColCount = strlen(Path);
	uint64_t i = 0;
	uint64_t j = 0;
	for (size_t Col = 0; Col < ColCount; ++Col)
	{
		switch (Path[Col])
		{
		case 'M': ++i; ++j; break;
		case 'D': ++i; break;
		case 'I': ++j; break;
		default: asserta(false);
		}
	}
	asserta(i == AD.HSP.Leni);
	asserta(j == AD.HSP.Lenj);
	if (ColCount > 0)
	{
		asserta(uint64_t(AD.HSP.Loi) + AD.HSP.Leni <= AD.SA.L &&
		  uint64_t(AD.HSP.Loj) + AD.HSP.Lenj <= AD.SB.L);
		asserta(AD.SA.Seq != nullptr && AD.SB.Seq != nullptr);
	}

	const char *QueryLabel = (AD.SA.Label == nullptr ? "" : AD.SA.Label);
	const char *TargetLabel = (AD.SB.Label == nullptr ? "" : AD.SB.Label);

	fprintf(f, ">%s\n", QueryLabel);
	// An empty path reads no letter: the views may then hold none.
	const byte *A = (ColCount == 0 ? nullptr : AD.SA.Seq + AD.HSP.Loi);
	for (size_t Col = 0; Col < ColCount; ++Col)
		fputc(Path[Col] == 'I' ? '-' : *A++, f);
	fputc('\n', f);

	fprintf(f, ">%s%s\n", TargetLabel, Strand);
	const byte *B = (ColCount == 0 ? nullptr : AD.SB.Seq + AD.HSP.Loj);
	for (size_t Col = 0; Col < ColCount; ++Col)
		fputc(Path[Col] == 'D' ? '-' : *B++, f);
	fputc('\n', f);
	fputc('\n', f);
}
