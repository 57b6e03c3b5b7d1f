/*
 * Keeps the installed hit dispatch and a default that only counts its calls. The counter is
 * atomic, so calls from several threads are each counted and can be read or reset as a whole.
 */
#include "align/hitsink.h"

#include <atomic>

namespace
{

std::atomic<unsigned> g_CountOnlyCalls(0);

} // namespace

WriteHitHSPFn g_WriteHitHSP = WriteHitHSPCountOnly;

void SetWriteHitHSP(WriteHitHSPFn Fn)
{
	g_WriteHitHSP = (Fn != nullptr ? Fn : WriteHitHSPCountOnly);
}

bool WriteHitHSPCountOnly(const SeqData &, const SeqData &, const HSP &, AlnData &)
{
	++g_CountOnlyCalls;
	return false;
}

unsigned GetWriteHitHSPCountOnlyCalls()
{
	return g_CountOnlyCalls.load();
}

void ResetWriteHitHSPCountOnlyCalls()
{
	g_CountOnlyCalls = 0;
}
