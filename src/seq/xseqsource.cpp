#include "seq/xseqsource.h"

#include "runtime/myutils.h"
#include "seq/objmgr.h"
#include "seq/orf.h"
#include "seq/seqinfo.h"

namespace
{

// The amino letter of a codon, 'X' when a base is not A, C, G, T or U (either case).
inline byte CodonChar(byte c1, byte c2, byte c3)
{
	const byte a = g_CharToLetterNucleo[c1];
	const byte b = g_CharToLetterNucleo[c2];
	const byte c = g_CharToLetterNucleo[c3];
	if (a > 3 || b > 3 || c > 3)
		return 'X';
	return g_LetterToCharAmino[g_CodonToLetter[16*a + 4*b + c]];
}

inline int64_t GetFrameStartPos(int64_t L, int Frame)
{
	return Frame > 0 ? Frame - 1 : L + Frame;
}

} // namespace

XSeqSource::XSeqSource(SeqSource *NucSrc)
{
	m_NucSrc = NucSrc;
	m_ORFStyle = opt_orfstyle & (ORFSTYLE_StartAtFrameStart | ORFSTYLE_StartAfterStop |
	  ORFSTYLE_KeepUnterminated | ORFSTYLE_IncludeStop);
}

XSeqSource::~XSeqSource()
{
	if (m_NucSeq != nullptr)
	{
		m_NucSeq->Down();
		m_NucSeq = nullptr;
	}
}

unsigned XSeqSource::GetPctDone() const
{
	return m_NucSrc->GetPctDone();
}

bool XSeqSource::GetNext(SeqInfo *SI)
{
	// SI is refilled: its reference on an earlier nucleotide record goes first, so a
	// caller that reuses one record never keeps two nucleotide records alive.
	SI->ClearORF();
	if (m_Done)
		return false;

	const unsigned MinCodons = opt_mincodons == 0 ? 1 : opt_mincodons;
	for (;;)
	{
		if (m_NucSeq == nullptr)
		{
			// Records come from this source's own pool: the wrapped source may be shared
			// by other threads, whose pools this thread must never touch.
			asserta(m_ObjMgr != nullptr);
			SeqInfo *NucSeq = GetSeqInfo(m_ObjMgr);
			if (!m_NucSrc->GetNext(NucSeq))
			{
				NucSeq->Down();
				m_Done = true;
				return false;
			}
			if (NucSeq->m_L <= 2)
			{
				NucSeq->Down();
				continue;
			}
			m_NucSeq = NucSeq;
			m_Frame = -3;
			m_Pos = GetFrameStartPos(NucSeq->m_L, m_Frame);
		}

		const byte *Seq = m_NucSeq->m_Seq;
		const int64_t L = m_NucSeq->m_L;
		SI->Init(m_NucSeq->m_Index);
		SI->AllocSeq(m_NucSeq->m_L);
		byte *Amino = SI->m_SeqBuffer;

		while (m_Frame <= 3)
		{
			const int Frame = m_Frame;
			const bool Plus = (Frame > 0);
			// Only two states exist between calls: at a frame start (open with bit 1), or
			// just after a stop (open with bit 2); an open ORF then holds no letters yet.
			bool Open = (m_Pos == GetFrameStartPos(L, Frame)) ?
			  (m_ORFStyle & ORFSTYLE_StartAtFrameStart) != 0 :
			  (m_ORFStyle & ORFSTYLE_StartAfterStop) != 0;
			int64_t StartPos = m_Pos;
			unsigned n = 0;
			bool Found = false;
			for (;;)
			{
				// Signed positions: the backward scan ends below 0.
				if (Plus ? m_Pos + 2 >= L : m_Pos < 2)
					break;
				const int64_t CodonPos = m_Pos;
				byte c;
				if (Plus)
				{
					c = CodonChar(Seq[m_Pos], Seq[m_Pos+1], Seq[m_Pos+2]);
					m_Pos += 3;
				}
				else
				{
					c = CodonChar(g_CharToCompChar[Seq[m_Pos]], g_CharToCompChar[Seq[m_Pos-1]],
					  g_CharToCompChar[Seq[m_Pos-2]]);
					m_Pos -= 3;
				}

				if (c == '*')
				{
					if (Open && (m_ORFStyle & ORFSTYLE_IncludeStop))
						Amino[n++] = '*';
					Found = (Open && n >= MinCodons);
					if (Found)
						break;
					Open = (m_ORFStyle & ORFSTYLE_StartAfterStop) != 0;
					StartPos = m_Pos;
					n = 0;
					continue;
				}
				if (!Open)
				{
					if (c != 'M')
						continue;
					Open = true;
					StartPos = CodonPos;
				}
				Amino[n++] = c;
			}

			if (!Found)
			{
				Found = (Open && (m_ORFStyle & ORFSTYLE_KeepUnterminated) && n >= MinCodons);
				m_Frame = (Frame == -1) ? 1 : Frame + 1;
				if (m_Frame <= 3)
					m_Pos = GetFrameStartPos(L, m_Frame);
			}
			if (!Found)
				continue;

			SI->m_L = n;
			SI->SetLabel(m_NucSeq->m_Label);
			SI->m_IsORF = true;
			m_NucSeq->Up();
			SI->m_ORFNucSeq = m_NucSeq;
			SI->m_ORFFrame = Frame;
			SI->m_ORFNucLen = m_NucSeq->m_L;
			int64_t Lo, Hi;
			if (Plus)
			{
				Lo = StartPos;
				Hi = StartPos + 3*int64_t(n) - 1;
			}
			else
			{
				Hi = StartPos;
				Lo = StartPos + 1 - 3*int64_t(n);
			}
			asserta((Hi - Lo)%3 == 2);
			asserta(Lo < Hi);
			asserta(Hi < int64_t(m_NucSeq->m_L));
			asserta(Lo >= 0);
			SI->m_ORFNucLo = unsigned(Lo);
			SI->m_ORFNucHi = unsigned(Hi);
			return true;
		}

		// This record has no further ORF: let it go back to the pool.
		m_NucSeq->Down();
		m_NucSeq = nullptr;
	}
}
