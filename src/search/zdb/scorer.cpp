/*
 * Scores the one alignment it holds with the alignment parameters and E-value statistics given at
 * construction, which it only points at. Every getter asserts that a hit is held, and both the bit
 * score and the E-value start from the raw score of the path.
 */
#include "search/zdb/scorer.h"

#include <cfloat>

#include "align/alignresult.h"
#include "align/alnparams.h"
#include "align/evalue.h"
#include "align/identity/identity.h"
#include "runtime/myutils.h"
#include "seq/seqinfo.h"

Scorer::Scorer(const AlnParams *AP, const EStats *ES)
{
	m_AP = AP;
	m_ES = ES;
	m_AR = nullptr;
}

Scorer::~Scorer()
{
	ClearAR();
}

void Scorer::SetAR(AlignResult *AR)
{
	if (AR == m_AR)
		return;
	// Take the new reference first: AR may be kept alive only by the one released.
	if (AR != 0)
		AR->Up();
	ClearAR();
	m_AR = AR;
}

void Scorer::ClearAR()
{
	if (m_AR != 0)
	{
		AlignResult *AR = m_AR;
		// The pointer is emptied before Down, so the scorer never refers to a hit while that hit's
		// count drops.
		m_AR = nullptr;
		AR->Down();
	}
}

float Scorer::GetRawScore() const
{
	asserta(m_AR != 0);
	if (!m_AR->m_Local)
		Die("AlnParams::ScoreGlobalPath not impl");
	return m_AP->ScorePath(m_AR->GetQuerySeq(), m_AR->GetTargetSeq(), m_AR->GetPath());
}

float Scorer::GetBitScore() const
{
	asserta(m_AR != 0);
	return m_ES->GetBitScore(GetRawScore(), m_AR->m_Gapped);
}

float Scorer::GetEvalue() const
{
	asserta(m_AR != 0);
	asserta(m_AR->m_Query != 0);
	if (!m_AR->m_Local)
		return FLT_MAX;
	return m_ES->GetEvalue(GetRawScore(), m_AR->m_Query->m_L, m_AR->m_Gapped);
}

float Scorer::GetFractId() const
{
	asserta(m_AR != 0);
	return float(GetFractIdNoText(m_AR->GetQuerySeq(), m_AR->GetTargetSeq(),
	  m_AR->GetPath(), m_AP->Nucleo, opt_iddef));
}
