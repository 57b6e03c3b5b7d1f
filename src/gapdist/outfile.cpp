#include "outfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x2000
#endif

namespace {

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU};

// gapdist writes two outputs at most; the rest is room to spare.
constexpr int MAX_OUTPUTS = 4;

// Names live in fixed buffers so the signal handler can remove them
// without touching the heap.
constexpr size_t NAME_BUF = PATH_MAX + 64;

const char ACCESS_ACL[] = "system.posix_acl_access";
const char DEFAULT_ACL[] = "system.posix_acl_default";

// What a file system's free space is drawn from: the file system itself
// (its device), or the pool that its volumes share, each volume with a device
// of its own (btrfs subvolumes, ZFS datasets, bcachefs subvolumes).
struct PoolKey {
    uint32_t m_Type = 0; // the file system's type where it is a pool, else 0
    uint64_t m_Id[2] = {};

    bool operator==(const PoolKey &other) const
    {
        return m_Type == other.m_Type && m_Id[0] == other.m_Id[0] && m_Id[1] == other.m_Id[1];
    }
};

struct Output {
    bool m_Used = false;
    bool m_Closed = false;
    bool m_Unnamed = false; // O_TMPFILE: no name until the commit links one
    bool m_Existed = false; // the final file was there before the run
    bool m_CopyBack = false; // the temporary file is elsewhere: copied in place at the end
    bool m_InPlace = false; // the commit copies the content into the final file
    bool m_LinkFinal = false; // the unnamed file is linked straight to its final name
    int m_Fd = -1;          // the temporary file, kept open until the commit
    int m_FinalFd = -1;     // the final file written in place, opened with room made
    off_t m_Size = 0;       // what was written, once closed
    struct stat m_Old = {}; // the final file as Open found it
    mode_t m_OpenedMode = 0; // the mode of the file written in place, as opened for it
    // Its size, modification time and blocks as the reservation found them,
    // which a failed run gives back to.
    off_t m_UnreservedSize = 0;
    struct timespec m_UnreservedMtime = {};
    blkcnt_t m_UnreservedBlocks = 0;
    volatile sig_atomic_t m_GiveBack = 0; // room was reserved there: given back on failure
    PoolKey m_Pool;         // what its file system's free space is drawn from
    uint64_t m_FreeNeed = 0; // the free blocks there its copy needs, the pool's margin aside
    mode_t m_NewMode = 0;   // a named temporary file of a new output gets it at Close
    char m_Final[NAME_BUF] = {};
    char m_Temp[NAME_BUF] = {};
    volatile sig_atomic_t m_TempNamed = 0; // m_Temp names a file to remove
};

Output g_Outputs[MAX_OUTPUTS];
bool g_UseUnnamed = true;

void StopSet(sigset_t *set)
{
    sigemptyset(set);
    for (int sig : STOP_SIGNALS)
        sigaddset(set, sig);
}

extern "C" void OnStopSignal(int sig)
{
    RemoveTemporaryOutputs();
    signal(sig, SIG_DFL);
    raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

std::string DirName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names under /proc and /dev/fd stand for files this process already has
// open (/dev/stdout among them): replacing what they point to would pull the
// file from under whoever opened it, so they are written as they are.
bool IsProcessFile(const std::string &path)
{
    return path.compare(0, 6, "/proc/") == 0 || path.compare(0, 8, "/dev/fd/") == 0;
}

// Follows symbolic links to the file that will really be written, so that a
// link stays a link and its target gets the new content. False when the name
// is to be written directly.
bool FinalName(const char *path, std::string *final)
{
    std::string name = path;
    for (int hop = 0; hop < 40; ++hop) {
        if (IsProcessFile(name))
            return false;
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *final = name;
            // A name no file can have is left for the open to report.
            return !name.empty() && name.back() != '/';
        }
        char target[PATH_MAX];
        const ssize_t n = readlink(name.c_str(), target, sizeof(target) - 1);
        if (n <= 0)
            return false;
        target[n] = 0;
        if (target[0] == '/' || name.find('/') == std::string::npos)
            name = target;
        else
            name = DirName(name) + "/" + target;
    }
    return false; // a loop of links: opening it directly reports that
}

// The temporary name for final in dir ("" for the final file's own directory).
bool MakeTempName(const std::string &final, const std::string &dir, const char *suffix, char *buf)
{
    std::string in = dir;
    if (in.empty() && final.find('/') != std::string::npos)
        in = DirName(final);
    // The base name is cut so that the hidden name stays within NAME_MAX
    // even for a final name that is near it.
    std::string base = BaseName(final);
    if (base.size() > 200)
        base.resize(200);
    const std::string name =
        (in.empty() ? std::string() : in + (in.back() == '/' ? "" : "/")) + "." + base +
        ".tmp-" + suffix;
    if (name.size() >= NAME_BUF) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(buf, name.c_str(), name.size() + 1);
    return true;
}

// The append-only and immutable flags (FS_APPEND_FL, FS_IMMUTABLE_FL) of the
// file at path (or of fd when path is null): from statx where its mask says it
// reports them, else from the inode flags; none when neither can be read (a
// file the run may not open, a file system without them). A directory is
// opened with openFlags O_DIRECTORY.
int LockFlags(const char *path, int fd, int openFlags = 0)
{
    struct statx sx;
    const uint64_t both = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if (statx(path != nullptr ? AT_FDCWD : fd, path != nullptr ? path : "",
              path != nullptr ? 0 : AT_EMPTY_PATH, 0, &sx) == 0 &&
        (sx.stx_attributes_mask & both) == both)
        return ((sx.stx_attributes & STATX_ATTR_APPEND) != 0 ? FS_APPEND_FL : 0) |
               ((sx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0 ? FS_IMMUTABLE_FL : 0);
    int own = -1;
    if (path != nullptr) {
        // O_NONBLOCK: the name may be a FIFO by now.
        own = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | openFlags);
        if (own < 0)
            return 0;
        fd = own;
    }
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    if (own >= 0)
        close(own);
    return flags & (FS_APPEND_FL | FS_IMMUTABLE_FL);
}

// An append-only or immutable file can be neither replaced nor rewritten.
bool Unchangeable(const char *path, int fd)
{
    return LockFlags(path, fd) != 0;
}

// The process's umask, read once: gapdist never changes it.
mode_t Umask()
{
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// The value of an extended attribute of the file at path (or of fd when path
// is null); false when it has none or it cannot be read.
bool ReadAttribute(const char *path, int fd, const char *name, std::string *value)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = path != nullptr ? getxattr(path, name, nullptr, 0)
                                             : fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value->assign(static_cast<size_t>(size), '\0');
        const ssize_t got = path != nullptr ? getxattr(path, name, &(*value)[0], value->size())
                                            : fgetxattr(fd, name, &(*value)[0], value->size());
        if (got >= 0) {
            value->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// The name under /proc through which an unnamed file open at fd is linked
// to a name.
std::string ProcName(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// A temporary file in dir ("" for the final file's directory). An unnamed one
// is created as a plain file would be (0666, less the umask or as the
// directory's default ACL says), since no other process can open it; a named
// one is 0600 until Close gives it its mode.
int CreateTemp(Output *out, const std::string &dir)
{
    const std::string final = out->m_Final;
    const std::string in = dir.empty() ? DirName(final) : dir;
#ifdef O_TMPFILE
    if (g_UseUnnamed) {
        const int fd = open(in.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The name is linked in through /proc at the end; without /proc
            // the file could never get one.
            if (access(ProcName(fd).c_str(), F_OK) == 0) {
                out->m_Unnamed = true;
                // Older kernels left such a file 0666 on file systems without
                // POSIX ACLs, whatever the umask: narrowed here, unless the
                // directory's default ACL gave the wider mode.
                struct stat st;
                std::string acl;
                const mode_t mode = 0666 & ~Umask();
                if (!out->m_Existed && fstat(fd, &st) == 0 && (st.st_mode & 07777 & ~mode) != 0 &&
                    !ReadAttribute(in.c_str(), -1, DEFAULT_ACL, &acl))
                    (void)fchmod(fd, mode);
                return fd;
            }
            close(fd);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return -1;
        }
    }
#endif
    // A named file in an append-only or immutable directory could be neither
    // renamed nor removed: it is not made there.
    if (LockFlags(in.c_str(), -1, O_DIRECTORY) != 0) {
        errno = EPERM;
        return -1;
    }
    if (!MakeTempName(final, dir, "XXXXXX", out->m_Temp))
        return -1;
    // Blocked so that no signal can come between the file's creation and
    // the handler knowing its name.
    sigset_t stop, old;
    StopSet(&stop);
    sigprocmask(SIG_BLOCK, &stop, &old);
    const int fd = mkstemp(out->m_Temp);
    const int err = errno;
    if (fd >= 0)
        out->m_TempNamed = 1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return fd;
}

// The permission bits a file created with mode 0666 in dir gets: as its
// default ACL says (the owner's, the mask's or else the owning group's, and
// the others' entries), else 0666 less the umask. Given by fchmod to a file
// created 0600 there, they make the same mode and the same ACL.
mode_t CreateMode(const std::string &dir)
{
    std::string acl;
    if (ReadAttribute(dir.c_str(), -1, DEFAULT_ACL, &acl) && acl.size() >= 4 &&
        (acl.size() - 4) % 8 == 0) {
        const auto *p = reinterpret_cast<const unsigned char *>(acl.data());
        const unsigned version = p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
        int user = -1, group = -1, mask = -1, other = -1;
        for (size_t at = 4; version == 2 && at < acl.size(); at += 8) {
            const unsigned tag = p[at] | p[at + 1] << 8;
            const int perm = (p[at + 2] | p[at + 3] << 8) & 7;
            if (tag == 0x01)
                user = perm;
            else if (tag == 0x04)
                group = perm;
            else if (tag == 0x10)
                mask = perm;
            else if (tag == 0x20)
                other = perm;
        }
        if (version == 2 && user >= 0 && group >= 0 && other >= 0)
            return static_cast<mode_t>((user & 6) << 6 | ((mask >= 0 ? mask : group) & 6) << 3 |
                                       (other & 6));
    }
    return 0666 & ~Umask();
}

// The replacing file gets the owner, group, access ACL and permission bits of
// the file under its name at the end of the run (old, as stat found it), as
// far as this process may give them, but never set-ID bits when its owner or
// group differs from the old one's. Done after the last write: a write by a
// process without CAP_FSETID clears set-user-ID.
void CopyOwnerAndMode(const Output &out, const struct stat &old)
{
    const int fd = out.m_Fd;
    std::string acl;
    const bool hasAcl = ReadAttribute(out.m_Final, -1, ACCESS_ACL, &acl);
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // The new file may have taken an ACL from its directory's default one.
    if (hasAcl)
        (void)fsetxattr(fd, ACCESS_ACL, acl.data(), acl.size(), 0);
    else
        (void)fremovexattr(fd, ACCESS_ACL);
    mode_t mode = old.st_mode & 07777;
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid)
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    (void)fchmod(fd, mode);
}

// Gives back the room reserved beyond the end of a file to be written in
// place, which a failed run no longer needs: a truncation to the size it had
// frees the blocks past the end, and the modification time the truncation
// sets is put back. Only a file that is still as the reservation found it
// (its size and modification time) and holds more blocks is touched: one that
// another process has written since, even at the same size, is left as that
// process left it, never cut, extended or given the old time again. The file
// is held meanwhile with a write lease, which the system grants only where no
// other process has it open and which holds back every other open until it is
// let go, so no write of another process comes between the look and the
// truncation; where none is granted the file is left as it is. Safe in a
// signal handler.
void GiveBackRoom(Output *out)
{
    if (!out->m_GiveBack)
        return;
    out->m_GiveBack = 0;
    const int fd = out->m_FinalFd;
    // An open held back tells the lease's holder by a signal: SIGURG, which is
    // ignored, not SIGIO, which would end the process.
    if (fcntl(fd, F_SETSIG, SIGURG) != 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
        return;
    struct stat now;
    if (fstat(fd, &now) == 0 && now.st_size == out->m_UnreservedSize &&
        now.st_mtim.tv_sec == out->m_UnreservedMtime.tv_sec &&
        now.st_mtim.tv_nsec == out->m_UnreservedMtime.tv_nsec &&
        now.st_blocks > out->m_UnreservedBlocks && ftruncate(fd, out->m_UnreservedSize) == 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, out->m_UnreservedMtime};
        (void)futimens(fd, times);
    }
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
}

void Release(Output *out)
{
    if (out->m_TempNamed) {
        unlink(out->m_Temp);
        out->m_TempNamed = 0;
    }
    GiveBackRoom(out);
    if (out->m_Fd >= 0)
        close(out->m_Fd);
    if (out->m_FinalFd >= 0)
        close(out->m_FinalFd);
    out->m_Fd = -1;
    out->m_FinalFd = -1;
    out->m_Used = false;
    out->m_Closed = false;
    out->m_Unnamed = false;
    out->m_Existed = false;
    out->m_CopyBack = false;
    out->m_InPlace = false;
    out->m_LinkFinal = false;
    out->m_FreeNeed = 0;
}

constexpr uint32_t BTRFS_TYPE = 0x9123683Eu;
constexpr uint32_t ZFS_TYPE = 0x2FC12FC1u;
constexpr uint32_t BCACHEFS_TYPE = 0xCA451A4Eu;

// The blocks a file system may take besides the data, once for all the copies
// drawing on its free space.
constexpr uint64_t FIXED_MARGIN = 16;

// Whether fs writes an overwritten block anew (btrfs, ZFS, bcachefs): a
// rewrite there needs room for all of it, whatever the file holds. These are
// also the file systems whose volumes share one pool.
bool CopyOnWrite(const struct statfs &fs)
{
    const uint32_t type = static_cast<uint32_t>(fs.f_type);
    return type == BTRFS_TYPE || type == ZFS_TYPE || type == BCACHEFS_TYPE;
}

// The pool the file open at fd (on device dev, on fs) draws its free space
// from. btrfs mixes each subvolume's id into the fsid statfs gives, so the
// file system's own is asked for (where that fails, every btrfs counts as one
// pool); bcachefs gives its own in every subvolume. Nothing simple names a
// ZFS pool: every dataset is counted as one, the safe side.
PoolKey PoolOf(int fd, dev_t dev, const struct statfs &fs)
{
    PoolKey key;
    if (!CopyOnWrite(fs)) {
        key.m_Id[0] = static_cast<uint64_t>(dev);
        return key;
    }
    key.m_Type = static_cast<uint32_t>(fs.f_type);
    if (key.m_Type == BTRFS_TYPE) {
        struct btrfs_ioctl_fs_info_args info;
        memset(&info, 0, sizeof(info));
        if (ioctl(fd, BTRFS_IOC_FS_INFO, &info) == 0)
            memcpy(key.m_Id, info.fsid, sizeof(key.m_Id));
    } else if (key.m_Type == BCACHEFS_TYPE) {
        memcpy(key.m_Id, &fs.f_fsid, sizeof(fs.f_fsid));
    }
    return key;
}

// The blocks of fs the copy of size bytes takes from its free space: all of
// it (whole), else what it adds to the blocks the old file holds (heldBlocks,
// of 512 bytes), with one in 64 more for the blocks that map the new ones (an
// indirect block of ext2 maps 256 to 1024 of them). The pool's fixed margin
// is not in it.
uint64_t FreeSpaceNeeded(const struct statfs &fs, off_t size, bool whole, blkcnt_t heldBlocks)
{
    const uint64_t unit = fs.f_frsize > 0 ? static_cast<uint64_t>(fs.f_frsize)
                                          : static_cast<uint64_t>(fs.f_bsize);
    if (unit == 0)
        return 0;
    uint64_t need = (static_cast<uint64_t>(size) + unit - 1) / unit;
    if (!whole) {
        const uint64_t held = static_cast<uint64_t>(heldBlocks) * 512 / unit;
        need = need > held ? need - held : 0;
    }
    return need + (need + 63) / 64;
}

// Reserves room for the new content in the file opened at out->m_FinalFd, under
// a write lease: the system grants one only where the run may (its own file)
// and no other process has the file open, and holds back every other open until
// it is let go, so the modification time fallocate moves (even a refused one
// may) is put back before any other process can see it. Where none is granted
// nothing is reserved: a failed run has at most blocks to give back, never a
// time.
// Returns 0, the errno of fallocate, or EAGAIN where nothing was reserved.
int ReserveUnderLease(Output *out)
{
    const int fd = out->m_FinalFd;
    // An open held back tells the lease's holder by a signal: SIGURG, which is
    // ignored, not SIGIO, which would end the process.
    if (fcntl(fd, F_SETSIG, SIGURG) != 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
        return EAGAIN;
    // Blocked so that no signal can come between the reservation and the
    // handler knowing it is to be given back.
    sigset_t stop, old;
    StopSet(&stop);
    sigprocmask(SIG_BLOCK, &stop, &old);
    int err = EAGAIN;
    struct stat now;
    if (fstat(fd, &now) == 0) {
        err = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, out->m_Size) == 0 ? 0 : errno;
        const struct timespec times[2] = {{0, UTIME_OMIT}, now.st_mtim};
        (void)futimens(fd, times);
        // Even a refused fallocate may have reserved part of the room.
        out->m_UnreservedSize = now.st_size;
        out->m_UnreservedMtime = now.st_mtim;
        out->m_UnreservedBlocks = now.st_blocks;
        out->m_GiveBack = 1;
    }
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return err;
}

// Makes room in the file opened at out->m_FinalFd (as fstat found it: st) for
// the new content, so that the copy cannot run out of space half way. The
// room is reserved where the run may and the file system can (the blocks taken
// beyond the old end given back if the run fails), else the free space is
// looked at: nothing is ever written into the old file for it. What every
// copy of the run takes from the free space of one pool (one file system, or
// the volumes sharing it) is added up, with the fixed margin once, and only
// the space this process may use counts: the blocks kept for root are not
// given to root in a user namespace. Returns 0 or an errno.
int MakeRoom(Output *out, const struct stat &st)
{
    if (out->m_Size == 0)
        return 0;
    const int fd = out->m_FinalFd;
    struct statfs fs;
    const bool known = fstatfs(fd, &fs) == 0;
    const int err = ReserveUnderLease(out);
    if (err == ENOSPC || err == EDQUOT)
        return err;
    if (!known)
        return 0;
    // Where nothing was reserved (no lease; no fallocate on ext2, some
    // network and FUSE file systems) the free space is all there is to go by;
    // where blocks are written anew, the whole copy comes from it anyway.
    uint64_t need = 0;
    if (err != 0)
        need = FreeSpaceNeeded(fs, out->m_Size, CopyOnWrite(fs), st.st_blocks);
    else if (CopyOnWrite(fs))
        need = FreeSpaceNeeded(fs, out->m_Size, true, 0);
    if (need == 0)
        return 0;
    const PoolKey pool = PoolOf(fd, st.st_dev, fs);
    uint64_t all = need + FIXED_MARGIN;
    for (const Output &other : g_Outputs)
        if (&other != out && other.m_Used && other.m_InPlace && other.m_Pool == pool)
            all += other.m_FreeNeed;
    if (all > static_cast<uint64_t>(fs.f_bavail))
        return ENOSPC;
    out->m_Pool = pool;
    out->m_FreeNeed = need;
    return 0;
}

// Opens for writing, past a lease, the file Open found under out's name: a
// non-blocking open failed as the lease's holder (Samba, an NFS server) is
// being told to let go. The file under the name is held by a descriptor that
// opens nothing, and only where it is still the regular file Open found is it
// opened, through that descriptor, so that a FIFO put under the name cannot
// hold the run. Without /proc (a chroot, a bare container) the name itself is
// opened once it was found that file: one put there in the moment between is
// refused by the caller's look, or, a FIFO, holds the run until a stop signal.
// The open blocks until the holder has let go, or until the system breaks the
// lease (lease-break-time), and meanwhile holds the file open for writing, so
// that the holder cannot take a new lease. Where the stop signals are not
// blocked yet (Prepare runs before the commit blocks them) one ends the wait,
// and the run. Returns 0 with the descriptor in *fd, an errno or
// OUTPUT_SWAPPED.
int OpenPastLease(const Output *out, int *fd)
{
    const int held = open(out->m_Final, O_PATH | O_CLOEXEC);
    if (held < 0)
        return errno;
    struct stat st;
    if (fstat(held, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != out->m_Old.st_dev ||
        st.st_ino != out->m_Old.st_ino) {
        close(held);
        return OUTPUT_SWAPPED;
    }
    const std::string proc = ProcName(held);
    const char *path = access(proc.c_str(), F_OK) == 0 ? proc.c_str() : out->m_Final;
    do
        *fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (*fd < 0 && errno == EINTR);
    const int err = *fd < 0 ? errno : 0;
    close(held);
    return err;
}

// Opens the final file to be rewritten in place and makes room there for the
// new content. It must still be the file Open found: another one put under its
// name meanwhile is not written. Returns 0, an errno or OUTPUT_SWAPPED.
int OpenInPlace(Output *out)
{
    if (out->m_FinalFd >= 0)
        return 0;
    // No O_CREAT on a file that exists: in a sticky directory the kernel may
    // refuse that on another user's file even where writing it is allowed. No
    // O_TRUNC: the old content stays until the copy. O_NONBLOCK: a FIFO put
    // under the name would hold the open until a reader came (without one
    // it fails with ENXIO; with one, the check below refuses it). Where
    // another process holds a lease on the file, the open starts the kernel
    // breaking it and fails: the name was a regular file a moment ago, and it
    // is waited for with a blocking open of that file.
    int fd = open(out->m_Final, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    const bool leased = fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN);
    if (leased) {
        const int err = OpenPastLease(out, &fd);
        if (err != 0)
            return err;
    }
    if (fd < 0)
        return errno == ENXIO ? OUTPUT_SWAPPED : errno;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != out->m_Old.st_dev || st.st_ino != out->m_Old.st_ino ||
        !S_ISREG(st.st_mode)) {
        close(fd);
        return OUTPUT_SWAPPED;
    }
    // The copy's writes wait as any write does (on a network file system one
    // may otherwise fail with EAGAIN); the open past a lease set no O_NONBLOCK.
    int err = !leased && fcntl(fd, F_SETFL, 0) != 0 ? errno : 0;
    if (err == 0 && Unchangeable(nullptr, fd))
        err = EPERM;
    out->m_FinalFd = fd;
    if (err == 0)
        err = MakeRoom(out, st);
    if (err != 0) {
        GiveBackRoom(out);
        out->m_FinalFd = -1;
        close(fd);
        return err;
    }
    out->m_OpenedMode = st.st_mode;
    out->m_InPlace = true;
    return 0;
}

// Rewrites the final file opened by OpenInPlace with the temporary file's
// content: its inode, owner, mode and ACL stay, only the bytes change. The
// name is looked at once more at the end: a file put under it during the
// copy leaves the result where no name leads (OUTPUT_TAKEN).
bool CopyInPlace(Output *out, int *err)
{
    // Test seam: the command tests stop the run here to put another file
    // under the name before it is looked at.
    static const bool stopAfterCopy = [] {
        const char *env = getenv("GAPDIST_TEST_STOP_AFTER_COPY");
        return env != nullptr && *env != 0;
    }();
    static char buf[1 << 16];
    // From the first write on the room is the new content's.
    out->m_GiveBack = 0;
    off_t at = 0;
    while (at < out->m_Size) {
        const ssize_t n = pread(out->m_Fd, buf, sizeof(buf), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = pwrite(out->m_FinalFd, buf + done, static_cast<size_t>(n - done),
                                     at + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                *err = w < 0 ? errno : EIO;
                return false;
            }
            done += w;
        }
        at += n;
    }
    if (ftruncate(out->m_FinalFd, out->m_Size) != 0) {
        *err = errno;
        return false;
    }
    // The writes cleared a set-ID bit, as they do for a process without
    // CAP_FSETID; the file's owner may set it again.
    if ((out->m_OpenedMode & (S_ISUID | S_ISGID)) != 0)
        (void)fchmod(out->m_FinalFd, out->m_OpenedMode & 07777);
    if (stopAfterCopy)
        raise(SIGSTOP);
    const int fd = out->m_FinalFd;
    out->m_FinalFd = -1;
    struct stat named, written;
    const bool stillNamed = stat(out->m_Final, &named) == 0 && fstat(fd, &written) == 0 &&
                            named.st_dev == written.st_dev && named.st_ino == written.st_ino;
    if (close(fd) != 0) {
        *err = errno;
        return false;
    }
    if (!stillNamed) {
        *err = OUTPUT_TAKEN;
        return false;
    }
    return true;
}

// Gives an unnamed temporary file a name next to its final file.
bool LinkTemp(Output *out)
{
    const std::string proc = ProcName(out->m_Fd);
    static const char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long seed = static_cast<unsigned long long>(ts.tv_nsec) ^
                              (static_cast<unsigned long long>(getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        for (int k = 0; k < 6; ++k) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            suffix[k] = letters[(seed >> 33) % (sizeof(letters) - 1)];
        }
        suffix[6] = 0;
        if (!MakeTempName(out->m_Final, std::string(), suffix, out->m_Temp))
            return false;
        // Blocked so that no signal can come between the link and the
        // handler knowing the name.
        sigset_t stop, old;
        StopSet(&stop);
        sigprocmask(SIG_BLOCK, &stop, &old);
        const bool linked =
            linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, out->m_Temp, AT_SYMLINK_FOLLOW) == 0;
        const int err = errno;
        if (linked)
            out->m_TempNamed = 1;
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (linked)
            return true;
        errno = err;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Whether the final file is a mount point (a bind-mounted file), which no
// rename can replace. Where statx does not tell a mount's root, the mount
// table is asked whether its resolved name is a mount point; without that,
// whether its device differs from the directory's.
bool IsMountPoint(const std::string &final)
{
    struct statx sx;
    if (statx(AT_FDCWD, final.c_str(), AT_SYMLINK_NOFOLLOW, 0, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    char real[PATH_MAX];
    const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::string table;
        char buf[8192];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0)
            table.append(buf, static_cast<size_t>(n));
        close(fd);
        if (!table.empty() && realpath(final.c_str(), real) != nullptr)
            return MountInfoHasMountPoint(table, real);
    }
    struct stat fileSt, dirSt;
    return lstat(final.c_str(), &fileSt) == 0 && stat(DirName(final).c_str(), &dirSt) == 0 &&
           fileSt.st_dev != dirSt.st_dev;
}

// Whether renaming onto the existing final file will be refused: a
// directory the run may no longer write, or that is append-only or immutable
// (dirLock), another user's file in a sticky directory, a mount point.
bool RenameRefused(const std::string &final, int dirLock)
{
    const std::string dir = DirName(final);
    if (dirLock != 0 || faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return true;
    struct stat dirSt, fileSt;
    if (lstat(final.c_str(), &fileSt) != 0)
        return false; // gone: the rename makes it anew
    const uid_t me = geteuid();
    if (stat(dir.c_str(), &dirSt) == 0 && (dirSt.st_mode & S_ISVTX) != 0 && me != 0 &&
        fileSt.st_uid != me && dirSt.st_uid != me)
        return true;
    return IsMountPoint(final);
}

// Everything of the commit that can fail, done for one output before any
// output takes its name. The final name is looked at again, the run may have
// been long: a file there now that the rename cannot replace has the content
// copied in place (its final file opened and room made), unless it was put
// under a new output's name during the run; else the temporary file gets its
// name, and the owner and mode of the file under the final name now (with no
// regular file there, those a new file gets). In an append-only or immutable
// directory no hidden name is made: an old file there is copied in place, a
// new one's unnamed file linked at the commit straight to its name. Returns
// 0, an errno, OUTPUT_SWAPPED or OUTPUT_STRANDED.
int Prepare(Output *out)
{
    struct stat st;
    if (fstat(out->m_Fd, &st) != 0)
        return errno;
    out->m_Size = st.st_size;
    if (out->m_CopyBack)
        return OpenInPlace(out);
    const std::string dir = DirName(out->m_Final);
    const int dirLock = LockFlags(dir.c_str(), -1, O_DIRECTORY);
    if (dirLock != 0 && out->m_TempNamed)
        return OUTPUT_STRANDED;
    const bool there = lstat(out->m_Final, &st) == 0;
    if (there) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (Unchangeable(out->m_Final, -1))
            return EPERM;
        if (RenameRefused(out->m_Final, dirLock))
            return out->m_Existed ? OpenInPlace(out) : OUTPUT_SWAPPED;
    } else if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return errno;
    } else if ((dirLock & FS_IMMUTABLE_FL) != 0) {
        return EPERM;
    }
    out->m_LinkFinal = dirLock != 0;
    if (!out->m_LinkFinal && out->m_Unnamed && !out->m_TempNamed && !LinkTemp(out)) {
        // A name refused to the new file: its content is copied in place.
        if (there && out->m_Existed)
            return OpenInPlace(out);
        return errno;
    }
    // Owner and mode come from a regular file only: one whose old file is
    // gone, or was replaced by a FIFO or a socket, is made as a new one.
    if (there && stat(out->m_Final, &st) == 0 && S_ISREG(st.st_mode))
        CopyOwnerAndMode(*out, st);
    else if (out->m_Existed)
        (void)fchmod(out->m_Fd, CreateMode(dir));
    return 0;
}

bool PutInPlace(Output *out, int *err)
{
    if (out->m_LinkFinal) {
        if (linkat(AT_FDCWD, ProcName(out->m_Fd).c_str(), AT_FDCWD, out->m_Final,
                   AT_SYMLINK_FOLLOW) == 0)
            return true;
        *err = errno == EEXIST ? OUTPUT_SWAPPED : errno;
        return false;
    }
    if (!out->m_InPlace) {
        if (rename(out->m_Temp, out->m_Final) == 0) {
            out->m_TempNamed = 0;
            return true;
        }
        // A refusal the preparation did not foresee: the content is copied in
        // place where that can still be done.
        const int renameErr = errno;
        const bool refused = renameErr == EBUSY || renameErr == EXDEV || renameErr == EPERM ||
                             renameErr == EACCES;
        if (!out->m_Existed || !refused) {
            *err = renameErr;
            return false;
        }
        const int openErr = OpenInPlace(out);
        if (openErr != 0) {
            *err = openErr;
            return false;
        }
    }
    if (!CopyInPlace(out, err))
        return false;
    if (out->m_TempNamed) {
        unlink(out->m_Temp);
        out->m_TempNamed = 0;
    }
    return true;
}

} // namespace

void InstallStopSignalCleanup()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnStopSignal;
    StopSet(&action.sa_mask);
    for (int sig : STOP_SIGNALS) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
}

void UseUnnamedTemporaries(bool use)
{
    g_UseUnnamed = use;
}

OutFile::~OutFile()
{
    if (m_File != nullptr)
        fclose(m_File);
    if (m_Slot >= 0 && !g_Outputs[m_Slot].m_Closed)
        Release(&g_Outputs[m_Slot]);
}

bool OutFile::Open(const char *path)
{
    std::string final;
    struct stat st;
    bool replace = FinalName(path, &final);
    bool existed = false;
    if (replace) {
        if (stat(final.c_str(), &st) == 0) {
            existed = true;
            replace = S_ISREG(st.st_mode);
            // A file the run could not have written is refused now, rather
            // than quietly replaced by a rename at the end. An append-only
            // file passes the access test but takes neither a rename nor a
            // rewrite.
            if (replace && access(final.c_str(), W_OK) != 0) {
                m_Errno = errno;
                return false;
            }
            if (replace && Unchangeable(final.c_str(), -1)) {
                m_Errno = EPERM;
                return false;
            }
        } else if (errno != ENOENT) {
            replace = false;
        }
    }
    int slot = -1;
    for (int k = 0; replace && slot < 0 && k < MAX_OUTPUTS; ++k)
        if (!g_Outputs[k].m_Used)
            slot = k;
    if (replace && (slot < 0 || final.size() >= NAME_BUF))
        replace = false;

    bool cutOnFailure = false;
    if (replace) {
        Output *out = &g_Outputs[slot];
        out->m_Used = true;
        out->m_Existed = existed;
        if (existed)
            out->m_Old = st;
        memcpy(out->m_Final, final.c_str(), final.size() + 1);
        int fd = CreateTemp(out, std::string());
        // A file it may write but not replace (its directory takes no new
        // file) gets its new content copied in at the end, from a temporary
        // file in TMPDIR or /tmp: never written in place from the start.
        if (fd < 0 && existed && (errno == EACCES || errno == EPERM)) {
            const char *env = getenv("TMPDIR");
            for (const std::string &dir : {std::string(env != nullptr ? env : ""), std::string("/tmp")}) {
                if (dir.empty())
                    continue;
                fd = CreateTemp(out, dir);
                if (fd >= 0) {
                    out->m_CopyBack = true;
                    break;
                }
            }
            if (fd < 0)
                errno = EACCES;
        }
        if (fd < 0) {
            const int err = errno;
            Release(out);
            // Nowhere to put a temporary file: the file is written in place,
            // the only way left.
            if (!(existed && (err == EACCES || err == EPERM))) {
                m_Errno = err;
                return false;
            }
            cutOnFailure = true;
        } else {
            out->m_Fd = fd;
            // Made 0600, a named temporary file of a new output gets at Close
            // the mode a plain create in its directory gives.
            if (!existed && !out->m_Unnamed)
                out->m_NewMode = CreateMode(DirName(final));
            const int streamFd = dup(fd);
            m_File = streamFd < 0 ? nullptr : fdopen(streamFd, "w");
            if (m_File == nullptr) {
                m_Errno = errno;
                if (streamFd >= 0)
                    close(streamFd);
                Release(out);
                return false;
            }
            m_Slot = slot;
            return true;
        }
    }

    m_File = fopen(path, "w");
    if (m_File == nullptr) {
        m_Errno = errno;
        return false;
    }
    if (cutOnFailure)
        fprintf(stderr,
                "gapdist: warning: '%s' is written in place, as no temporary file can be made "
                "beside it, in TMPDIR or /tmp: a run that fails or is stopped leaves it cut. Set "
                "TMPDIR to a directory that takes files to keep it whole.\n",
                path);
    return true;
}

bool OutFile::Close()
{
    if (m_File == nullptr)
        return true;
    bool ok = ferror(m_File) == 0;
    int err = errno;
    if (fclose(m_File) != 0 && ok) {
        ok = false;
        err = errno;
    }
    m_File = nullptr;
    if (!ok) {
        m_Errno = err;
        return false;
    }
    if (m_Slot >= 0) {
        Output &out = g_Outputs[m_Slot];
        // An unnamed temporary file of a new output was created with its
        // mode; a replacing one gets the old file's when the commit is
        // prepared, as the old file is then.
        if (!out.m_Existed && !out.m_Unnamed)
            (void)fchmod(out.m_Fd, out.m_NewMode);
        out.m_Closed = true;
    }
    return true;
}

bool CommitOutputs(std::string *failedPath, int *err, std::string *tempPath)
{
    for (Output &out : g_Outputs) {
        if (!out.m_Used || !out.m_Closed)
            continue;
        const int e = Prepare(&out);
        if (e != 0) {
            *err = e;
            *failedPath = out.m_Final;
            if (tempPath != nullptr)
                *tempPath = out.m_Temp;
            return false;
        }
    }
    sigset_t stop;
    StopSet(&stop);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    // The copies in place go first: one that fails anyway (an I/O error)
    // then leaves every output still to be renamed as it was.
    for (const bool copies : {true, false}) {
        for (Output &out : g_Outputs) {
            if (!out.m_Used || !out.m_Closed || out.m_InPlace != copies)
                continue;
            if (!PutInPlace(&out, err)) {
                *failedPath = out.m_Final;
                return false;
            }
            Release(&out);
        }
    }
    return true;
}

namespace {

// The name out writes to with its symbolic links followed and the longest
// part of it that exists resolved, so that "o.txt", "./o.txt" and a link to
// it are one name before the file is there.
std::string CanonicalName(const char *path)
{
    std::string name;
    if (!FinalName(path, &name))
        name = path;
    std::string tail;
    for (;;) {
        char real[PATH_MAX];
        if (realpath(name.c_str(), real) != nullptr)
            return std::string(real) + tail;
        const size_t slash = name.rfind('/');
        if (slash == std::string::npos)
            return realpath(".", real) != nullptr ? std::string(real) + "/" + name + tail : path;
        tail = name.substr(slash) + tail;
        if (slash == 0)
            return tail;
        name.resize(slash);
    }
}

enum class Kind { Missing, Regular, Stream, Device };

Kind KindOf(const char *path, struct stat *st)
{
    if (stat(path, st) != 0)
        return Kind::Missing;
    if (S_ISREG(st->st_mode))
        return Kind::Regular;
    if (S_ISFIFO(st->st_mode) || S_ISSOCK(st->st_mode))
        return Kind::Stream;
    return Kind::Device;
}

} // namespace

bool SameFile(const char *out, const char *other, bool betweenOutputs)
{
    struct stat a, b;
    const Kind ka = KindOf(out, &a), kb = KindOf(other, &b);
    if (ka == Kind::Device || kb == Kind::Device)
        return false;
    if (!betweenOutputs && (ka == Kind::Stream || kb == Kind::Stream))
        return false;
    if (ka != Kind::Missing && kb != Kind::Missing)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return strcmp(out, other) == 0 || CanonicalName(out) == CanonicalName(other);
}

void RemoveTemporaryOutputs()
{
    for (Output &out : g_Outputs) {
        GiveBackRoom(&out);
        if (out.m_TempNamed) {
            unlink(out.m_Temp);
            out.m_TempNamed = 0;
        }
    }
}

bool MountInfoHasMountPoint(const std::string &mountInfo, const std::string &path)
{
    for (size_t line = 0; line < mountInfo.size();) {
        size_t end = mountInfo.find('\n', line);
        if (end == std::string::npos)
            end = mountInfo.size();
        // The fifth field is the mount point, with blanks, tabs, newlines and
        // backslashes written as three octal digits.
        size_t at = line;
        for (int field = 0; field < 4 && at < end; ++field) {
            const size_t blank = mountInfo.find(' ', at);
            at = blank == std::string::npos || blank >= end ? end : blank + 1;
        }
        std::string point;
        for (; at < end && mountInfo[at] != ' '; ++at) {
            const char *p = &mountInfo[at];
            if (p[0] == '\\' && at + 3 < end && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' &&
                p[2] <= '7' && p[3] >= '0' && p[3] <= '7') {
                point.push_back(
                    static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0')));
                at += 3;
            } else {
                point.push_back(p[0]);
            }
        }
        if (!point.empty() && point == path)
            return true;
        line = end + 1;
    }
    return false;
}
