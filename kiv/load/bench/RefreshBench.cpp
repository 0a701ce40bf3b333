// RefreshBench.cpp - a full refresh of 1,000,000 rows by the kivload program
// (load types 4 export and load, 5 export and import, 3 load from a cursor),
// against SQLite's own INSERT INTO ... SELECT between the two database files
// attached to one connection (after a DELETE of the target, as the refresh
// replaces the target's rows).  Not a test: run kivload_refresh_bench from
// the build folder; docs/performance.md reports its rows per
// second and the ratio (by the wall clock, and by CPU time: kivload_cpu_ms,
// the program's user and system time, against the copy's CPU time).
//
// Each kivload iteration is one run of the program exactly as the apply
// program starts it (trace off), timed by the wall clock: start-up,
// passwords, ini file, control tables, probes, export or not, load or
// import, clean-up.  The instance is made once, with the demo's fixture
// files: CNTLDB with the subscription set, SRCDB and TGTDB each holding the
// 1,000,000 rows of DEMO.ITEMS (TGTDB's copy is the source of the load from
// a cursor, which reads the target's own database; its rows are made when
// the load from a cursor first runs).
//
// ZUR_REFRESH_MILLIONS=N,M,... runs every benchmark at each of these sizes
// (times 1,000,000 rows; an instance for each) in the same run, the size
// named in the benchmark's name (millions:N): the refresh at several sizes
// with the repetitions of all of them interleaved
// (kiv/load/bench/refresh_sizes.sh).  Unset, the one size is 1,000,000 rows
// and the names carry no size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZurBench.h"
#include "ZurTest.h"

namespace {

// The sizes of ZUR_REFRESH_MILLIONS, in millions of rows; empty when unset.
const std::vector<int>& sizes() {
    static const std::vector<int> list = [] {
        std::vector<int> l;
        if (const char* v = std::getenv("ZUR_REFRESH_MILLIONS")) {
            std::istringstream in(v);
            std::string item;
            while (std::getline(in, item, ','))
                if (std::atoi(item.c_str()) > 0) l.push_back(std::atoi(item.c_str()));
        }
        return l;
    }();
    return list;
}

// The size of a benchmark run: its argument at index, or 1 without sizes.
int millionsOf(const benchmark::State& state, int index) {
    return sizes().empty() ? 1 : static_cast<int>(state.range(index));
}

std::string demo(const std::string& name) { return zurtest::readFile(zurtest::sourcePath("scripts/demo/" + name)); }

struct Fixture {
    int millions;
    zurtest::TempDir apply;
    zurtest::TempInstance instance;
    std::string src, tgt, rowsSql;
    bool cursorSource = false;

    void sql(const std::string& alias, const std::string& script) {
        // As TempInstance::run, with time for a few million rows.
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = instance.path();
        o.stdinText = script;
        o.timeoutSeconds = 300 * millions;
        zurtest::ProcessResult r =
            zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "sql", alias, "-"}, o);
        if (r.exitCode != 0)
            throw std::runtime_error("zuradm sql " + alias + " failed: " + r.err);
    }

    explicit Fixture(int m) : millions(m) {
        for (const char* db : {"CNTLDB", "SRCDB", "TGTDB"})
            instance.createDatabase(db);
        instance.catalog("CNTL", "CNTLDB", "", "SQL09074");
        instance.catalog("TGT", "TGTDB", "", "SQL09074");
        instance.catalog("SRC", "SRCDB", "srchost", "SQL09074");
        rowsSql = "CREATE TABLE DEMO.MILLIONS (M INTEGER NOT NULL);\n";
        for (int m = 0; m < millions; ++m)
            rowsSql += "INSERT INTO DEMO.MILLIONS VALUES (" + std::to_string(m) + ");\n";
        rowsSql += zurtest::readFile(zurtest::sourcePath("kiv/load/bench/bench_rows.sql"));
        sql("CNTL", demo("control_tables.sql") + demo("demo_set.sql"));
        sql("SRC", demo("source_tables.sql") + rowsSql);
        sql("TGT", demo("target_tables.sql") + demo("source_tables.sql"));
        const std::string bnd = instance.path() + "/bnd/";
        for (const char* f : {"zurubind.lst", "zurexpu.bnd", "zurimpu.bnd"})
            zurtest::writeFile(bnd + f, demo(std::string("bnd/") + f));
        zurtest::writeFile(bnd + "kival140.bnd",
                           zurtest::readFile(zurtest::sourcePath("kiv/load/bnd/kival140.bnd")));
        for (const char* alias : {"CNTL", "SRC", "TGT"}) {
            zurtest::ProcessOptions o;
            o.env["ZUR_INSTANCE"] = instance.path();
            zurtest::ProcessResult r = zurtest::runProcess(
                {zurtest::buildPath("platform/libzur/zuradm"), "bind", alias, bnd + "kival140.bnd"}, o);
            if (r.exitCode != 0)
                throw std::runtime_error("zuradm bind failed: " + r.err);
        }
        src = instance.path() + "/databases/SRCDB/SRCDB.db";
        tgt = instance.path() + "/databases/TGTDB/TGTDB.db";
    }

    // The rows of the load from a cursor's source, in the target's database.
    void makeCursorSource() {
        if (cursorSource) return;
        sql("TGT", rowsSql);
        cursorSource = true;
    }
};

// The instance of a size, made when a benchmark first needs it.
Fixture& fixture(int millions) {
    static std::map<int, std::unique_ptr<Fixture>> made;
    std::unique_ptr<Fixture>& f = made[millions];
    if (!f) f = std::make_unique<Fixture>(millions);
    return *f;
}

// One refresh by kivload with the load type of the benchmark's argument.
void BM_KivloadRefresh(benchmark::State& state) {
    Fixture& f = fixture(millionsOf(state, 1));
    const std::string type = std::to_string(state.range(0));
    // The load from a cursor reads the target's own database.
    const std::string source = type == "3" ? "TGT" : "SRC";
    if (type == "3") f.makeCursorSource();
    const std::vector<std::string> commandLine = {
        zurtest::buildPath("kiv/load/kivload"), "TGT", "DEMOTGT", "ITEMS", "no", source, "DEMO", "ITEMS", "CNTL",
        "DEMOQUAL", "DEMOSET", f.apply.path(), type, "-", "0", "SELECT", "*", "FROM", "DEMO.ITEMS"};
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = f.instance.path();
    o.workDir = f.apply.path();
    o.timeoutSeconds = 600;
    // The program's own CPU time (user and system) as well: on a shared
    // machine it varies less than the wall clock.
    struct rusage before {};
    getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state) {
        zurtest::ProcessResult r = zurtest::runProcess(commandLine, o);
        if (r.exitCode != 0) {
            state.SkipWithError(("kivload ended with " + std::to_string(r.exitCode) + ": " +
                                 zurtest::readFile(f.apply.file("kivloadDEMOQUAL.msg")))
                                    .c_str());
            break;
        }
    }
    struct rusage after {};
    getrusage(RUSAGE_CHILDREN, &after);
    auto ms = [](const struct rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    state.counters["kivload_cpu_ms"] =
        benchmark::Counter((ms(after) - ms(before)) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * f.millions * int64_t{1000000});
}

void BM_SqliteAttachedCopy(benchmark::State& state) {
    Fixture& f = fixture(millionsOf(state, 0));
    zurbench::sqliteAttachedCopy(state, f.tgt, "DEMOTGT.ITEMS", f.src, "DEMO.ITEMS", f.millions * int64_t{1000000});
}

void refreshArgs(benchmark::internal::Benchmark* b) {
    if (sizes().empty()) {
        b->ArgName("loadtype")->Arg(4)->Arg(5)->Arg(3);
        return;
    }
    b->ArgNames({"loadtype", "millions"});
    for (int m : sizes())
        for (int type : {4, 5, 3}) b->Args({type, m});
}

void copyArgs(benchmark::internal::Benchmark* b) {
    if (sizes().empty()) return;
    b->ArgName("millions");
    for (int m : sizes()) b->Arg(m);
}

BENCHMARK(BM_KivloadRefresh)->Apply(refreshArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SqliteAttachedCopy)->Apply(copyArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
