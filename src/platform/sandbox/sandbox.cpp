/*
 * Runs its steps in order and stops at the first that fails. First it sets the resource limits,
 * then it gives up root, then it forbids new privileges, and last it loads a seccomp filter whose
 * default action kills the process. setgroups and setuid are not on the filter's allow-list, so
 * dropping root has to come before the filter is loaded.
 */
#include "platform/sandbox/sandbox.h"

#include <grp.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace kvl::platform {

namespace {

bool limit(int resource, uint64_t value) {
    // The soft and hard limits are set alike, so the process cannot raise them again.
    const rlimit bound{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    return setrlimit(resource, &bound) == 0;
}

// A CPU limit ends the process with SIGXCPU at the soft limit and SIGKILL one second later.
bool limit_cpu(uint64_t seconds) {
    // With 5 seconds, the soft limit is 5 and the hard limit is 6.
    const rlimit bound{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds + 1)};
    return setrlimit(RLIMIT_CPU, &bound) == 0;
}

// Run as root (a window started by sudo), the helper gives up root for the unprivileged user.
bool drop_root() {
    constexpr uid_t nobody = 65534;
    if (geteuid() != 0) return true;
    // The last test passes only when setuid(0) fails, which shows that root cannot be taken back.
    return setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0 && setuid(0) != 0;
}

// seccomp_release on every path.
class filter {
  public:
    // A failed seccomp_init leaves context_ null, and then allow and load return false.
    filter() : context_(seccomp_init(SCMP_ACT_KILL_PROCESS)) {}
    ~filter() {
        if (context_) seccomp_release(context_);
    }
    filter(const filter&) = delete;
    filter& operator=(const filter&) = delete;
    bool allow(int call) { return context_ && seccomp_rule_add(context_, SCMP_ACT_ALLOW, call, 0) == 0; }
    bool load() { return context_ && seccomp_load(context_) == 0; }

  private:
    scmp_filter_ctx context_;
};

bool install_filter(bool pipes) {
    filter rules;
    // The pipe calls are added before the others, and only when they are asked for.
    if (pipes && !(rules.allow(SCMP_SYS(pipe2)) && rules.allow(SCMP_SYS(pipe)))) return false;
    const int allowed[] = {
        SCMP_SYS(read),
        SCMP_SYS(write),
        SCMP_SYS(readv),
        SCMP_SYS(writev),
        SCMP_SYS(close),
        SCMP_SYS(fstat),
        SCMP_SYS(newfstatat),
        SCMP_SYS(lseek),
        SCMP_SYS(brk),
        SCMP_SYS(mmap),
        SCMP_SYS(munmap),
        SCMP_SYS(mremap),
        SCMP_SYS(mprotect),
        SCMP_SYS(madvise),
        SCMP_SYS(futex),
        SCMP_SYS(rt_sigreturn),
        SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(clock_gettime),
        SCMP_SYS(clock_nanosleep),
        SCMP_SYS(nanosleep),
        SCMP_SYS(getrandom),
        SCMP_SYS(sched_yield),
        SCMP_SYS(sched_getaffinity),
        SCMP_SYS(gettid),
        SCMP_SYS(getpid),
        SCMP_SYS(exit),
        SCMP_SYS(exit_group),
    };
    for (const int call : allowed)
        if (!rules.allow(call)) return false;
    return rules.load();
}

}  // namespace

bool enter_sandbox(const sandbox_limits& limits) {
    // Zero address space skips the limit. A file size limit of 0 keeps the process from growing
    // any file, and a core limit of 0 means no core dump. no_new_privs comes right before the
    // filter because the kernel will not load a filter for a process without CAP_SYS_ADMIN unless
    // it is set.
    return (limits.address_space == 0 || limit(RLIMIT_AS, limits.address_space)) &&
           limit_cpu(limits.cpu_seconds) && limit(RLIMIT_NOFILE, limits.open_files) &&
           limit(RLIMIT_FSIZE, 0) && limit(RLIMIT_CORE, 0) && drop_root() &&
           prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && install_filter(limits.pipes);
}

}  // namespace kvl::platform
