// ZurvendHostAliveTest.cpp - the host-alive request (cluster opcode 43) in a network namespace of the test's own.
//
// Each case forks a child that makes a new network namespace with only its
// loopback interface up, so that the probe can reach nothing but loopback
// and names resolve only inside the namespace.  The child starts the real
// zurvend there, sends the request and, where the case asks for it, plays
// a responder on a raw ICMP socket of its own that captures the echo
// requests and answers them with replies of its choosing.  It hands a
// report back to the test, which compares it.  Making a namespace and
// opening raw sockets needs root: without it the tests are skipped.
#include "VendorEngine.h"
#include "ZurTest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

using vendortest::area;
using vendortest::clusterRequestNoHandle;
using vendortest::VendorEngine;
using vendortest::Wire;

namespace {

constexpr uint32_t kDedavFailed = 0x9000052e;
constexpr uint32_t kDedavInternal = 0x9000052f;
constexpr uint32_t kClusterError = 0x90000557;

enum class Responder { None, WrongId, WrongIdThenRight };

struct ProbeCase {
    const char* name;
    std::vector<std::string> hosts;   // one probe each, in a row
    bool echoOff = false;              // the namespace's kernel answers no echo
    Responder responder = Responder::None;
    bool withoutNetRaw = false;
};


bool writeSysctl(const std::string& path, const std::string& value) {
    std::ofstream out(path);
    out << value;
    return static_cast<bool>(out.flush());
}

bool loopbackUp() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return ok;
}

// Leaves CAP_NET_RAW out of the bounding set, so that a program started
// from here holds it in no set even as root.
bool dropNetRaw() { return prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0) == 0; }

uint16_t checksum(const unsigned char* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        uint16_t w;
        std::memcpy(&w, data + i, 2);
        sum += w;
    }
    if (n % 2)
        sum += data[n - 1];
    sum = (sum >> 16) + (sum & 0xffff);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum);
}

uint64_t statusMask(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    return ~0ull;
}

// An echo request the responder saw.
struct Echo {
    uint16_t id, seq;
    bool checksumOk;
    uint32_t seconds;
    size_t length;
};

// The ICMP echo request in a received IP packet of n bytes, described in
// *echo; null for anything else.
const unsigned char* echoRequestIn(const unsigned char* packet, ssize_t n, Echo* echo) {
    if (n <= 0)
        return nullptr;
    const size_t ihl = (packet[0] & 0x0f) * 4u;
    if (static_cast<size_t>(n) < ihl + 16)
        return nullptr;
    const unsigned char* icmp = packet + ihl;
    const size_t len = static_cast<size_t>(n) - ihl;
    if (icmp[0] != 8)
        return nullptr;
    std::memcpy(&echo->id, icmp + 4, 2);
    std::memcpy(&echo->seq, icmp + 6, 2);
    std::memcpy(&echo->seconds, icmp + 8, 4);
    echo->checksumOk = checksum(icmp, len) == 0;
    echo->length = len;
    return icmp;
}

// Sends an echo reply for request (an ICMP message) with the given identifier.
void reply(int sock, const unsigned char* icmp, size_t length, uint16_t id) {
    std::vector<unsigned char> r(icmp, icmp + length);
    r[0] = 0;   // echo reply
    r[1] = 0;
    std::memcpy(&r[4], &id, 2);
    r[2] = r[3] = 0;
    uint16_t c = checksum(r.data(), r.size());
    std::memcpy(&r[2], &c, 2);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(sock, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Adds the echo requests queued on sock to *seen.
void drain(int sock, std::vector<Echo>* seen) {
    unsigned char packet[1500];
    ssize_t n;
    while ((n = recv(sock, packet, sizeof packet, MSG_DONTWAIT)) > 0) {
        Echo e{};
        if (echoRequestIn(packet, n, &e) != nullptr)
            seen->push_back(e);
    }
}

// Runs the case inside the new namespace; the report, one "key value" line
// each, goes back to the test.
std::string runProbes(const ProbeCase& c) {
    std::ostringstream report;
    if (unshare(CLONE_NEWNET) != 0)
        return "skip cannot make a network namespace\n";
    if (!loopbackUp())
        return "skip cannot bring up the namespace's loopback\n";
    if (c.echoOff && !writeSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
        return "skip cannot switch echo replies off\n";
    // Opened before any capability is dropped: the test's own capture.
    const int sock = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (sock < 0)
        return "skip cannot open the capturing raw socket\n";
    if (c.withoutNetRaw && !dropNetRaw())
        return "skip cannot drop CAP_NET_RAW\n";

    zurtest::TempDir dir;
    VendorEngine engine({"0", dir.file("vend.")});
    engine.send(area());
    engine.answer();
    const pid_t pid = engine.pid();
    const uint64_t maskBefore = statusMask(pid, "SigBlk");
    std::vector<Echo> seen;
    for (const auto& host : c.hosts) {
        const size_t before = seen.size();
        const auto start = std::chrono::steady_clock::now();
        engine.request("7", clusterRequestNoHandle(43).str(host).area());
        std::string answer;
        // Serve the responder until the answer is there.
        while (answer.size() < VENDOR_AREA_SIZE) {
            pollfd fds[2] = {{engine.process().outputFd(), POLLIN, 0}, {sock, POLLIN, 0}};
            if (poll(fds, 2, 10000) <= 0)
                break;
            if (fds[0].revents) {
                std::string part = engine.answer(VENDOR_AREA_SIZE - answer.size());
                if (part.empty())
                    break;
                answer += part;
            }
            if (fds[1].revents & POLLIN) {
                unsigned char packet[1500];
                ssize_t n = recv(sock, packet, sizeof packet, 0);
                Echo e{};
                const unsigned char* icmp = echoRequestIn(packet, n, &e);
                if (icmp == nullptr)
                    continue;
                seen.push_back(e);
                if (c.responder != Responder::None)
                    reply(sock, icmp, e.length, static_cast<uint16_t>(e.id + 1));
                if (c.responder == Responder::WrongIdThenRight)
                    reply(sock, icmp, e.length, e.id);
            }
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start).count();
        // The requests sent by the alarm go out before the answer: what is
        // queued now belongs to this probe.
        drain(sock, &seen);
        uint32_t code = 0, flag = 0;
        if (answer.size() == VENDOR_AREA_SIZE) {
            std::memcpy(&code, answer.data(), 4);
            std::memcpy(&flag, answer.data() + 4, 4);
            report << "rest_zero " << (answer.find_first_not_of('\0', 8) == std::string::npos) << "\n";
        }
        report << "answer " << std::hex << code << std::dec << " " << flag << "\n";
        // A reply ends the wait at once: one request, no alarm.  Without a
        // reply the alarm ends it after a second and sends one more.
        report << "requests " << seen.size() - before << "\n";
        if (c.echoOff && code != 0)
            report << "waited_a_second " << (ms >= 900) << "\n";
        // Under the emulator /proc shows the emulator's own dispositions:
        // there only the process's behaviour is looked at.
        if (!zurtest::underEmulation()) {
            report << "alarm_ignored " << ((statusMask(pid, "SigIgn") >> (SIGALRM - 1)) & 1) << "\n";
            report << "alarm_caught " << ((statusMask(pid, "SigCgt") >> (SIGALRM - 1)) & 1) << "\n";
            report << "mask_as_before " << (statusMask(pid, "SigBlk") == maskBefore) << "\n";
        }
        // An alarm after the probe is ignored: the process goes on serving.
        kill(pid, SIGALRM);
        engine.request("4");
        report << "serves_after_alarm " << (engine.answer() == area()) << "\n";
    }
    {
        report << "all_requests " << seen.size() << "\n";
        const uint32_t now = static_cast<uint32_t>(time(nullptr));
        bool idOk = true, seqOk = true, sumOk = true, stampOk = true, lengthOk = true;
        for (size_t i = 0; i < seen.size(); ++i) {
            idOk = idOk && seen[i].id == static_cast<uint16_t>(pid & 0xffff);
            seqOk = seqOk && seen[i].seq == static_cast<uint16_t>(seen[0].seq + i);
            sumOk = sumOk && seen[i].checksumOk;
            stampOk = stampOk && seen[i].seconds <= now && now - seen[i].seconds < 60;
            lengthOk = lengthOk && seen[i].length == 64;
        }
        report << "first_seq " << (seen.empty() ? -1 : seen[0].seq) << "\n";
        report << "ids " << idOk << "\nconsecutive " << seqOk << "\nchecksums " << sumOk << "\nstamps "
               << stampOk << "\nlengths " << lengthOk << "\n";
        close(sock);
    }
    engine.request("10");
    engine.answer(2);
    engine.end();
    return report.str();
}

// Runs the case in a child and returns its report.
std::string probeReport(const ProbeCase& c) {
    zurtest::TempDir dir;
    const std::string out = dir.file("report");
    int status = zurtest::runInChild([&] {
        zurtest::writeFile(out, runProbes(c));
        return 0;
    });
    if (status != 0)
        return "child ended with " + std::to_string(status) + "\n";
    return zurtest::readFile(out);
}

std::string lines(std::initializer_list<std::string> l) {
    std::string s;
    for (const auto& x : l)
        s += x + "\n";
    return s;
}

// What a probe's answer, the echo requests it sent and its signal state
// look like; waited is -1 where the wait is not looked at.
std::string probeLines(uint32_t code, uint32_t flag, int requests, int waited = -1) {
    std::ostringstream o;
    o << "rest_zero 1\nanswer " << std::hex << code << std::dec << " " << flag << "\nrequests " << requests << "\n";
    if (waited >= 0)
        o << "waited_a_second " << waited << "\n";
    if (!zurtest::underEmulation())
        o << "alarm_ignored 1\nalarm_caught 0\nmask_as_before 1\n";
    o << "serves_after_alarm 1\n";
    return o.str();
}

class ZurvendHostAlive : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: makes a network namespace and opens raw ICMP sockets";
    }
    // Runs the case; a report that starts with "skip" skips the test.
    std::string run(const ProbeCase& c) {
        std::string r = probeReport(c);
        if (r.rfind("skip", 0) == 0)
            skipReason_ = r;
        return r;
    }
    std::string skipReason_;
};

// The echo requests of all probes: their number, the first sequence
// number, and whether each carries the process's identifier, the next
// sequence number, a correct checksum, a time stamp of now and 64 bytes.
std::string requestLines(int count, int firstSeq) {
    return lines({"all_requests " + std::to_string(count), "first_seq " + std::to_string(firstSeq), "ids 1",
                  "consecutive 1", "checksums 1", "stamps 1", "lengths 1"});
}

TEST_F(ZurvendHostAlive, LoopbackAnswersAliveAndSignalsAreRestored) {
    const ProbeCase c{"127.0.0.1 twice and localhost", {"127.0.0.1", "127.0.0.1", "localhost"}};
    std::string r = run(c);
    if (!skipReason_.empty())
        GTEST_SKIP() << skipReason_;
    std::string expected;
    for (int i = 0; i < 3; ++i)
        expected += probeLines(0, 1, 1);
    EXPECT_EQ(r, expected + requestLines(3, 0));
}

TEST_F(ZurvendHostAlive, WithoutEchoRepliesTheAnswerIsNotAliveAfterTheSecond) {
    const ProbeCase c{"echo off, two probes", {"127.0.0.1", "127.0.0.1"}, true};
    std::string r = run(c);
    if (!skipReason_.empty())
        GTEST_SKIP() << skipReason_;
    // Each probe sends one request and one more when the alarm fires.
    EXPECT_EQ(r, probeLines(kDedavInternal, 0, 2, 1) + probeLines(kDedavInternal, 0, 2, 1) + requestLines(4, 0));
}

TEST_F(ZurvendHostAlive, RepliesWithAnotherIdentifierAreIgnored) {
    struct Row {
        ProbeCase c;
        std::string expected;
    };
    const Row rows[] = {
        {{"only a reply with another identifier", {"127.0.0.1"}, true, Responder::WrongId},
         probeLines(kDedavInternal, 0, 2, 1) + requestLines(2, 0)},
        {{"another identifier, then ours", {"127.0.0.1"}, true, Responder::WrongIdThenRight},
         probeLines(0, 1, 1) + requestLines(1, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.c.name);
        std::string r = run(row.c);
        if (!skipReason_.empty())
            GTEST_SKIP() << skipReason_;
        EXPECT_EQ(r, row.expected);
    }
}

TEST_F(ZurvendHostAlive, NamesAndPrivilegesDecideTheAnswer) {
    struct Row {
        ProbeCase c;
        std::string expected;
    };
    // None of them sends an echo request.
    const Row rows[] = {
        {{"a name that does not resolve", {"no-such-host.invalid"}}, probeLines(kDedavInternal, 0, 0)},
        {{"an empty name", {""}}, probeLines(kDedavInternal, 0, 0)},
        {{"without CAP_NET_RAW", {"127.0.0.1"}, false, Responder::None, true}, probeLines(kDedavFailed, 0, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.c.name);
        std::string r = run(row.c);
        if (!skipReason_.empty())
            GTEST_SKIP() << skipReason_;
        EXPECT_EQ(r, row.expected + requestLines(0, -1));
    }
}

// The name's length is checked before any probe: no namespace needed.
TEST(ZurvendHostAliveRequest, ANameLongerThan512BytesIsRefused) {
    zurtest::TempDir dir;
    VendorEngine engine({"0", dir.file("vend.")});
    ASSERT_TRUE(engine.send(area()));
    engine.answer();
    ASSERT_TRUE(engine.request("7", clusterRequestNoHandle(43).rawStr(513, std::string(513, 'h')).area()));
    EXPECT_EQ(engine.answer(), Wire().u32(kClusterError).area());
    ASSERT_TRUE(engine.request("10"));
    EXPECT_EQ(engine.end().exitCode, 0);
}

}  // namespace
