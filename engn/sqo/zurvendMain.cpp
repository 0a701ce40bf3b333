// zurvendMain.cpp - start-up of zurvend, the fenced vendor process.
//
// Command line: zurvend FIRST-INDEX TRAP-FILE-PREFIX.  The engine connects
// standard input to its request pipe and standard output to its reply pipe.
// Start-up keeps private duplicates of both pipe ends (close-on-exec, so
// that nothing a vendor library starts inherits them) and points
// descriptors 0 to 2 at /dev/null, so that nothing a vendor library prints
// can break into the protocol.  Then it initialises the operating-system
// services, installs the signal dispositions, allocates the request block
// and serves requests (VendorProcess.cpp).
#include "VendorProcess.h"
#include "VendorTrap.h"

#include "ossMem.h"
#include "ossMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The private pipe ends are placed above the standard descriptors, so that
// pointing 0 to 2 at /dev/null can never close one of them (as it would when
// the engine started the process with a standard descriptor closed).
constexpr int kFirstPrivateDescriptor = 3;

}  // namespace

int main(int argc, char** argv) {
    int nullFd = open("/dev/null", O_RDWR);
    if (nullFd < 0)
        return VENDOR_EXIT_FAILED;
    VendorPipes pipes;
    pipes.request = fcntl(0, F_DUPFD_CLOEXEC, kFirstPrivateDescriptor);
    pipes.reply = fcntl(1, F_DUPFD_CLOEXEC, kFirstPrivateDescriptor);
    if (pipes.request < 0 || pipes.reply < 0)
        return VENDOR_EXIT_FAILED;
    dup2(nullFd, 0);
    dup2(nullFd, 1);
    if (nullFd != 2)
        dup2(nullFd, 2);

    ossOneTimeOnly();

    if (argc != 3)
        return VENDOR_EXIT_DONE;
    int32_t firstIndex = zurvendParseIndex(argv[1]);
    zurvendSetTrapFilePath(argv[2]);
    zurvendInstallSignalHandlers();

    VendorProcessBlock* block = nullptr;
    if (ossMemAlloc(&block, sizeof(VendorProcessBlock), OSS_MEM_ZERO) != 0)
        return VENDOR_EXIT_FAILED;

    // The block lives until the process ends; it is never freed.
    return zurvendServe(pipes, block, firstIndex, vendorWrappers);
}
