#pragma once

// The stdio file layer: every wrapper either succeeds or ends the run through Die with
// a message naming the call and, where there is one, the errno text. Streams opened
// here get a 32000-byte buffer; the caller owns them and closes with CloseStdioFile.

#include <cstdint>
#include <cstdio>
#include <string>

FILE *OpenStdioFile(const std::string &FileName);
// An output, opened by the rules of runtime/outputfiles.h: a regular file for reading
// and writing ("wb+"), under a temporary name until the run ends once outputs are
// staged; a pipe, FIFO or device for writing only; standard output or standard error
// through its own descriptor. A later open of FileName for reading in the same run
// reads what was written to it. InPlace writes a regular file where it is, for an
// output that must show what a failed run got to (the log, a flushed --px).
FILE *CreateStdioFile(const std::string &FileName, bool InPlace = false);
// A scratch file of this run, made with O_EXCL, for writing; its command deletes it
// (DeleteScratchFile), and a failed or stopped run removes it.
FILE *CreateScratchStdioFile(const std::string &FileName);
// Ends the run when anything written to f failed (a full device, say), naming the file.
void CloseStdioFile(FILE *f);
// Flushes and closes standard output; a failed write ends the run with status 1.
void CloseStdout();
// Flushes standard output, which a failed write ends the run as CloseStdout does.
void FlushStdout();
// Records why a write to f failed, for the report of its close (the first one counts).
void NoteStdioWriteError(FILE *f, int e);
// The name f was opened under ("standard output" and so on for the standard streams).
std::string GetStdioFileName(FILE *f);
void FlushStdioFile(FILE *f);
void ReadStdioFile(FILE *f, void *Buffer, unsigned Bytes);
void WriteStdioFile(FILE *f, const void *Buffer, unsigned Bytes);
void ReadStdioFile(FILE *f, int64_t Pos, void *Buffer, unsigned Bytes);
void WriteStdioFile(FILE *f, int64_t Pos, const void *Buffer, unsigned Bytes);
void SetStdioFilePos(FILE *f, int64_t Pos);
int64_t GetStdioFilePos(FILE *f);
int64_t GetFileSize(FILE *f);
bool ReadLineStdioFile(FILE *f, std::string &Line);
bool ReadLineStdioFile(FILE *f, char *Line, int Bytes);

// The whole file in one block of Size + 1 bytes from myalloc, a zero byte after the
// contents. The caller owns the block and releases it with myfree.
unsigned char *ReadAllStdioFile(const std::string &FileName, int64_t &Size);
// The whole content of an open stream (seekable or not), released the same way.
unsigned char *ReadAllStdioFile(FILE *f, unsigned &Size);

void CopyStdioFile(FILE *fFrom, FILE *fTo);
void RenameStdioFile(const std::string &OldName, const std::string &NewName);
void DeleteStdioFile(const std::string &FileName);
bool StdioFileExists(const std::string &FileName);
bool IsSeekableStdioFile(FILE *f);
bool IsTerminal(int fd);
// Closes the log and opens FileName (if not empty) as the new one, written in place.
void SetLogFileName(const std::string &FileName);
// Writes what the log holds buffered; a failed write ends the run, naming the log.
void FlushLogFile();
void LogStdioFileState(FILE *f);

// Whether the stream's descriptor holds a buffer from the table (tests).
bool HasStdioBuffer(int fd);
