#include "outfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU};

// gapdist writes two outputs at most; the rest is room to spare.
constexpr int MAX_OUTPUTS = 4;

// Names live in fixed buffers so the signal handler can remove them
// without touching the heap.
constexpr size_t NAME_BUF = PATH_MAX + 64;

const char ACCESS_ACL[] = "system.posix_acl_access";
const char DEFAULT_ACL[] = "system.posix_acl_default";

struct Output {
    bool m_Used = false;
    bool m_Closed = false;
    bool m_Unnamed = false; // O_TMPFILE: no name until the commit links one
    bool m_Existed = false; // the final file was there before the run
    bool m_CopyBack = false; // the temporary file is elsewhere: copied in place at the end
    bool m_InPlace = false; // the commit copies the content into the final file
    int m_Fd = -1;          // the temporary file, kept open until the commit
    int m_FinalFd = -1;     // the final file written in place, opened with room made
    off_t m_Size = 0;       // what was written, once closed
    struct stat m_Old = {}; // the final file as Open found it
    bool m_OldHasAcl = false;
    std::string m_OldAcl;   // its access ACL, when it has one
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
    const std::string name =
        (in.empty() ? std::string() : in + (in.back() == '/' ? "" : "/")) + "." +
        BaseName(final) + ".tmp-" + suffix;
    if (name.size() >= NAME_BUF) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(buf, name.c_str(), name.size() + 1);
    return true;
}

// A temporary file in dir ("" for the final file's directory). An unnamed one
// is created as a plain file would be (0666, less the umask or as the
// directory's default ACL says), since no other process can open it; a named
// one is 0600 until Close gives it its mode.
int CreateTemp(Output *out, const std::string &dir)
{
    const std::string final = out->m_Final;
#ifdef O_TMPFILE
    if (g_UseUnnamed) {
        const std::string in = dir.empty() ? DirName(final) : dir;
        const int fd = open(in.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The name is linked in through /proc at the end; without /proc
            // the file could never get one.
            char proc[64];
            snprintf(proc, sizeof(proc), "/proc/self/fd/%d", fd);
            if (access(proc, F_OK) == 0) {
                out->m_Unnamed = true;
                return fd;
            }
            close(fd);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return -1;
        }
    }
#endif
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
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The replacing file gets the old one's owner, group, access ACL and
// permission bits as far as this process may give them, but never set-ID bits
// under an owner or group other than the one they were set for. Done after
// the last write: a write by a process without CAP_FSETID clears set-user-ID.
void CopyOwnerAndMode(const Output &out)
{
    const int fd = out.m_Fd;
    const struct stat &old = out.m_Old;
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // The new file may have taken an ACL from its directory's default one.
    if (out.m_OldHasAcl)
        (void)fsetxattr(fd, ACCESS_ACL, out.m_OldAcl.data(), out.m_OldAcl.size(), 0);
    else
        (void)fremovexattr(fd, ACCESS_ACL);
    mode_t mode = old.st_mode & 07777;
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_uid != old.st_uid)
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    else if (now.st_gid != old.st_gid)
        mode &= ~static_cast<mode_t>(S_ISGID);
    (void)fchmod(fd, mode);
}

// The inode flags of the file at path (or of fd when path is null); false
// when they cannot be read (a file the run may not open, a file system
// without them).
bool InodeFlags(const char *path, int fd, int *flags)
{
    int own = -1;
    if (path != nullptr) {
        own = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own < 0)
            return false;
        fd = own;
    }
    const bool ok = ioctl(fd, FS_IOC_GETFLAGS, flags) == 0;
    if (own >= 0)
        close(own);
    return ok;
}

// An append-only or immutable file can be neither replaced nor rewritten.
bool Unchangeable(const char *path, int fd)
{
    int flags = 0;
    return InodeFlags(path, fd, &flags) && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

void Release(Output *out)
{
    if (out->m_TempNamed) {
        unlink(out->m_Temp);
        out->m_TempNamed = 0;
    }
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
    out->m_OldHasAcl = false;
    out->m_OldAcl.clear();
}

// Opens the final file to be rewritten in place and makes room there for the
// new content, so that the copy cannot run out of space half way. It must
// still be the file Open found: another one put under its name meanwhile is
// not written. Returns 0, an errno or OUTPUT_SWAPPED.
int OpenInPlace(Output *out)
{
    if (out->m_FinalFd >= 0)
        return 0;
    // No O_CREAT on a file that exists: in a sticky directory the kernel may
    // refuse that on another user's file even where writing it is allowed. No
    // O_TRUNC: the old content stays until the copy.
    const int fd = open(out->m_Final, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != out->m_Old.st_dev || st.st_ino != out->m_Old.st_ino ||
        !S_ISREG(st.st_mode)) {
        close(fd);
        return OUTPUT_SWAPPED;
    }
    if (Unchangeable(nullptr, fd)) {
        close(fd);
        return EPERM;
    }
    if (out->m_Size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, out->m_Size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
        const int err = errno;
        close(fd);
        return err;
    }
    out->m_FinalFd = fd;
    out->m_InPlace = true;
    return 0;
}

// Rewrites the final file opened by OpenInPlace with the temporary file's
// content: its inode, owner, mode and ACL stay, only the bytes change.
bool CopyInPlace(Output *out, int *err)
{
    static char buf[1 << 16];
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
    const int fd = out->m_FinalFd;
    out->m_FinalFd = -1;
    if (close(fd) != 0) {
        *err = errno;
        return false;
    }
    return true;
}

// Gives an unnamed temporary file a name next to its final file.
bool LinkTemp(Output *out)
{
    char proc[64];
    snprintf(proc, sizeof(proc), "/proc/self/fd/%d", out->m_Fd);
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
        const bool linked = linkat(AT_FDCWD, proc, AT_FDCWD, out->m_Temp, AT_SYMLINK_FOLLOW) == 0;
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

// The mount a name is on, where the system tells.
bool MountId(const std::string &path, unsigned long long *id)
{
#ifdef STATX_MNT_ID
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0 &&
        (sx.stx_mask & STATX_MNT_ID) != 0) {
        *id = sx.stx_mnt_id;
        return true;
    }
#endif
    (void)path;
    (void)id;
    return false;
}

// Whether the final file is a mount point (a bind-mounted file), which no
// rename can replace: its mount differs from its directory's. Without mount
// ids, the mount table is asked whether its resolved name is a mount point;
// without that, whether its device differs from the directory's.
bool IsMountPoint(const std::string &final)
{
    const std::string dir = DirName(final);
    unsigned long long fileMount, dirMount;
    if (MountId(final, &fileMount) && MountId(dir, &dirMount))
        return fileMount != dirMount;
    char real[PATH_MAX];
    if (realpath(final.c_str(), real) != nullptr) {
        if (FILE *table = fopen("/proc/self/mountinfo", "re")) {
            bool found = false;
            char *line = nullptr;
            size_t cap = 0;
            while (!found && getline(&line, &cap, table) > 0) {
                // The fifth field is the mount point, with blanks and
                // backslashes written as octal escapes.
                const char *p = line;
                for (int field = 0; field < 4 && p != nullptr; ++field) {
                    p = strchr(p, ' ');
                    if (p != nullptr)
                        ++p;
                }
                if (p == nullptr)
                    continue;
                std::string point;
                for (; *p != 0 && *p != ' ' && *p != '\n'; ++p) {
                    if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' &&
                        p[3] >= '0' && p[3] <= '7') {
                        point.push_back(
                            static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0')));
                        p += 3;
                    } else {
                        point.push_back(*p);
                    }
                }
                found = point == real;
            }
            free(line);
            fclose(table);
            return found;
        }
    }
    struct stat fileSt, dirSt;
    return lstat(final.c_str(), &fileSt) == 0 && stat(dir.c_str(), &dirSt) == 0 &&
           fileSt.st_dev != dirSt.st_dev;
}

// Whether renaming onto the existing final file will be refused: a
// directory the run may no longer write, another user's file in a sticky
// directory, a mount point.
bool RenameRefused(const std::string &final)
{
    const std::string dir = DirName(final);
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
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
// output takes its name: the final file is checked, a temporary file to be
// renamed gets its name, and one to be copied in place has its final file
// opened and room made. Returns 0, an errno or OUTPUT_SWAPPED.
int Prepare(Output *out)
{
    struct stat st;
    if (fstat(out->m_Fd, &st) != 0)
        return errno;
    out->m_Size = st.st_size;
    if (out->m_CopyBack)
        return OpenInPlace(out);
    if (!out->m_Existed) {
        const std::string dir = DirName(out->m_Final);
        if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return errno;
        if (out->m_Unnamed && !out->m_TempNamed && !LinkTemp(out))
            return errno;
        return 0;
    }
    if (Unchangeable(out->m_Final, -1))
        return EPERM;
    bool rename = !RenameRefused(out->m_Final);
    // A name refused to the new file: its content is copied in place.
    if (rename && out->m_Unnamed && !out->m_TempNamed && !LinkTemp(out))
        rename = false;
    return rename ? 0 : OpenInPlace(out);
}

bool PutInPlace(Output *out, int *err)
{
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

    if (replace) {
        Output *out = &g_Outputs[slot];
        out->m_Used = true;
        out->m_Existed = existed;
        if (existed) {
            out->m_Old = st;
            out->m_OldHasAcl = ReadAttribute(final.c_str(), -1, ACCESS_ACL, &out->m_OldAcl);
        }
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
        // A temporary file elsewhere, copied in at the end, stays 0600: only
        // its content is used. An unnamed one of a new output was created
        // with its mode.
        if (out.m_Existed && !out.m_CopyBack)
            CopyOwnerAndMode(out);
        else if (!out.m_Existed && !out.m_Unnamed)
            (void)fchmod(out.m_Fd, out.m_NewMode);
        out.m_Closed = true;
    }
    return true;
}

bool CommitOutputs(std::string *failedPath, int *err)
{
    for (Output &out : g_Outputs) {
        if (!out.m_Used || !out.m_Closed)
            continue;
        const int e = Prepare(&out);
        if (e != 0) {
            *err = e;
            *failedPath = out.m_Final;
            return false;
        }
    }
    sigset_t stop;
    StopSet(&stop);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    for (Output &out : g_Outputs) {
        if (!out.m_Used || !out.m_Closed)
            continue;
        if (!PutInPlace(&out, err)) {
            *failedPath = out.m_Final;
            return false;
        }
        Release(&out);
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
        if (out.m_TempNamed) {
            unlink(out.m_Temp);
            out.m_TempNamed = 0;
        }
    }
}
