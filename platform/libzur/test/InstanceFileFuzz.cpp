// InstanceFileFuzz.cpp - fuzz target of the stand-in's readers of the
// instance's files: whoever administers an instance writes them, and every
// program that connects reads them.
//
// Input: one byte that chooses the file, then its bytes.  The file takes the
// place of the instance's own for one round of the calls that read it, and
// the instance's own is put back after:
//   0 a message catalogue (read by sqlogmsg_noconv and sqlaintp_api),
//   1 the database directory dbdir, 2 the database's db.cfg, 3 the
//   partitions file, 4 the fault rules (read by a connection and a
//   statement), 5 the users file (read by a CONNECT with a user),
//   6 a bind file and 7 a bind list naming it (read by sqlabndx).
// Every catalogue gets a name of its own: the stand-in keeps the
// catalogues it has read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EsqlCalls.h"
#include "ZurTest.h"
#include "zurenv.h"
#include "zursql.h"

namespace {

struct Session {
    zurtest::TempDir dir;
    std::string inst;
    FILE* sink = nullptr;
    Session() {
        inst = dir.path() + "/inst";
        char err[256];
        zurAdmCreateInstance(inst.c_str(), err, sizeof err);
        setenv("ZUR_INSTANCE", inst.c_str(), 1);
        sqlca ca;
        zurAdmCreateDatabase("DB", &ca);
        zurtest::writeFile(inst + "/bnd/q.bnd", "ZURBND 1\nPACKAGE NULLID Q ABCDEFGH\n");
        sink = std::fopen("/dev/null", "w");
    }
};

Session& session() {
    static Session s;
    return s;
}

// The file in place of the instance's own for the life of the object.
class Planted {
public:
    Planted(const std::string& path, const std::string& bytes) : path_(path) {
        had_ = zurtest::fileExists(path);
        if (had_)
            own_ = zurtest::readFile(path);
        zurtest::writeFile(path, bytes);
    }
    ~Planted() {
        if (had_)
            zurtest::writeFile(path_, own_);
        else
            std::remove(path_.c_str());
    }

private:
    std::string path_, own_;
    bool had_ = false;
};

// CONNECT (reads the directory, the configuration, the partitions, the
// fault rules) and, connected, the bind of bindFile; then CONNECT RESET.
void connectAndBind(const char* bindFile) {
    esql::Module m;
    if (m.connect("DB").sqlcode == 0) {
        sqlca ca{};
        sqlabndx(bindFile, nullptr, nullptr, &ca);
    }
    m.reset();
}

// A message text that goes to a terminal holds no control character
// (lineEnds: but the line ends of the wrapping): whatever the catalogue
// holds, its control characters are read as '?'.  Anything else ends the
// run as a finding.
void requirePrintable(const char* text, bool lineEnds) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const bool c0 = *p < 0x20 && *p != '\t' && !(lineEnds && *p == '\n');
        const bool c1 = *p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F;
        if (c0 || *p == 0x7F || c1) {
            std::fprintf(stderr, "a control character in a message text: %s\n", text);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Session& s = session();
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
    case 0: {
        static unsigned long catalogues = 0;
        const std::string path = s.dir.path() + "/cat" + std::to_string(++catalogues) + ".mo";
        zurtest::writeFile(path, bytes);
        char text[1024];
        const char* values[9] = {"one", "two", "three", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        const int lengths[9] = {3, 3, 5, -1, -1, -1, -1, -1, -1};
        for (int number : {0, 1, 2, 1001, -204, 2147483647}) {
            text[0] = 0;
            sqlogmsg_noconv(path.c_str(), number, lengths, values, text, sizeof text, nullptr, 0, 0, 0);
            requirePrintable(text, false);
        }
        sqlca ca{};
        ca.sqlcode = -204;
        ca.sqlerrml = 3;
        std::memcpy(ca.sqlerrmc, "A\xff" "B", 3);
        std::memcpy(ca.sqlstate, "42704", 5);
        sqlaintp_api(text, sizeof text, 40, path.c_str(), &ca);
        requirePrintable(text, true);
        std::remove(path.c_str());
        break;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        static const char* const names[] = {"dbdir", "databases/DB/db.cfg", "partitions", "faults"};
        Planted p(s.inst + "/" + names[data[0] % 8 - 1], bytes);
        zurAdmRunScript("DB", nullptr, "VALUES 1", s.sink, s.sink);
        connectAndBind("q.bnd");
        break;
    }
    case 5: {
        Planted p(s.inst + "/users", bytes);
        esql::Module m;
        m.connect("DB", "FUZZ", "secret");
        m.reset();
        break;
    }
    case 6: {
        Planted p(s.inst + "/bnd/p.bnd", bytes);
        connectAndBind("p.bnd");
        break;
    }
    case 7: {
        Planted p(s.inst + "/bnd/list.lst", bytes);
        connectAndBind("@list.lst");
        break;
    }
    }
    return 0;
}
