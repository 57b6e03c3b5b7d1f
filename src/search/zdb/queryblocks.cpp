/*
 * Turns numbered record blocks into file-order output. Workers each write through their own
 * QueryBlockSource, and every source shares one QueryBlockWriter. Before a source reads a record,
 * it hands the previous record's block to the writer, then waits for room. The writer either
 * writes a block straight away or parks it in m_Waiting, all under mutex 3. Once the missing
 * earlier block arrives, the writer drains the parked blocks that follow it.
 */
#include "search/zdb/queryblocks.h"

#include <algorithm>
#include <mutex>

#include "runtime/myutils.h"
#include "runtime/threads.h"
#include "seq/fastaseqsource.h"

namespace
{

const unsigned HIT_OUTPUT_MUTEX = 3;

} // namespace

void HitOutputLock::lock()
{
	LockMutex(HIT_OUTPUT_MUTEX);
}

void HitOutputLock::unlock()
{
	UnlockMutex(HIT_OUTPUT_MUTEX);
}

QueryBlockWriter::QueryBlockWriter(FILE *f, uint64_t MaxWaitingBlocks, uint64_t MaxWaitingBytes)
{
	asserta(MaxWaitingBlocks > 0 && MaxWaitingBytes > 0);
	m_f = f;
	m_MaxWaitingBlocks = MaxWaitingBlocks;
	m_MaxWaitingBytes = MaxWaitingBytes;
}

void QueryBlockWriter::Write(const std::string &Block)
{
	if (m_f == 0)
		return;
	const size_t Bytes = Block.size();
	for (size_t Done = 0; Done < Bytes; )
	{
		// WriteStdioFile takes an unsigned count, so a block goes out in pieces of at most 1 GiB;
		// a 3 GiB block takes three writes.
		const size_t Chunk = std::min(Bytes - Done, size_t(1) << 30);
		WriteStdioFile(m_f, Block.data() + Done, unsigned(Chunk));
		Done += Chunk;
	}
}

void QueryBlockWriter::Put(uint64_t RecordNr, std::string &Block)
{
	std::unique_lock<HitOutputLock> Lock(m_Lock);
	asserta(RecordNr >= m_NextRecordNr && m_Waiting.count(RecordNr) == 0);
	if (RecordNr != m_NextRecordNr)
	{
		m_WaitingBytes += Block.size();
		m_Waiting.emplace(RecordNr, std::move(Block));
		// The moved-from string is cleared, so the caller's block is surely empty and ready for
		// the next record.
		Block.clear();
		m_PeakBlocks = std::max(m_PeakBlocks, uint64_t(m_Waiting.size()));
		m_PeakBytes = std::max(m_PeakBytes, m_WaitingBytes);
		return;
	}

	Write(Block);
	Block.clear();
	++m_NextRecordNr;
	// Waiters are woken only if parked blocks leave. For example, with 5 and 6 waiting, Put(4)
	// writes 4, 5 and 6, and m_NextRecordNr becomes 7.
	const bool Freed = !m_Waiting.empty() && m_Waiting.begin()->first == m_NextRecordNr;
	while (!m_Waiting.empty() && m_Waiting.begin()->first == m_NextRecordNr)
	{
		std::map<uint64_t, std::string>::iterator First = m_Waiting.begin();
		Write(First->second);
		m_WaitingBytes -= First->second.size();
		m_Waiting.erase(First);
		++m_NextRecordNr;
	}
	if (Freed)
		m_Room.notify_all();
}

void QueryBlockWriter::WaitForRoom()
{
	std::unique_lock<HitOutputLock> Lock(m_Lock);
	if (m_Waiting.size() < m_MaxWaitingBlocks && m_WaitingBytes < m_MaxWaitingBytes)
		return;
	++m_Waits;
	// The wait releases mutex 3 through HitOutputLock while blocked, and it rechecks both bounds
	// after every wakeup.
	m_Room.wait(Lock, [this]
	  {
		return m_Waiting.size() < m_MaxWaitingBlocks && m_WaitingBytes < m_MaxWaitingBytes;
	  });
}

void QueryBlockWriter::Finish(uint64_t RecordCount)
{
	std::unique_lock<HitOutputLock> Lock(m_Lock);
	asserta(m_Waiting.empty() && m_WaitingBytes == 0);
	asserta(m_NextRecordNr == RecordCount);
	Log("\nQuery blocks in file order: at most %llu blocks (%llu bytes) waiting at once, %llu "
	  "waits for room\n", (unsigned long long) m_PeakBlocks, (unsigned long long) m_PeakBytes,
	  (unsigned long long) m_Waits);
}

QueryBlockSource::QueryBlockSource(FASTASeqSource *File, QueryBlockWriter *Writer)
{
	asserta(File != 0 && Writer != 0);
	m_File = File;
	m_Writer = Writer;
}

bool QueryBlockSource::GetNext(SeqInfo *SI)
{
	if (m_HaveRecord)
	{
		m_Writer->Put(m_RecordNr, m_Block);
		m_HaveRecord = false;
	}
	m_Writer->WaitForRoom();
	// At end of input m_HaveRecord stays false, so a later call does not hand over a block a
	// second time.
	m_HaveRecord = m_File->GetNextNumbered(SI, m_RecordNr);
	return m_HaveRecord;
}

bool QueryBlockSource::GetIsNucleo()
{
	return m_File->GetIsNucleo();
}

unsigned QueryBlockSource::GetPctDone() const
{
	return m_File->GetPctDone();
}
