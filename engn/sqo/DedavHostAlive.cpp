// DedavHostAlive.cpp - the host-alive probe: one ICMP echo request, a one-second wait for its reply.
//
// The probe follows the classic ping design: a raw ICMP socket, a
// process-wide description of the protocol in use, an echo request stamped
// with its sending time, an alarm that ends the wait, and a receive loop
// that counts only echo replies carrying this process's identifier.
//
// The alarm handler sends one more request and sets the alarm flag.  It
// allocates nothing and makes only async-signal-safe calls: the send buffer
// and the receive-address buffer are ready before the alarm is armed, and
// the time stamp comes from clock_gettime.  SIGALRM is ignored outside a
// probe; each probe installs the handler, unblocks the signal and puts the
// saved disposition and mask back on every return.
#include "Dedav.h"
#include "ossMem.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kIcmpProtocol = 1;
constexpr int kDataLength = 56;
constexpr int kEchoLength = 8 + kDataLength;     // 64 bytes on the wire
constexpr int kBufferSize = 1500;
constexpr int kReceiveBufferSize = 61440;
constexpr int kResolveRetries = 5;
constexpr int kMaxCountedInterruptions = 30;
constexpr uint32_t kHostNameBuffer = 516;

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;

// The echo request as it goes on the wire.  Identifier and sequence number
// are in the host's byte order; the reply carries them back unchanged.
struct EchoRequest {
    uint8_t type;
    uint8_t code;
    uint16_t checksum;
    uint16_t identifier;
    uint16_t sequence;
    uint32_t seconds;        // sending time, host order
    uint32_t microseconds;
    uint8_t data[kEchoLength - 16];
};
static_assert(sizeof(EchoRequest) == kEchoLength, "64-byte echo request");
static_assert(offsetof(EchoRequest, identifier) == 4 && offsetof(EchoRequest, sequence) == 6,
              "identifier and sequence at bytes 4 and 6");
static_assert(offsetof(EchoRequest, seconds) == 8 && offsetof(EchoRequest, microseconds) == 12,
              "time stamp at bytes 8 to 15");

// The protocol description in use: set by each probe before the socket is
// opened, read by send_v4 (also from the alarm handler).
struct Proto {
    void (*fsend)();
    void (*fproc)(const unsigned char* packet, ssize_t length, const timeval* received, int* alive);
    sockaddr* sasend;
    sockaddr* sarecv;
    socklen_t salen;
    int icmpproto;
};

// Process-wide probe state.  The process is single-threaded; the alarm
// handler shares it with the probe on the same thread.
Proto* pr = nullptr;
Proto proto_v4;
int sockfd = -1;
uint16_t ident = 0;
uint16_t nsent = 0;                           // never reset
unsigned char* sendbuf = nullptr;             // ready before any alarm
volatile sig_atomic_t alarmFired = 0;

void nowAsTimeval(timeval* tv) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
}

}  // namespace

// Later minus earlier, in place in later.
void tv_sub(timeval* later, const timeval* earlier) {
    later->tv_usec -= earlier->tv_usec;
    if (later->tv_usec < 0) {
        --later->tv_sec;
        later->tv_usec += 1000000;
    }
    later->tv_sec -= earlier->tv_sec;
}

void dedavReadEchoReply(const unsigned char* packet, ssize_t length, uint16_t identifier,
                        const timeval* received, int* alive) {
    if (length < 1)
        return;
    const ssize_t headerLength = (packet[0] & 0x0f) * 4;
    const ssize_t icmpLength = length - headerLength;
    if (icmpLength < 8)
        return;
    const unsigned char* icmp = packet + headerLength;
    uint16_t id;
    std::memcpy(&id, icmp + 4, sizeof id);
    if (icmp[0] != kEchoReply || id != identifier || icmpLength < 16)
        return;
    ++*alive;
    // The round-trip time is worked out as ping does, and not used.  The
    // stamp is whatever the packet says: the difference is taken in 64 bits,
    // never in the 32-bit time_t of the 32-bit program, where another
    // host's stamp could overflow it.
    uint32_t sent[2];
    std::memcpy(sent, icmp + 8, sizeof sent);
    const int64_t rttMicroseconds =
        (static_cast<int64_t>(received->tv_sec) - static_cast<int64_t>(sent[0])) * 1000000 +
        (static_cast<int64_t>(received->tv_usec) - static_cast<int64_t>(sent[1]));
    (void)rttMicroseconds;
}

uint16_t in_cksum(const uint16_t* words, int length) {
    uint32_t sum = 0;
    const uint16_t* w = words;
    int left = length;
    while (left > 1) {
        sum += *w++;
        left -= 2;
    }
    if (left == 1) {
        uint16_t last = 0;
        *reinterpret_cast<unsigned char*>(&last) = *reinterpret_cast<const unsigned char*>(w);
        sum += last;
    }
    sum = (sum >> 16) + (sum & 0xffff);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum);
}

void send_v4() {
    if (sendbuf == nullptr || pr == nullptr)
        return;
    std::memset(sendbuf, 0, kBufferSize);
    EchoRequest* echo = reinterpret_cast<EchoRequest*>(sendbuf);
    echo->type = kEchoRequest;
    echo->code = 0;
    echo->identifier = ident;
    echo->sequence = nsent++;
    timeval now;
    nowAsTimeval(&now);
    echo->seconds = static_cast<uint32_t>(now.tv_sec);
    echo->microseconds = static_cast<uint32_t>(now.tv_usec);
    echo->checksum = 0;
    echo->checksum = in_cksum(reinterpret_cast<const uint16_t*>(sendbuf), kEchoLength);
    sendto(sockfd, sendbuf, kEchoLength, 0, pr->sasend, pr->salen);
}

void proc_v4(const unsigned char* packet, ssize_t length, const timeval* received, int* alive) {
    dedavReadEchoReply(packet, length, ident, received, alive);
}

void sig_alarm(int) {
    int saved = errno;
    if (pr != nullptr)
        pr->fsend();
    alarmFired = 1;
    errno = saved;
}

// Ignores SIGALRM, then installs sig_alarm (no flags, empty mask); *action
// receives the disposition from before the probe and *mask the signal mask.
void installSigAlarmHandler(struct sigaction* action, sigset_t* mask) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGALRM, &ignore, action);
    struct sigaction handler {};
    handler.sa_handler = sig_alarm;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;
    sigaction(SIGALRM, &handler, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, mask);
}

void uninstallSigAlarmHandler(const struct sigaction* action, const sigset_t* mask) {
    sigprocmask(SIG_SETMASK, mask, nullptr);
    sigaction(SIGALRM, action, nullptr);
}

// Receives until a reply is counted or the alarm ends the wait; returns the
// number of replies counted.
int readloop() {
    int alive = 0;
    unsigned char recvbuf[kBufferSize];
    timeval interrupted{0, 0};
    int counted = 0;
    while (!alarmFired) {
        socklen_t len = pr->salen;
        timeval before;
        nowAsTimeval(&before);
        ssize_t n = recvfrom(sockfd, recvbuf, sizeof recvbuf, 0, pr->sarecv, &len);
        if (n < 0) {
            if (errno != EINTR)
                break;
            if (alarmFired)
                break;
            alarm(1);
            // Interruptions count once they have taken a second in all, or
            // when the clock cannot be trusted.
            timeval after;
            nowAsTimeval(&after);
            bool clockOk = after.tv_sec > before.tv_sec ||
                           (after.tv_sec == before.tv_sec && after.tv_usec >= before.tv_usec);
            if (clockOk) {
                tv_sub(&after, &before);
                interrupted.tv_sec += after.tv_sec;
                interrupted.tv_usec += after.tv_usec;
                if (interrupted.tv_usec >= 1000000) {
                    interrupted.tv_usec -= 1000000;
                    ++interrupted.tv_sec;
                }
            }
            if (!clockOk || interrupted.tv_sec >= 1) {
                if (++counted >= kMaxCountedInterruptions)
                    break;
            }
            continue;
        }
        timeval received;
        nowAsTimeval(&received);
        pr->fproc(recvbuf, n, &received, &alive);
        if (alive > 0)
            break;
    }
    return alive;
}

namespace {

// Restores SIGALRM and the mask when the probe returns, whatever the path.
class AlarmScope {
public:
    AlarmScope() { installSigAlarmHandler(&action_, &mask_); }
    ~AlarmScope() { uninstallSigAlarmHandler(&action_, &mask_); }
    AlarmScope(const AlarmScope&) = delete;
    AlarmScope& operator=(const AlarmScope&) = delete;

private:
    struct sigaction action_;
    sigset_t mask_;
};

}  // namespace

int sqleIsHostAlive(const char* host) {
    ident = static_cast<uint16_t>(getpid() & 0xffff);
    AlarmScope alarmScope;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    hints.ai_protocol = IPPROTO_ICMP;
    addrinfo* addresses = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &addresses);
    for (int retry = 0; rc == EAI_AGAIN && retry < kResolveRetries; ++retry)
        rc = getaddrinfo(host, nullptr, &hints, &addresses);
    if (rc != 0 || addresses == nullptr)
        return 0;

    unsigned char* recvAddress = nullptr;
    if (ossMemAlloc(&recvAddress, addresses->ai_addrlen, OSS_MEM_ZERO) != 0 ||
        ossMemAlloc(&sendbuf, kBufferSize, OSS_MEM_ZERO) != 0) {
        if (recvAddress != nullptr)
            ossMemFree(&recvAddress);
        freeaddrinfo(addresses);
        return 0;
    }
    proto_v4.fsend = send_v4;
    proto_v4.fproc = proc_v4;
    proto_v4.sasend = addresses->ai_addr;
    proto_v4.sarecv = reinterpret_cast<sockaddr*>(recvAddress);
    proto_v4.salen = addresses->ai_addrlen;
    proto_v4.icmpproto = kIcmpProtocol;
    pr = &proto_v4;

    int result = -1;
    sockfd = socket(addresses->ai_family, SOCK_RAW, pr->icmpproto);
    if (sockfd >= 0) {
        int size = kReceiveBufferSize;
        setsockopt(sockfd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        send_v4();
        alarmFired = 0;
        alarm(1);
        result = readloop() > 0 ? 1 : 0;
        alarm(0);
        close(sockfd);
        sockfd = -1;
    }
    // Nothing may use the buffers once they are gone, the alarm handler
    // included; SIGALRM is still handled here, so detach them first.
    pr = nullptr;
    ossMemFree(&sendbuf);
    ossMemFree(&recvAddress);
    freeaddrinfo(addresses);
    return result;
}

EcfErrorCode _dedavIsClusterNodeAlive(uint32_t, VendorProcessBlock* block) {
    std::memset(block->response, 0, sizeof(EcfErrorCode));
    char* name = nullptr;
    EcfErrorCode code = ossMemAlloc(&name, kHostNameBuffer, OSS_MEM_ZERO);
    if (code != 0) {
        std::memcpy(block->response, &code, sizeof code);
        return 0;
    }
    DedavReader in(block->request, VENDOR_AREA_SIZE, sizeof(DedavHeader));
    if (!in.string(reinterpret_cast<unsigned char*>(name))) {
        code = ECF_DEDAV_CLUSTER_ERROR;
        std::memcpy(block->response, &code, sizeof code);
        ossMemFree(&name);
        return 0;
    }
    const int alive = sqleIsHostAlive(name);
    // A probe that could not open its raw socket knows nothing of the host:
    // it says so instead of calling the host alive.
    uint32_t flag = alive == 1 ? 1 : 0;
    code = alive == 1 ? 0 : alive < 0 ? ECF_DEDAV_FAILED : ECF_DEDAV_INTERNAL;
    std::memcpy(block->response, &code, sizeof code);
    std::memcpy(block->response + sizeof code, &flag, sizeof flag);
    ossMemFree(&name);
    return 0;
}
