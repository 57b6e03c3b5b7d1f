#pragma once

// The hit file of the threaded index search in the order of the query file, whatever
// the number of workers and however long each query takes.
//
// Every record a worker takes from the shared file source carries its number in the
// file. The worker gathers the lines of every query made from the record (one protein,
// or every reading frame of a nucleotide record) into one block, and hands the block
// to the writer when it takes its next record: the chain of sources above the file
// source never reads ahead, so by then the record is searched whole. The writer writes
// blocks in record order under mutex 3; a block that is finished early waits in the
// writer until every block before it is written.
//
// Waiting blocks are bounded in number and in bytes: a worker that is about to take a
// record waits while either bound is reached. A worker waits only between records,
// holding none, so the oldest unwritten record is always being searched by a worker
// that does not wait; its block, once handed over, is written at once with the blocks
// behind it, and frees the room the others wait for. The bounds can be passed by at most
// one block a worker, since a worker that has taken a record hands its block over
// without waiting.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "seq/seqsource.h"

class FASTASeqSource;

// Mutex 3 (the hit output) as a lock for the writer's condition variable.
struct HitOutputLock
{
	void lock();
	void unlock();
};

class QueryBlockWriter
{
public:
	// The run's bounds of the waiting blocks.
	static constexpr uint64_t DEFAULT_MAX_WAITING_BLOCKS = 4096;
	static constexpr uint64_t DEFAULT_MAX_WAITING_BYTES = uint64_t(64) << 20;

	// The file the blocks go to; null writes nothing, and the blocks are still ordered.
	FILE *m_f = nullptr;
	uint64_t m_MaxWaitingBlocks = DEFAULT_MAX_WAITING_BLOCKS;
	uint64_t m_MaxWaitingBytes = DEFAULT_MAX_WAITING_BYTES;

	// Everything below is guarded by mutex 3.
	// The number of the oldest record whose block is not written yet.
	uint64_t m_NextRecordNr = 0;
	// Finished blocks of later records, by record number, and their bytes.
	std::map<uint64_t, std::string> m_Waiting;
	uint64_t m_WaitingBytes = 0;
	// The most blocks and bytes that were waiting at once, and how many times a worker
	// waited for room.
	uint64_t m_PeakBlocks = 0;
	uint64_t m_PeakBytes = 0;
	uint64_t m_Waits = 0;

private:
	HitOutputLock m_Lock;
	std::condition_variable_any m_Room;

public:
	QueryBlockWriter(FILE *f, uint64_t MaxWaitingBlocks = DEFAULT_MAX_WAITING_BLOCKS,
	  uint64_t MaxWaitingBytes = DEFAULT_MAX_WAITING_BYTES);
	QueryBlockWriter(const QueryBlockWriter &) = delete;
	QueryBlockWriter &operator=(const QueryBlockWriter &) = delete;

	// Hands over the whole block of a record (it may be empty) and leaves Block empty.
	// Never waits for other blocks: the block, and the waiting ones it is the last
	// missing piece for, are written, or it waits in the writer.
	void Put(uint64_t RecordNr, std::string &Block);
	// Returns when fewer blocks and fewer bytes than the bounds are waiting. Called by a
	// worker that holds no unfinished record.
	void WaitForRoom();
	// After the workers have ended: every one of RecordCount records written (an
	// assertion), and the peaks to the log.
	void Finish(uint64_t RecordCount);

private:
	void Write(const std::string &Block);
};

// One worker's numbered reads from the shared file source. Before it takes the next
// record it hands the block of the one before to the writer, and waits for room.
class QueryBlockSource : public SeqSource
{
public:
	FASTASeqSource *m_File = nullptr;
	QueryBlockWriter *m_Writer = nullptr;
	// The lines of the current record so far; the worker's output sink appends to it.
	std::string m_Block;
	uint64_t m_RecordNr = 0;
	bool m_HaveRecord = false;

public:
	QueryBlockSource(FASTASeqSource *File, QueryBlockWriter *Writer);
	bool GetNext(SeqInfo *SI) override;
	bool GetIsNucleo() override;
	unsigned GetPctDone() const override;
};
