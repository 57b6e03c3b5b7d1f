#include "outfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU};

// gapdist writes two outputs at most; the rest is room to spare.
constexpr int MAX_OUTPUTS = 4;

// Names live in fixed buffers so the signal handler can remove them
// without touching the heap.
constexpr size_t NAME_BUF = PATH_MAX + 64;

struct Output {
    bool m_Used = false;
    bool m_Closed = false;
    bool m_Unnamed = false; // O_TMPFILE: no name until the commit links one
    bool m_Existed = false; // the final file was there before the run
    bool m_CopyBack = false; // the temporary file is elsewhere: copied in place at the end
    int m_Fd = -1;          // the temporary file, kept open until the commit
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

// A temporary file in dir ("" for the final file's directory), mode 0600 for now.
int CreateTemp(Output *out, const std::string &dir)
{
    const std::string final = out->m_Final;
#ifdef O_TMPFILE
    if (g_UseUnnamed) {
        const std::string in = dir.empty() ? DirName(final) : dir;
        const int fd = open(in.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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

// The replacing file gets the old one's owner, group and permission bits as
// far as this process may give them, but never set-ID bits under an owner or
// group other than the one they were set for.
void CopyOwnerAndMode(int fd, const struct stat &old)
{
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    mode_t mode = old.st_mode & 07777;
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_uid != old.st_uid)
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    else if (now.st_gid != old.st_gid)
        mode &= ~static_cast<mode_t>(S_ISGID);
    (void)fchmod(fd, mode);
}

void Release(Output *out)
{
    if (out->m_TempNamed) {
        unlink(out->m_Temp);
        out->m_TempNamed = 0;
    }
    if (out->m_Fd >= 0)
        close(out->m_Fd);
    out->m_Fd = -1;
    out->m_Used = false;
    out->m_Closed = false;
    out->m_Unnamed = false;
    out->m_Existed = false;
    out->m_CopyBack = false;
}

// Rewrites the final file in place with the temporary file's content: its
// inode, owner and mode stay, only the bytes change.
bool CopyInPlace(const Output &out, int *err)
{
    // No O_CREAT on a file that exists: in a sticky directory the kernel may
    // refuse that on another user's file even where writing it is allowed.
    const int create = out.m_Existed ? 0 : O_CREAT;
    const int dst = open(out.m_Final, O_WRONLY | O_TRUNC | O_CLOEXEC | create, 0666);
    if (dst < 0) {
        *err = errno;
        return false;
    }
    static char buf[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(out.m_Fd, buf, sizeof(buf), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *err = errno;
            close(dst);
            return false;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(dst, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                *err = errno;
                close(dst);
                return false;
            }
            done += w;
        }
        at += n;
    }
    if (close(dst) != 0) {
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
        if (linkat(AT_FDCWD, proc, AT_FDCWD, out->m_Temp, AT_SYMLINK_FOLLOW) == 0) {
            out->m_TempNamed = 1;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool PutInPlace(Output *out, int *err)
{
    if (out->m_CopyBack) {
        if (!CopyInPlace(*out, err))
            return false;
        if (out->m_TempNamed) {
            unlink(out->m_Temp);
            out->m_TempNamed = 0;
        }
        return true;
    }
    if (out->m_Unnamed && !LinkTemp(out))
        return CopyInPlace(*out, err);
    if (rename(out->m_Temp, out->m_Final) == 0) {
        out->m_TempNamed = 0;
        return true;
    }
    // Some final files cannot be replaced by another one (a bind-mounted
    // file, another user's file in a sticky directory): they get the new
    // content written into them instead.
    if (errno == EBUSY || errno == EXDEV || errno == EPERM || errno == EACCES)
        return CopyInPlace(*out, err);
    *err = errno;
    return false;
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
            // than quietly replaced by a rename at the end.
            if (replace && access(final.c_str(), W_OK) != 0) {
                m_Errno = errno;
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
            // A temporary file elsewhere, copied in at the end, stays 0600:
            // only its content is used.
            if (existed && !out->m_CopyBack) {
                CopyOwnerAndMode(fd, st);
            } else if (!existed) {
                // Made 0600, a new file gets the mode a plain create gives.
                const mode_t mask = umask(0);
                umask(mask);
                (void)fchmod(fd, 0666 & ~mask);
            }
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
    if (m_Slot >= 0)
        g_Outputs[m_Slot].m_Closed = true;
    return true;
}

bool CommitOutputs(std::string *failedPath, int *err)
{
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

void RemoveTemporaryOutputs()
{
    for (Output &out : g_Outputs) {
        if (out.m_TempNamed) {
            unlink(out.m_Temp);
            out.m_TempNamed = 0;
        }
    }
}
