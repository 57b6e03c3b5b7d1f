#include "runtime/outputfiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "runtime/discardlist.h"
#include "runtime/filefacts.h"
#include "runtime/filemodes.h"
#include "runtime/inplacecopy.h"
#include "runtime/myutils.h"
#include "runtime/outputnames.h"
#include "runtime/scratchfiles.h"
#include "runtime/tempfiles.h"

namespace
{

// A run's output written to a temporary file until the run ends.
struct StagedOutput
{
	// The name as given (for messages) and the file it writes to, with the file that
	// was there when the output was opened.
	InPlaceTarget Target;
	TempFile Temp;
	FILE *File = nullptr;
	// The content goes into the old file in place: its rename would be refused.
	bool CopyBack = false;
	// An unnamed file that takes its final name by a link, not a rename: its directory
	// takes new names but removes none, so it may have no hidden name there.
	bool LinkAtFinal = false;
	// A file is under the final name at the end (the old file, or one made during the
	// run); where it is a regular file, the new file takes its owner, mode and ACL
	// (Kept), else it gets what a new file gets there.
	bool Replaces = false;
	bool KeepsModes = false;
	KeptModes Kept;
	// CloseOutputs has made it ready: nothing is left but its rename or its copy.
	bool Ready = false;
};

// Guards the list; the stop handler reads only the discard list.
std::mutex g_Lock;
std::vector<StagedOutput> g_Staged;
bool g_Staging = false;

FILE *OpenOrDie(const std::string &Path, const char *Mode, const std::string &Name)
{
	FILE *f = fopen(Path.c_str(), Mode);
	if (f == nullptr)
		DieCannotCreate(Name, errno);
	return f;
}

// A stream on fd (-1: the call that made it failed, with errno set).
FILE *FdOpenOrDie(int fd, const char *Mode, const std::string &Name)
{
	FILE *f = (fd < 0) ? nullptr : fdopen(fd, Mode);
	if (f == nullptr)
		DieCannotCreate(Name, errno);
	return f;
}

FILE *OpenStdStream(int StdFd, const std::string &Name)
{
	return FdOpenOrDie(dup(StdFd), "wb", Name);
}

// Gives the new file of s, after its last write (a write by a process that may not
// keep set-ID bits clears them), what creating or replacing its file gives: one that
// replaces a regular file what it keeps of it; any other the mode of a file created
// there (an unnamed file of an output that was new at its open was created so
// already; one made for an old file was made private, and that file may be gone).
void SetClosedPermissions(const StagedOutput &s)
{
	const bool Unnamed = s.Temp.Unnamed();
	if (!s.KeepsModes && Unnamed && !s.Target.HadFinal)
		return;
	const int fd = Unnamed ? s.Temp.KeptFd : open(s.Temp.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return;
	if (!s.KeepsModes)
		(void) fchmod(fd, CreationMode(s.Temp.Dir));
	else
		GiveKeptModes(fd, s.Kept);
	if (!Unnamed)
		close(fd);
}

FILE *OpenStaged(const std::string &Name, const FileFacts *Existing)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	const std::string Final = CanonicalOutputName(Name);
	// One output written again in the same run (two levels of one whole percentage)
	// starts its temporary file again.
	for (StagedOutput &s : g_Staged)
		if (s.Target.Final == Final)
		{
			s.File = OpenOrDie(s.Temp.WrittenName(), "wb+", Name);
			return s.File;
		}

	StagedOutput s;
	s.Target.Name = Name;
	s.Target.Final = Final;
	const std::string Dir = DirPart(Final);
	const std::string Base = Final.substr(Dir.size());
	if (Existing != nullptr)
	{
		s.Target.HadFinal = true;
		s.Target.Dev = Existing->St.st_dev;
		s.Target.Ino = Existing->St.st_ino;
		// Without the mount table, which the close reads once for all the outputs: a
		// file mounted over the name from the same file system is found there, and its
		// content copied in from the temporary file made beside it.
		DirFactsCache Facts(false);
		s.CopyBack = RenameRefused(Facts, Facts.Get(Dir), Final, *Existing);
	}

	StopSignalsHeld Held;
	int fd = -1;
	if (!s.CopyBack)
	{
		int e = 0;
		fd = MakeTempFile(Dir, Base, s.Temp, e, Existing == nullptr ? 0666 : 0600);
		if (fd < 0)
		{
			if (Existing == nullptr || (e != EACCES && e != EPERM && e != EROFS))
				DieCannotCreate(Name, e);
			s.CopyBack = true;
		}
	}
	if (s.CopyBack)
	{
		fd = MakeTempElsewhere(Base, s.Temp);
		// No temporary file anywhere: the only way left is the file itself.
		if (fd < 0)
		{
			Warning("%s is written in place, as no temporary file can be made beside it, in --tmpdir, "
			  "TMPDIR or /tmp: a run that fails or is stopped leaves it cut. Give --tmpdir or TMPDIR a "
			  "directory that takes files to keep it whole.", Name.c_str());
			return OpenOrDie(Name, "wb+", Name);
		}
	}
	s.File = FdOpenOrDie(fd, "wb+", Name);
	g_Staged.push_back(s);
	return s.File;
}

void OpenInPlaceOrDie(StagedOutput &s)
{
	const int e = OpenInPlace(s.Target, s.Temp.WrittenSize());
	if (e != 0)
		DieCannotCreate(s.Target.Name, e);
}

// Makes s ready for a commit that only renames or links its file or copies it into a
// file already open with its room made sure of: every step that can fail is taken
// here, while a failure still changes nothing. The final file and its directory are
// looked at again, since the run may have been long: a file made append-only or
// immutable (neither renamed over nor written in place), a rename that is now refused
// (a directory no longer writable or that takes no removal, a file mounted over the
// name) turns into a copy in place, and the new file takes its owner, mode and ACL
// from the file under the name now. Caller holds g_Lock and the stop signals.
void PrepareCommit(StagedOutput &s, DirFactsCache &Facts)
{
	if (s.CopyBack)
	{
		OpenInPlaceOrDie(s);
		return;
	}
	const std::string &Final = s.Target.Final;
	const DirFacts &d = Facts.Get(DirPart(Final));
	// A hidden name where no name can be removed could be neither renamed nor removed.
	if (!s.Temp.Unnamed() && d.Err == 0 && d.Facts.Locked())
		Die("Cannot create %s: its directory has been made append-only or immutable, so %s can be "
		  "neither renamed nor removed", s.Target.Name.c_str(), s.Temp.Name.c_str());
	FileFacts Now;
	s.Replaces = (GetFileFacts(Final, Now) == 0);
	if (s.Replaces)
	{
		if (S_ISDIR(Now.St.st_mode))
			DieCannotCreate(s.Target.Name, EISDIR);
		if (Now.Locked())
			DieCannotCreate(s.Target.Name, EPERM);
		if (RenameRefused(Facts, d, Final, Now))
		{
			s.CopyBack = true;
			OpenInPlaceOrDie(s);
			return;
		}
		// A FIFO or a socket put under the name lends the new file nothing.
		s.KeepsModes = S_ISREG(Now.St.st_mode);
		if (s.KeepsModes)
			ReadKeptModes(Final, Now.St, s.Kept);
	}
	else if (d.Err == 0 && d.Facts.Immutable)
		DieCannotCreate(s.Target.Name, EPERM);
	SetClosedPermissions(s);
	if (s.Temp.Unnamed())
	{
		if (d.Err == 0 && d.Facts.Append)
		{
			s.LinkAtFinal = true;
			return;
		}
		const int e = LinkHidden(s.Temp, Final);
		if (e == 0)
			return;
		if (s.Replaces && (e == EACCES || e == EPERM))
		{
			s.CopyBack = true;
			OpenInPlaceOrDie(s);
			return;
		}
		DieCannotCreate(s.Target.Name, e);
	}
	if (!s.Replaces && d.WriteErr != 0)
		DieCannotCreate(s.Target.Name, d.WriteErr);
}

// Copies the content of s into its old file, which keeps its inode, owner and mode.
void CopyBack(StagedOutput &s)
{
	const int From = (s.Temp.KeptFd >= 0) ? s.Temp.KeptFd : open(s.Temp.Name.c_str(), O_RDONLY | O_CLOEXEC);
	// A file opened by CloseOutputs has its room made for the closed content's size.
	const off_t Size = From < 0 ? -1 : s.Target.Fd >= 0 ? s.Target.NewSize : s.Temp.WrittenSize();
	if (Size < 0)
	{
		const int e = errno;
		Die("Cannot write %s in place, errno=%d %s", s.Target.Name.c_str(), e, strerror(e));
	}
	CopyInPlace(s.Target, From, Size);
	if (From != s.Temp.KeptFd)
		close(From);
}

// Puts one output in place: a rename, or a copy into the file CloseOutputs opened.
// Where a rename is refused all the same (the directory changed since), the copy in
// place is tried. Caller holds g_Lock and the stop signals.
void CommitOne(StagedOutput &s)
{
	if (s.LinkAtFinal)
	{
		if (linkat(AT_FDCWD, ProcFdName(s.Temp.KeptFd).c_str(), AT_FDCWD, s.Target.Final.c_str(),
		  AT_SYMLINK_FOLLOW) == 0)
			return;
		const int e = errno;
		if (e == EEXIST)
			Die("Cannot create %s: another file has taken its name since the run opened it",
			  s.Target.Name.c_str());
		DieCannotCreate(s.Target.Name, e);
	}
	if (!s.CopyBack)
	{
		if (rename(s.Temp.Name.c_str(), s.Target.Final.c_str()) == 0)
		{
			UnlistFile(s.Temp.Slot);
			return;
		}
		const int e = errno;
		if (e != EBUSY && e != EXDEV && e != EPERM && e != EACCES)
			Die("Cannot rename %s to %s, errno=%d %s", s.Temp.Name.c_str(), s.Target.Final.c_str(), e,
			  strerror(e));
	}
	CopyBack(s);
	if (!s.Temp.Unnamed())
	{
		unlink(s.Temp.Name.c_str());
		UnlistFile(s.Temp.Slot);
	}
}

// Ends the run when Name cannot be an output; its facts in f, false where the name
// has no file.
bool RefuseUnwritable(const std::string &Name, FileFacts &f)
{
	bool Loop, ClosedStd;
	FollowLinks(Name, Loop, ClosedStd);
	if (ClosedStd)
		DieCannotCreate(Name, EBADF);
	const int e = GetFileFacts(Name, f);
	if (e != 0)
	{
		if (e == ELOOP || Loop)
			DieCannotCreate(Name, ELOOP);
		return false;
	}
	const struct stat &st = f.St;
	if (S_ISDIR(st.st_mode))
		DieCannotCreate(Name, EISDIR);
	// A file made read-only is kept as a finished result: the run may not replace it.
	if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, Name.c_str(), W_OK, AT_EACCESS) != 0)
		DieCannotCreate(Name, errno);
	// Nor one made append-only or immutable, which neither a rename nor a write in
	// place may change; a file that standard output appends to is written through it.
	if (S_ISREG(st.st_mode) && f.Locked() && StdStreamFd(st) < 0)
		DieCannotCreate(Name, EPERM);
	return true;
}

} // namespace

void StageOutputs(bool On)
{
	g_Staging = On;
	NoteRunUmask();
}

void RefuseUnwritableOutput(const std::string &Name)
{
	FileFacts f;
	RefuseUnwritable(Name, f);
}

FILE *CreateOutputFile(const std::string &Name, bool InPlace)
{
	FileFacts f;
	const bool Exists = RefuseUnwritable(Name, f);
	if (Exists)
	{
		const int StdFd = StdStreamFd(f.St);
		if (StdFd >= 0)
			return OpenStdStream(StdFd, Name);
		// A stream opened for reading too would keep a pipe or FIFO open for reading by
		// this very process, so a write after the real reader went away would neither
		// fail nor raise SIGPIPE, and the run would block for ever on a full pipe.
		if (!S_ISREG(f.St.st_mode))
			return OpenOrDie(Name, "wb", Name);
	}
	if (InPlace || !g_Staging)
		return OpenOrDie(Name, "wb+", Name);
	return OpenStaged(Name, Exists ? &f : nullptr);
}

std::string GetOutputLabel(const std::string &Name, FILE *f)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	for (const StagedOutput &s : g_Staged)
		if (s.File == f)
		{
			// The final file's directory is already resolved; another is shown as given.
			std::string Dir = s.Temp.Dir;
			if (Dir.back() != '/')
				Dir += '/';
			return Name + " (new file in " + Dir + ")";
		}
	return Name;
}

void NoteOutputClosed(FILE *f)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	for (StagedOutput &s : g_Staged)
		if (s.File == f)
			s.File = nullptr;
}

bool FindWrittenOutput(const std::string &Name, const struct stat *Opened, std::string &Written)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	if (g_Staged.empty())
		return false;
	const StagedOutput *Match = nullptr;
	if (Opened != nullptr)
	{
		for (const StagedOutput &s : g_Staged)
			if (s.Target.HadFinal && s.Target.Dev == Opened->st_dev && s.Target.Ino == Opened->st_ino)
				Match = &s;
	}
	else
	{
		const std::string Final = CanonicalOutputName(Name);
		for (const StagedOutput &s : g_Staged)
			if (s.Target.Final == Final)
				Match = &s;
	}
	if (Match == nullptr)
		return false;
	Written = Match->Temp.WrittenName();
	return true;
}

void CloseOutputs()
{
	std::vector<FILE *> Open;
	{
		std::lock_guard<std::mutex> Lock(g_Lock);
		for (const StagedOutput &s : g_Staged)
			if (s.File != nullptr)
				Open.push_back(s.File);
	}
	for (FILE *f : Open)
		CloseStdioFile(f);

	std::lock_guard<std::mutex> Lock(g_Lock);
	// A hidden name is made and listed together.
	StopSignalsHeld Held;
	// Directories and mounts as they are now: the run may have been long.
	DirFactsCache Facts;
	for (StagedOutput &s : g_Staged)
		if (!s.Ready)
		{
			PrepareCommit(s, Facts);
			s.Ready = true;
		}
}

void CommitOutputs()
{
	CloseOutputs();
	// Held for the commit alone where the run did not hold them for the rest of the
	// process already.
	sigset_t Old;
	BlockStopSignals(Old);
	{
		std::lock_guard<std::mutex> Lock(g_Lock);
		// The copies first: one that fails all the same (an I/O error) then leaves
		// every file that a rename would have replaced as it was.
		for (bool Copies : { true, false })
			for (StagedOutput &s : g_Staged)
				if (s.CopyBack == Copies)
				{
					CommitOne(s);
					ReleaseTempFile(s.Temp);
				}
		g_Staged.clear();
	}
	DeleteScratchFiles();
	if (!StopSignalsHeldForGood())
		pthread_sigmask(SIG_SETMASK, &Old, nullptr);
}
