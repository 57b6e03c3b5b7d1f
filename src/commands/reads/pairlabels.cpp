/*
 * Tests whether two labels name mates: the same length and exactly one differing position, holding
 * '1' in the first and '2' in the second, so 'x/1' and 'x/2' match but 'x/2' and 'x/1' do not.
 */
#include <cstring>

#include "commands/reads/readpairs.h"
#include "runtime/myutils.h"

bool PairLabelsMatch(const char *Label1, const char *Label2)
{
	const size_t L = strlen(Label1);
	if (strlen(Label2) != L)
	{
		Log("Length\n");
		return false;
	}
	// SIZE_MAX means no differing position seen yet.
	size_t DiffPos = SIZE_MAX;
	for (size_t i = 0; i < L; ++i)
	{
		if (Label1[i] == Label2[i])
			continue;
		if (DiffPos != SIZE_MAX)
		{
			Log("2 diffs\n");
			return false;
		}
		DiffPos = i;
	}
	if (DiffPos == SIZE_MAX)
	{
		Log("No diff\n");
		return false;
	}
	if (Label1[DiffPos] != '1' || Label2[DiffPos] != '2')
	{
		Log("Not 12\n");
		return false;
	}
	return true;
}
