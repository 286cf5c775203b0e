// A stand-in for storage that answers slowly or not at all (a network share that stalls), loaded
// into the program under test with LD_PRELOAD. Chosen calls on paths that hold a chosen text sleep
// for a while, or hang until their rule is taken away; every call that a rule matches is logged
// with the thread that made it, so that a test can tell which thread would have waited.
//
// Environment:
//   QUIREFOLD_STALL_RULES       rules, separated by ';'
//   QUIREFOLD_STALL_RULES_FILE  a file of rules, one a line, read again whenever it changes
//   QUIREFOLD_STALL_LOG         a file that gets one line per matched call:
//                               "<ms since load> <thread id> <main|other> <call> <path>"
// A rule is "<calls> <milliseconds|hang> <path text>": calls is a comma list of open, stat, read,
// write, fcntl, access, dir (a listing or a watch set on a folder), rename, unlink, mkdir, sync, or
// all. A call on a descriptor matches by the path it was opened with, when that open went through
// this shim.
// Calls the C library makes inside itself (fopen's open, fread's read) cannot be interposed: fopen
// is matched as an open, and its reads are not seen.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

enum {
    CALL_OPEN = 1 << 0,
    CALL_STAT = 1 << 1,
    CALL_READ = 1 << 2,
    CALL_WRITE = 1 << 3,
    CALL_FCNTL = 1 << 4,
    CALL_ACCESS = 1 << 5,
    CALL_DIR = 1 << 6,
    CALL_RENAME = 1 << 7,
    CALL_UNLINK = 1 << 8,
    CALL_MKDIR = 1 << 9,
    CALL_SYNC = 1 << 10,
    CALL_ALL = (1 << 11) - 1,
};

#define MAX_RULES 32
#define MAX_PATH_TEXT 512
#define MAX_TRACKED_FDS 16384
#define MAX_FD_PATH 1024
#define HANG (-1)

struct rule {
    unsigned calls;
    long ms;
    char text[MAX_PATH_TEXT];
};

struct rules {
    int count;
    struct rule items[MAX_RULES];
};

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static struct rules g_rules;
static char g_rules_file[4096];
static struct timespec g_rules_mtime;
static unsigned long long g_rules_inode;
static long long g_rules_checked_ms = -1000000;
static int g_log_fd = -1;
static long long g_loaded_ms;
static atomic_int g_ready;
// The path each descriptor was opened with, by descriptor; empty when it was not opened here.
static char g_fd_paths[MAX_TRACKED_FDS][MAX_FD_PATH];

static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static unsigned parse_calls(const char* text, size_t length)
{
    static const struct { const char* name; unsigned bit; } names[] = {
        {"open", CALL_OPEN}, {"stat", CALL_STAT}, {"read", CALL_READ}, {"write", CALL_WRITE},
        {"fcntl", CALL_FCNTL}, {"access", CALL_ACCESS}, {"dir", CALL_DIR}, {"rename", CALL_RENAME},
        {"unlink", CALL_UNLINK}, {"mkdir", CALL_MKDIR}, {"sync", CALL_SYNC}, {"all", CALL_ALL},
    };
    unsigned calls = 0;
    size_t start = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && text[end] != ',')
            ++end;
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
            if (strlen(names[i].name) == end - start && strncmp(names[i].name, text + start, end - start) == 0)
                calls |= names[i].bit;
        }
        start = end + 1;
    }
    return calls;
}

// One rule from "<calls> <ms|hang> <path text>"; the path text runs to the end and may hold spaces.
static void parse_rule(const char* line, size_t length, struct rules* into)
{
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r' || line[length - 1] == ' '))
        --length;
    while (length > 0 && *line == ' ') {
        ++line;
        --length;
    }
    if (length == 0 || *line == '#' || into->count == MAX_RULES)
        return;
    const char* first_space = memchr(line, ' ', length);
    if (!first_space)
        return;
    const char* ms_start = first_space + 1;
    const char* second_space = memchr(ms_start, ' ', (size_t)(line + length - ms_start));
    if (!second_space)
        return;
    struct rule* rule = &into->items[into->count];
    rule->calls = parse_calls(line, (size_t)(first_space - line));
    if ((size_t)(second_space - ms_start) == 4 && strncmp(ms_start, "hang", 4) == 0)
        rule->ms = HANG;
    else
        rule->ms = strtol(ms_start, NULL, 10);
    size_t text_length = (size_t)(line + length - (second_space + 1));
    if (rule->calls == 0 || text_length == 0 || text_length >= MAX_PATH_TEXT)
        return;
    memcpy(rule->text, second_space + 1, text_length);
    rule->text[text_length] = '\0';
    ++into->count;
}

static void parse_rules(const char* text, size_t length, char separator, struct rules* into)
{
    size_t start = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && text[end] != separator)
            ++end;
        parse_rule(text + start, end - start, into);
        start = end + 1;
    }
}

// Raw system calls only: the shim's own file work must not pass through its own interposers.
static void reload_rules_locked(void)
{
    if (!g_rules_file[0])
        return;
    long long now = now_ms();
    if (now - g_rules_checked_ms < 10)
        return;
    g_rules_checked_ms = now;
    struct statx st;
    struct rules fresh = {0};
    if (syscall(SYS_statx, AT_FDCWD, g_rules_file, 0, STATX_MTIME | STATX_INO, &st) != 0) {
        const char* inline_rules = getenv("QUIREFOLD_STALL_RULES");
        if (inline_rules)
            parse_rules(inline_rules, strlen(inline_rules), ';', &fresh);
        g_rules = fresh;
        g_rules_mtime.tv_sec = -1;
        g_rules_inode = 0;
        return;
    }
    // Rules files are replaced by a rename, so a new inode tells a change that one clock tick hides.
    if (st.stx_mtime.tv_sec == g_rules_mtime.tv_sec && st.stx_mtime.tv_nsec == g_rules_mtime.tv_nsec
        && st.stx_ino == g_rules_inode)
        return;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, g_rules_file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[MAX_RULES * (MAX_PATH_TEXT + 32)];
    long got = 0;
    for (;;) {
        long n = syscall(SYS_read, fd, buffer + got, sizeof buffer - 1 - (size_t)got);
        if (n <= 0)
            break;
        got += n;
    }
    syscall(SYS_close, fd);
    const char* inline_rules = getenv("QUIREFOLD_STALL_RULES");
    if (inline_rules)
        parse_rules(inline_rules, strlen(inline_rules), ';', &fresh);
    parse_rules(buffer, (size_t)got, '\n', &fresh);
    g_rules = fresh;
    g_rules_mtime.tv_sec = st.stx_mtime.tv_sec;
    g_rules_mtime.tv_nsec = st.stx_mtime.tv_nsec;
    g_rules_inode = st.stx_ino;
}

static void initialise(void)
{
    if (atomic_load(&g_ready))
        return;
    pthread_mutex_lock(&g_lock);
    if (!atomic_load(&g_ready)) {
        g_loaded_ms = now_ms();
        const char* inline_rules = getenv("QUIREFOLD_STALL_RULES");
        if (inline_rules)
            parse_rules(inline_rules, strlen(inline_rules), ';', &g_rules);
        const char* file = getenv("QUIREFOLD_STALL_RULES_FILE");
        if (file && strlen(file) < sizeof g_rules_file)
            strcpy(g_rules_file, file);
        const char* log = getenv("QUIREFOLD_STALL_LOG");
        if (log)
            g_log_fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        reload_rules_locked();
        atomic_store(&g_ready, 1);
    }
    pthread_mutex_unlock(&g_lock);
}

// The first rule whose calls and path text match; its index, or -1. Copies the rule out.
static int find_rule(unsigned call, const char* path, struct rule* found)
{
    if (!path)
        return -1;
    initialise();
    pthread_mutex_lock(&g_lock);
    reload_rules_locked();
    int index = -1;
    for (int i = 0; i < g_rules.count; ++i) {
        if ((g_rules.items[i].calls & call) && strstr(path, g_rules.items[i].text)) {
            *found = g_rules.items[i];
            index = i;
            break;
        }
    }
    pthread_mutex_unlock(&g_lock);
    return index;
}

static int rule_still_hangs(const struct rule* rule)
{
    int hangs = 0;
    pthread_mutex_lock(&g_lock);
    reload_rules_locked();
    for (int i = 0; i < g_rules.count; ++i) {
        if (g_rules.items[i].ms == HANG && g_rules.items[i].calls == rule->calls
            && strcmp(g_rules.items[i].text, rule->text) == 0)
            hangs = 1;
    }
    pthread_mutex_unlock(&g_lock);
    return hangs;
}

static void log_call(const char* call, const char* path)
{
    if (g_log_fd < 0)
        return;
    pid_t tid = (pid_t)syscall(SYS_gettid);
    char line[4600];
    int n = snprintf(line, sizeof line, "%lld %d %s %s %s\n", now_ms() - g_loaded_ms, (int)tid,
                     tid == getpid() ? "main" : "other", call, path);
    if (n > 0)
        syscall(SYS_write, g_log_fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
}

static void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Logs and stalls a call on `path` when a rule matches it. Keeps errno.
static void stall_path(unsigned call, const char* name, const char* path)
{
    struct rule rule;
    if (find_rule(call, path, &rule) < 0)
        return;
    int saved = errno;
    log_call(name, path);
    if (rule.ms == HANG) {
        while (rule_still_hangs(&rule))
            sleep_ms(10);
    } else if (rule.ms > 0) {
        sleep_ms(rule.ms);
    }
    errno = saved;
}

static const char* tracked_path(int fd)
{
    if (fd < 0 || fd >= MAX_TRACKED_FDS || !g_fd_paths[fd][0])
        return NULL;
    return g_fd_paths[fd];
}

static void stall_fd(unsigned call, const char* name, int fd)
{
    char path[MAX_FD_PATH];
    const char* tracked = tracked_path(fd);
    if (!tracked)
        return;
    // A copy: the descriptor may be closed and its slot reused while this call stalls.
    strncpy(path, tracked, sizeof path - 1);
    path[sizeof path - 1] = '\0';
    stall_path(call, name, path);
}

// Remembers the path each descriptor was opened with, so that a later rule and later calls on
// the descriptor match as an open of that path would. Fixed slots: nothing is allocated, so a
// leak check in the program under test sees nothing of the shim.
static void track_fd(int fd, const char* path)
{
    if (fd < 0 || fd >= MAX_TRACKED_FDS || !path)
        return;
    initialise();
    size_t length = strlen(path);
    if (length >= MAX_FD_PATH)
        length = MAX_FD_PATH - 1;
    g_fd_paths[fd][0] = '\0';
    memcpy(g_fd_paths[fd] + 1, path + 1, length > 0 ? length - 1 : 0);
    g_fd_paths[fd][length] = '\0';
    __atomic_store_n(&g_fd_paths[fd][0], length > 0 ? path[0] : '\0', __ATOMIC_RELEASE);
}

static void untrack_fd(int fd)
{
    if (fd >= 0 && fd < MAX_TRACKED_FDS)
        __atomic_store_n(&g_fd_paths[fd][0], '\0', __ATOMIC_RELEASE);
}

#define REAL(name, type)                                                  \
    static __typeof__(type) real_##name;                                            \
    if (!real_##name)                                                     \
        real_##name = (type)dlsym(RTLD_NEXT, #name);

static mode_t mode_argument(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? va_arg(args, mode_t) : 0;
}

#define DEFINE_OPEN(name)                                                 \
    int name(const char* path, int flags, ...)                            \
    {                                                                     \
        va_list args;                                                     \
        va_start(args, flags);                                            \
        mode_t mode = mode_argument(flags, args);                         \
        va_end(args);                                                     \
        REAL(name, int (*)(const char*, int, ...));                       \
        stall_path(CALL_OPEN, #name, path);                               \
        int fd = real_##name(path, flags, mode);                          \
        track_fd(fd, path);                                               \
        return fd;                                                        \
    }
DEFINE_OPEN(open)
DEFINE_OPEN(open64)

#define DEFINE_OPENAT(name)                                               \
    int name(int dirfd, const char* path, int flags, ...)                 \
    {                                                                     \
        va_list args;                                                     \
        va_start(args, flags);                                            \
        mode_t mode = mode_argument(flags, args);                         \
        va_end(args);                                                     \
        REAL(name, int (*)(int, const char*, int, ...));                  \
        stall_path(CALL_OPEN, #name, path);                               \
        int fd = real_##name(dirfd, path, flags, mode);                   \
        track_fd(fd, path);                                               \
        return fd;                                                        \
    }
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)

#define DEFINE_OPEN_2(name)                                               \
    int name(const char* path, int flags)                                 \
    {                                                                     \
        REAL(name, int (*)(const char*, int));                            \
        stall_path(CALL_OPEN, #name, path);                               \
        int fd = real_##name(path, flags);                                \
        track_fd(fd, path);                                               \
        return fd;                                                        \
    }
DEFINE_OPEN_2(__open_2)
DEFINE_OPEN_2(__open64_2)

#define DEFINE_FOPEN(name)                                                \
    FILE* name(const char* path, const char* mode)                        \
    {                                                                     \
        REAL(name, FILE* (*)(const char*, const char*));                  \
        stall_path(CALL_OPEN, #name, path);                               \
        FILE* file = real_##name(path, mode);                             \
        if (file)                                                         \
            track_fd(fileno(file), path);                                 \
        return file;                                                      \
    }
DEFINE_FOPEN(fopen)
DEFINE_FOPEN(fopen64)

int close(int fd)
{
    REAL(close, int (*)(int));
    untrack_fd(fd);
    return real_close(fd);
}

#define DEFINE_PATH_CALL(name, call, ret, params, args, path)             \
    ret name params                                                       \
    {                                                                     \
        REAL(name, ret(*) params);                                        \
        stall_path(call, #name, path);                                    \
        return real_##name args;                                          \
    }
DEFINE_PATH_CALL(stat, CALL_STAT, int, (const char* p, struct stat* s), (p, s), p)
DEFINE_PATH_CALL(stat64, CALL_STAT, int, (const char* p, struct stat64* s), (p, s), p)
DEFINE_PATH_CALL(lstat, CALL_STAT, int, (const char* p, struct stat* s), (p, s), p)
DEFINE_PATH_CALL(lstat64, CALL_STAT, int, (const char* p, struct stat64* s), (p, s), p)
DEFINE_PATH_CALL(fstatat, CALL_STAT, int, (int d, const char* p, struct stat* s, int f), (d, p, s, f), p)
DEFINE_PATH_CALL(fstatat64, CALL_STAT, int, (int d, const char* p, struct stat64* s, int f), (d, p, s, f), p)
DEFINE_PATH_CALL(statx, CALL_STAT, int, (int d, const char* p, int f, unsigned m, struct statx* s),
                 (d, p, f, m, s), p)
DEFINE_PATH_CALL(access, CALL_ACCESS, int, (const char* p, int m), (p, m), p)
DEFINE_PATH_CALL(faccessat, CALL_ACCESS, int, (int d, const char* p, int m, int f), (d, p, m, f), p)
DEFINE_PATH_CALL(euidaccess, CALL_ACCESS, int, (const char* p, int m), (p, m), p)
DEFINE_PATH_CALL(opendir, CALL_DIR, DIR*, (const char* p), (p), p)
DEFINE_PATH_CALL(inotify_add_watch, CALL_DIR, int, (int fd, const char* p, uint32_t m), (fd, p, m), p)
DEFINE_PATH_CALL(rename, CALL_RENAME, int, (const char* a, const char* b), (a, b), a)
DEFINE_PATH_CALL(renameat, CALL_RENAME, int, (int da, const char* a, int db, const char* b), (da, a, db, b), a)
DEFINE_PATH_CALL(renameat2, CALL_RENAME, int, (int da, const char* a, int db, const char* b, unsigned f),
                 (da, a, db, b, f), a)
DEFINE_PATH_CALL(unlink, CALL_UNLINK, int, (const char* p), (p), p)
DEFINE_PATH_CALL(unlinkat, CALL_UNLINK, int, (int d, const char* p, int f), (d, p, f), p)
DEFINE_PATH_CALL(mkdir, CALL_MKDIR, int, (const char* p, mode_t m), (p, m), p)

#define DEFINE_FD_CALL(name, call, ret, params, args, fd)                 \
    ret name params                                                       \
    {                                                                     \
        REAL(name, ret(*) params);                                        \
        stall_fd(call, #name, fd);                                        \
        return real_##name args;                                          \
    }
DEFINE_FD_CALL(read, CALL_READ, ssize_t, (int fd, void* b, size_t n), (fd, b, n), fd)
DEFINE_FD_CALL(pread, CALL_READ, ssize_t, (int fd, void* b, size_t n, off_t o), (fd, b, n, o), fd)
DEFINE_FD_CALL(pread64, CALL_READ, ssize_t, (int fd, void* b, size_t n, off64_t o), (fd, b, n, o), fd)
DEFINE_FD_CALL(write, CALL_WRITE, ssize_t, (int fd, const void* b, size_t n), (fd, b, n), fd)
DEFINE_FD_CALL(pwrite, CALL_WRITE, ssize_t, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o), fd)
DEFINE_FD_CALL(pwrite64, CALL_WRITE, ssize_t, (int fd, const void* b, size_t n, off64_t o), (fd, b, n, o), fd)
DEFINE_FD_CALL(fstat, CALL_STAT, int, (int fd, struct stat* s), (fd, s), fd)
DEFINE_FD_CALL(fstat64, CALL_STAT, int, (int fd, struct stat64* s), (fd, s), fd)
DEFINE_FD_CALL(fsync, CALL_SYNC, int, (int fd), (fd), fd)
DEFINE_FD_CALL(fdatasync, CALL_SYNC, int, (int fd), (fd), fd)
DEFINE_FD_CALL(flock, CALL_FCNTL, int, (int fd, int op), (fd, op), fd)
DEFINE_FD_CALL(fdopendir, CALL_DIR, DIR*, (int fd), (fd), fd)

#define DEFINE_FCNTL(name)                                                \
    int name(int fd, int command, ...)                                    \
    {                                                                     \
        va_list args;                                                     \
        va_start(args, command);                                          \
        void* argument = va_arg(args, void*);                             \
        va_end(args);                                                     \
        REAL(name, int (*)(int, int, ...));                               \
        stall_fd(CALL_FCNTL, #name, fd);                                  \
        return real_##name(fd, command, argument);                        \
    }
DEFINE_FCNTL(fcntl)
DEFINE_FCNTL(fcntl64)
