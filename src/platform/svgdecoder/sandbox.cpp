// Landlock and seccomp by their system calls (the C library has no wrappers), with the
// constants of the Landlock ABI versions newer than the headers of the oldest system built
// on, so that a newer kernel's rights are handled too.
#include "platform/svgdecoder/sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::svgdecoder {

namespace {

// struct landlock_ruleset_attr as of ABI 6; an older kernel takes the leading fields it
// knows when the others are 0.
struct RulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};
struct PathBeneathAttr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
} __attribute__((packed));
static_assert(sizeof(PathBeneathAttr) == 12);

constexpr std::uint32_t kCreateRulesetVersion = 1;
constexpr int kRulePathBeneath = 1;
constexpr std::uint64_t kFsExecute = 1ULL << 0, kFsReadFile = 1ULL << 2, kFsReadDir = 1ULL << 3;
constexpr std::uint64_t kFsRightsAbi1 = (1ULL << 13) - 1;  // execute .. make_sym
constexpr std::uint64_t kFsRefer = 1ULL << 13, kFsTruncate = 1ULL << 14, kFsIoctlDev = 1ULL << 15;
constexpr std::uint64_t kNetBindTcp = 1ULL << 0, kNetConnectTcp = 1ULL << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0, kScopeSignal = 1ULL << 1;

int LandlockAbi() {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return abi < 0 ? 0 : int(abi);
}

// What fontconfig reads (its configuration, the font folders, its caches; the decoder's
// clean environment has no home, so no folders of the user's) and the system's libraries,
// which hold nothing of the user's: gdk-pixbuf's image loaders, which librsvg loads for
// the first picture of each format a document embeds, and iconv's character set modules,
// which a document's encoding may need, are loaded from there. Fontconfig sets itself up
// on the first document with text, inside the sandbox: doing it before would cost every
// program's first SVG the reading of its whole configuration.
// FIXME: a font folder that only a local fontconfig configuration names elsewhere is not
// readable; its fonts are left for the next match.
const char* const kReadableFolders[] = {
    "/etc/fonts", "/usr/share/fontconfig", "/usr/share/fonts", "/usr/local/share/fonts", "/var/cache/fontconfig",
    "/usr/lib", "/usr/lib64", "/lib", "/lib64", "/usr/local/lib",
};

// The ABI's file, network and scope rights are all handled; only reading below the
// folders above is granted.
bool EnterLandlock(int abi) {
    RulesetAttr attr{};
    attr.handled_access_fs = kFsRightsAbi1;
    if (abi >= 2) attr.handled_access_fs |= kFsRefer;
    if (abi >= 3) attr.handled_access_fs |= kFsTruncate;
    if (abi >= 5) attr.handled_access_fs |= kFsIoctlDev;
    if (abi >= 4) attr.handled_access_net = kNetBindTcp | kNetConnectTcp;
    if (abi >= 6) attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    const std::size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? offsetof(RulesetAttr, scoped)
                                                               : offsetof(RulesetAttr, handled_access_net);
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0) return false;
    for (const char* folder : kReadableFolders) {
        const int fd = open(folder, O_PATH | O_CLOEXEC | O_DIRECTORY);
        if (fd < 0) continue;  // not on this system
        const PathBeneathAttr rule{kFsReadFile | kFsReadDir, fd};
        (void)syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
        close(fd);
    }
    const bool done = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    (void)kFsExecute;
    return done;
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;  // no filter on other processors
#endif

sock_filter Stmt(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
sock_filter Jump(std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf) {
    return BPF_JUMP(code, k, jt, jf);
}

// System calls refused with EPERM: whatever reaches out of the process (sockets, programs,
// processes, other processes' memory, the kernel's own state). Threads stay allowed
// (librsvg's filters run on several); clone3, whose flags a filter cannot read, says it is
// not there, so that the C library takes clone, whose flags it can.
std::vector<sock_filter> SeccompProgram() {
    const int refused[] = {
        SYS_socket, SYS_socketpair, SYS_connect, SYS_bind, SYS_listen, SYS_accept, SYS_accept4,
        SYS_execve, SYS_execveat, SYS_ptrace, SYS_process_vm_readv, SYS_process_vm_writev,
        SYS_mount, SYS_umount2, SYS_pivot_root, SYS_chroot, SYS_unshare, SYS_setns,
        SYS_keyctl, SYS_add_key, SYS_request_key, SYS_bpf, SYS_perf_event_open, SYS_userfaultfd,
        SYS_io_uring_setup, SYS_open_by_handle_at, SYS_name_to_handle_at, SYS_init_module,
        SYS_finit_module, SYS_delete_module, SYS_kexec_load, SYS_reboot, SYS_swapon, SYS_swapoff,
#ifdef SYS_fork
        SYS_fork, SYS_vfork,
#endif
    };
    constexpr std::uint32_t kErrno = SECCOMP_RET_ERRNO | EPERM;
    std::vector<sock_filter> p;
    p.push_back(Stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    p.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    p.push_back(Stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    p.push_back(Stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
    p.push_back(Jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1));  // the x32 calls
    p.push_back(Stmt(BPF_RET | BPF_K, kErrno));
#endif
    for (int nr : refused) {
        p.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(nr), 0, 1));
        p.push_back(Stmt(BPF_RET | BPF_K, kErrno));
    }
    p.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1));
    p.push_back(Stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    // clone without CLONE_THREAD makes a process.
    p.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3));
    p.push_back(Stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    p.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
    p.push_back(Stmt(BPF_RET | BPF_K, kErrno));
    p.push_back(Stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return p;
}

bool EnterSeccomp() {
    if (!kAuditArch) return false;
    std::vector<sock_filter> program = SeccompProgram();
    const sock_fprog prog{static_cast<unsigned short>(program.size()), program.data()};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

struct Entered {
    int landlockAbi = 0;
    bool landlock = false;
    bool seccomp = false;
};

Entered Enter() {
    Entered e;
    // Both need it, and it keeps a program the decoder might run from gaining rights.
    (void)prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    e.landlockAbi = LandlockAbi();
    e.landlock = e.landlockAbi > 0 && EnterLandlock(e.landlockAbi);
    e.seccomp = EnterSeccomp();
    return e;
}

// Whether `attempt` failed, as it must, said in a line.
bool Refused(const char* what, bool succeeded) {
    const int err = errno;
    std::printf("%s: %s%s%s\n", what, succeeded ? "allowed" : "refused", succeeded ? "" : ", ",
                succeeded ? "" : std::strerror(err));
    return !succeeded;
}

}  // namespace

void EnterSandbox() { (void)Enter(); }

int ProbeSandbox() {
    const Entered e = Enter();
    std::printf("landlock: %s (abi %d)\nseccomp: %s\n", e.landlock ? "on" : "off", e.landlockAbi,
                e.seccomp ? "on" : "off");
    bool held = true;
    int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    held &= Refused("read /etc/passwd", fd >= 0) || !e.landlock;
    if (fd >= 0) close(fd);
    fd = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held &= Refused("list /tmp", fd >= 0) || !e.landlock;
    if (fd >= 0) close(fd);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    held &= Refused("make a TCP socket", fd >= 0) || !e.seccomp;
    if (fd >= 0) close(fd);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    held &= Refused("make a local socket", fd >= 0) || !e.seccomp;
    if (fd >= 0) close(fd);
    char* const args[] = {const_cast<char*>("/bin/true"), nullptr};
    held &= Refused("run /bin/true", execv(args[0], args) == 0) || !(e.seccomp || e.landlock);
    const pid_t child = fork();
    if (child == 0) _exit(0);
    if (child > 0) waitpid(child, nullptr, 0);
    held &= Refused("make a process", child >= 0) || !e.seccomp;
    fd = open("/etc/fonts/fonts.conf", O_RDONLY | O_CLOEXEC);
    const bool fonts = fd >= 0;
    std::printf("read /etc/fonts/fonts.conf: %s\n", fonts ? "allowed" : "refused");
    if (fd >= 0) close(fd);
    return held && fonts ? 0 : 1;
}

}  // namespace platform::svgdecoder
