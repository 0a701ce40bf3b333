// LoggerSampleTest.cpp - the message logger as a program uses it: runs the
// sample replication program with a script and compares its standard
// output, standard error and log file byte for byte (time texts masked).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ZurTest.h"

namespace {

// Runs the kivsample program as a child process in a temporary folder, feeds it a script on
// standard input and compares what it wrote to standard output, standard error and kivsample.log.
// Most tests go through runSample, which waits for the program to end and returns the three texts
// with their times masked, so that whole texts can be compared. The test of the late log folder
// talks to the program over pipes instead, because it must change the file system while the
// program is running. Expected texts are built from kId, the identity part that many of the
// messages share.
const std::string kSample = zurtest::buildPath("kiv/runtime/test/kivsample");

// Replaces each 26-character time text by the word TIME and leaves the rest as it is, so a time in
// another format stays visible and fails the comparison. The pattern is static, so it is compiled
// once.
std::string masked(const std::string& s) {
    static const std::regex time("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{6}");
    return std::regex_replace(s, time, "TIME");
}

// An empty log stands both for a file without text and for no file at all; a test that must tell
// them apart has to look for the file.
struct SampleRun {
    zurtest::ProcessResult r;
    std::string log;
};

// An empty instance is passed on as an empty optional, not as an empty string. The log is looked
// for in dir, which is also the working directory, so a test that names another LOGDIR gets an
// empty log text back.
SampleRun runSample(const zurtest::TempDir& dir, std::vector<std::string> args, const std::string& script,
              const std::string& instance = "") {
    std::vector<std::string> argv{kSample};
    argv.insert(argv.end(), args.begin(), args.end());
    zurtest::ProcessOptions o;
    o.stdinText = script;
    o.workDir = dir.path();
    o.env["ZUR_INSTANCE"] = instance.empty() ? std::optional<std::string>() : instance;
    SampleRun run{zurtest::runProcess(argv, o), ""};
    if (zurtest::fileExists(dir.file("kivsample.log")))
        run.log = masked(zurtest::readFile(dir.file("kivsample.log")));
    run.r.out = masked(run.r.out);
    run.r.err = masked(run.r.err);
    return run;
}

// The qualifier is given as q1 on the command line and appears as Q1 in messages. Messages 513 and
// 514 punctuate or fill this part differently, so their tests spell it out.
const std::string kId = "\"Sample\" : \"Q1\" : \"\" : ";

TEST(LoggerSample, DestinationCases) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string script;
        std::string out, log;
    };
    // Message 9012 prints nine values with a blank between them, and a missing value prints as one
    // blank. With one value given, the other eight add 8 x (1 + 1) = 16 blanks.
    const std::string blanks(16, ' ');  // eight values of one blank
    // In the script, msg takes the message number, whereTo and the values separated by '|'; msgc
    // takes a count before the values. Lines on standard output lack the function name in angle
    // brackets that log lines carry. In the queueing case the message sent after flush still
    // reaches standard output but not the log, and enable then adds the 8999 line.
    const Case cases[] = {
        {"severity I goes to the log only, W also to standard output", {},
         "msg 529 1 n|v|o\nmsg 9011 1 a|b\n",
         "TIME KIV9011W The value \"a\" is not set: \"b\".\n",
         "TIME <kivsample::script> KIV0529I " + kId + "The value of \"n\" is set to \"v\" by \"o\".\n"
         "TIME <kivsample::script> KIV9011W The value \"a\" is not set: \"b\".\n"},
        {"whereTo 0 without the standard-output flag", {}, "msg 9012 0 x\n", "",
         "TIME <kivsample::script> KIV9012I x" + blanks + "\n"},
        {"whereTo 0 with the standard-output flag", {"LOGSTDOUT"}, "msg 9012 0 x\n",
         "TIME KIV9012I x" + blanks + "\n", "TIME <kivsample::script> KIV9012I x" + blanks + "\n"},
        {"whereTo 2 adds standard output", {}, "msg 8006 2 a|1\n",
         "TIME KIV8006I " + kId + "Thread message \"a\" number \"1\".\n",
         "TIME <kivsample::script> KIV8006I " + kId + "Thread message \"a\" number \"1\".\n"},
        {"count 12 keeps nine values", {"LOGSTDOUT=yes"}, "msgc 9012 1 12 a|b|c|d|e|f|g|h|i|j|k|l\n",
         "TIME KIV9012I a b c d e f g h i\n", "TIME <kivsample::script> KIV9012I a b c d e f g h i\n"},
        {"free text is message 8999", {}, "free 1 some free text\n", "",
         "TIME <kivsample::script> KIV8999I some free text\n"},
        {"trace-back gives 589 and the text", {}, "trcback ossCall 7 details\n",
         "TIME KIV0589E " + kId + "The call \"ossCall\" failed with return code \"7\".\n",
         "TIME <kivsample::script> KIV0589E " + kId + "The call \"ossCall\" failed with return code \"7\".\n"
         "TIME <kivsample::script> KIV8999I details\n"},
        {"message-queue reason and lost connection", {}, "zq MQGET 2009 Q1 1\nzq MQGET 2162 Q1 0\nzq MQGET 2162 Q1 1\n",
         "TIME KIV0575E " + kId + "The message-queue call \"MQGET\" on \"Q1\" failed with reason code \"2009\".\n"
         "TIME KIV0575E " + kId + "The message-queue call \"MQGET\" on \"Q1\" failed with reason code \"2162\".\n"
         "TIME KIV0574E " + kId + "The connection to the queue manager \"\" is lost.\n",
         "TIME <kivsample::zq> KIV0575E " + kId + "The message-queue call \"MQGET\" on \"Q1\" failed with reason code \"2009\".\n"
         "TIME <kivsample::zq> KIV0575E " + kId + "The message-queue call \"MQGET\" on \"Q1\" failed with reason code \"2162\".\n"
         "TIME <kivsample::zq> KIV0574E " + kId + "The connection to the queue manager \"\" is lost.\n"},
        {"compose only issues nothing", {}, "compose 524 DB\n",
         "composed: KIV0524E " + kId + "The required parameter \"DB\" has no value.\n", ""},
        {"queueing: standard output at once, the log when drained", {"QUEUEING"},
         "msg 9011 1 a|b\nmsg 529 1 n|v|o\nproc 0\nproc 0\nproc 0\nmsg 9012 1 last\nflush\n"
         "msg 9011 1 dropped|x\nenable\n",
         "TIME KIV9011W The value \"a\" is not set: \"b\".\nproc: 1\nproc: 0\nproc: 0\n"
         "TIME KIV9011W The value \"dropped\" is not set: \"x\".\n",
         "TIME <kivsample::script> KIV9011W The value \"a\" is not set: \"b\".\n"
         "TIME <kivsample::script> KIV0529I " + kId + "The value of \"n\" is set to \"v\" by \"o\".\n"
         "TIME <kivsample::script> KIV9012I last" + blanks + "\n"
         "TIME <kivsample::script> KIV8999I Message logging re-enabled\n"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so the log holds the lines of that case alone.
        zurtest::TempDir dir;
        std::vector<std::string> args{"SAMPLE", "QUALIFIER=q1", "LOGDIR=" + dir.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SampleRun run = runSample(dir, args, c.script);
        EXPECT_EQ(run.r.exitCode, 0) << c.name << run.r.err;
        EXPECT_EQ(run.r.out, c.out) << c.name;
        // Even the messages of severity E in these cases go to standard output, not to standard
        // error.
        EXPECT_EQ(run.r.err, "") << c.name;
        EXPECT_EQ(run.log, c.log) << c.name;
    }
}

// Three messages are sent, but standard error is compared as a whole, so a second 514 would fail
// the test. A log that cannot be opened does not change the exit code, which stays 0.
TEST(LoggerSample, UnopenableLogGivesOne514) {
    zurtest::TempDir dir;
    SampleRun run = runSample(dir, {"SAMPLE", "QUALIFIER=q1", "LOGDIR=" + dir.path() + "/missing"},
                        "msg 529 1 a|b|c\nmsg 529 1 a|b|c\nmsg 9012 1 x\n");
    EXPECT_EQ(run.r.err, "TIME KIV0514E \"Sample\" : \"Q1\" : \"Initial\" :  The program could not "
                         "open the log file named \"" + dir.path() +
                         "/missing/kivsample.log\", reason: \"the folder " + dir.path() +
                         "/missing is refused: it does not exist\"\n");
    EXPECT_EQ(run.r.exitCode, 0);
}

// The log folder is missing when the program names it (LOGDIR); what is at
// its name when the first message comes decides.  The log file is made in
// the folder that is vetted at that open, through the folder's descriptor:
// still missing, no log file and a 514 naming the folder; another user's
// folder (uid 65534) put there meanwhile, refused, and nothing made in it;
// the program's own folder made meanwhile, the log written there.
TEST(LoggerSample, LogFolderMissingWhenNamedIsVettedAtTheOpen) {
    ZUR_SKIP_UNLESS_ROOT();
    // What is done at the folder's name between the program's start and its first message.
    enum class Then { missing, otherUsers, own };
    struct Case {
        const char* name;
        Then then;
        const char* reason;  // "" when the log is written
    };
    const Case cases[] = {
        {"still missing", Then::missing, "it does not exist"},
        {"another user's folder", Then::otherUsers, "it belongs to another user (uid 65534)"},
        {"the program's own folder", Then::own, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        const std::string logs = dir.file("logs");
        const std::string err = dir.file("err.txt");
        zurtest::PipedProcessOptions o;
        o.workDir = dir.path();
        o.env["ZUR_INSTANCE"] = std::nullopt;
        // The paths are handed to the shell as $0, $1 and $2, so they need no quoting inside the
        // command text. Standard error goes to a file that is read once the program has ended, and
        // exec lets the sample take the shell's place.
        zurtest::PipedProcess sample({"/bin/sh", "-c", "exec \"$0\" SAMPLE QUALIFIER=q1 LOGDIR=\"$1\" 2>\"$2\"",
                                      kSample, logs, err},
                                     o);
        // Named and set up once it answers a line of its script.
        ASSERT_TRUE(sample.writeOnce("ready\n"));
        // 22 is the length of the reply with its newline. Waiting for it is what fixes the order:
        // without it the folder could be made before the program has read LOGDIR, and the case
        // would no longer test a folder missing at that time.
        ASSERT_EQ(sample.read(22), "unknown command ready\n");
        if (c.then != Then::missing) {
            ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
        }
        // Needs root, like the whole test; the mode stays 0755, so the owner is the only thing
        // wrong with the folder.
        if (c.then == Then::otherUsers) {
            ASSERT_EQ(chown(logs.c_str(), 65534, 65534), 0);
        }
        // The first message is what makes the program open its log, so the folder must be in its
        // final state by now.
        ASSERT_TRUE(sample.writeOnce("msg 9012 1 x\n"));
        // Ends the script, so the program can finish; its output is then read to the end before
        // wait(), so it cannot block on a full pipe.
        sample.closeInput();
        (void)sample.readToEnd();
        const zurtest::ProcessResult r = sample.wait();
        EXPECT_EQ(r.exitCode, 0);
        const std::string text = masked(zurtest::readFile(err));
        if (c.reason[0] == 0) {
            EXPECT_EQ(text, "");
            EXPECT_TRUE(zurtest::fileExists(logs + "/kivsample.log"));
        } else {
            EXPECT_EQ(text, "TIME KIV0514E \"Sample\" : \"Q1\" : \"Initial\" :  The program could not "
                            "open the log file named \"" + logs + "/kivsample.log\", reason: \"the folder " +
                            logs + " is refused: " + c.reason + "\"\n");
            // A refusal must also leave nothing behind in the other user's folder.
            EXPECT_FALSE(zurtest::fileExists(logs + "/kivsample.log"));
        }
    }
}

TEST(LoggerSample, UnopenableCatalogueGivesOne513) {
    zurtest::TempDir dir;
    zurtest::TempDir inst;
    // A directory in the catalogue's place: the stand-in cannot open it.
    ASSERT_EQ(system(("mkdir -p " + inst.path() + "/msg/zurkiv.mo").c_str()), 0);
    // Messages 529 and 524 need the catalogue, so each is logged as a 553 carrying its number and
    // values. Message 9011 is an extension message and still gets its own text. The 513 is issued
    // once although two messages miss the catalogue.
    SampleRun run = runSample(dir, {"SAMPLE", "QUALIFIER=q1", "LOGDIR=" + dir.path()},
                        "msg 529 1 a|b|c\nmsg 524 1 DB\nmsg 9011 1 x|y\n", inst.path());
    const std::string k513 = "TIME KIV0513E \"Sample\":\"Q1\" : \"\": The program could not open the "
                             "message file named 'zurkiv.mo', Reason: RC:  2 Message catalogue "
                             "zurkiv.mo cannot be opened.";
    // The nine substitution fields count the qualifier with its empty neighbour as one: for
    // message 529 that is 2 identity fields, 3 values and 4 blanks, for message 524 it is 2, 1 and
    // 6.
    const std::string k553 = "KIV0553W  \"Sample\" : \"Q1\" : \"\" : An internal error  \"4\" occurred "
                             "for message number \"";
    EXPECT_EQ(run.r.err, k513 + "\n");
    EXPECT_EQ(run.log,
              "TIME <composeKivMsg> " + k513 + "\n"
              "TIME <kivsample::script> " + k553 + "529\" containing \"9\" substitution fields: "
              "\"Sample\", \"Q1\" : \"\", \"a\", \"b\", \"c\", \" \", \" \", \" \", \" \"\n"
              "TIME <kivsample::script> " + k553 + "524\" containing \"9\" substitution fields: "
              "\"Sample\", \"Q1\" : \"\", \"DB\", \" \", \" \", \" \", \" \", \" \", \" \"\n"
              "TIME <kivsample::script> KIV9011W The value \"x\" is not set: \"y\".\n");
}

// No LOGDIR is given; runSample starts the program in dir and finds the log there.
TEST(LoggerSample, EmptyLogDirectoryIsTheWorkingDirectory) {
    zurtest::TempDir dir;
    SampleRun run = runSample(dir, {"SAMPLE", "QUALIFIER=q1"}, "msg 9012 1 here\n");
    EXPECT_EQ(run.log, "TIME <kivsample::script> KIV9012I here" + std::string(16, ' ') + "\n");
}

TEST(LoggerSample, HeaderFileEndsWithEndif) {
    zurtest::TempDir dir;
    SampleRun run = runSample(dir, {"SAMPLE", "QUALIFIER=q1"},
                        "hdr 9012 first\nhdr 9011 a|b\nhdr 524 DB\nhdr 2500 none\n");
    std::string h = zurtest::readFile(dir.file("kivmsgd.h"));
    // Keeps the subtraction below from wrapping around on a shorter file; "#endif" and its newline
    // are 7 characters.
    ASSERT_GE(h.size(), 7u);
    EXPECT_EQ(h.substr(h.size() - 7), "#endif\n");
    size_t start = h.find("#ifndef MSGDEFS_INCLUDED\n");
    ASSERT_NE(start, std::string::npos);
    // Compared through to the end of the file, so this also shows that 9012 and 2500 leave no
    // line. What stands before the #ifndef is not checked.
    EXPECT_EQ(h.substr(start),
              "#ifndef MSGDEFS_INCLUDED\n#define MSGDEFS_INCLUDED\n"
              "#define KivMsg9011  9011 // Extension: KIV9011W The value \"a\" is not set: \"b\".\n"
              "#define KivMsg0524   524 // Catalog :  KIV0524E " + kId +
                  "The required parameter \"DB\" has no value.\n"
              "#endif\n");
}

TEST(LoggerSample, DatabaseMessagesFromARealFailure) {
    struct Case {
        const char* name;
        std::string fault;
        std::string log;
    };
    const std::string k552 = "TIME <kivsample::db> KIV0552E " + kId +
                             "The statement \"CONNECT TO\" failed in request \"CONNECT\" on \"SAMPLE\": ";
    // The faults file makes the chosen call fail with the given SQLCODE and SQLSTATE. Code -952 is
    // passed over in silence, while -964 gets the general message 552 and then 554 about the full
    // transaction log.
    const Case cases[] = {
        {"-952 writes nothing", "call=29 sqlcode=-952 sqlstate=57014\n", ""},
        {"-964 writes 552 and 554", "call=29 sqlcode=-964 sqlstate=57011 errp=SQLRI01F\n",
         k552 + "SQLCODE \"-964\", SQLSTATE \"57011\", tokens \"\", product \"SQLRI01F\".\n"
         "TIME <kivsample::db> KIV0554E " + kId +
             "The transaction log of the database is full; the statement \"CONNECT TO\" cannot go on.\n"},
    };
    zurtest::TempInstance inst;
    // The fault rule answers the CONNECT itself.
    for (const Case& c : cases) {
        zurtest::TempDir dir;
        // Written before the program starts and overwritten for each case, because the instance is
        // shared by the cases while the log folder is not.
        zurtest::writeFile(inst.path() + "/faults", c.fault);
        SampleRun run = runSample(dir, {"SAMPLE", "QUALIFIER=q1", "LOGDIR=" + dir.path()}, "db SAMPLE 1\n",
                            inst.path());
        EXPECT_EQ(run.log, c.log) << c.name;
    }
}

TEST(LoggerSample, ThreadsLoseAndDuplicateNothing) {
    zurtest::TempDir dir;
    // Four threads with 50 messages each make 200. QUEUEING holds log lines back, so flush is
    // needed to bring them into the file.
    SampleRun run = runSample(dir, {"SAMPLE", "QUALIFIER=q1", "LOGDIR=" + dir.path(), "QUEUEING"},
                        "threads 4 50\nflush\n");
    std::set<std::string> seen;
    size_t lines = 0, pos = 0;
    while ((pos = run.log.find('\n', pos)) != std::string::npos) ++lines, ++pos;
    // Matches a complete line only, so two messages mixed into each other would be missing from
    // the set.
    std::regex line("TIME <kivsample::thread> KIV8006I " + std::string("\"Sample\" : \"Q1\" : \"\" : ") +
                    "Thread message \"(T[0-9])\" number \"([0-9]+)\".");
    for (std::sregex_iterator it(run.log.begin(), run.log.end(), line), end; it != end; ++it)
        seen.insert((*it)[1].str() + "/" + (*it)[2].str());
    // Both counts are needed: if one message were lost and another written twice, there would
    // still be 200 lines but only 199 different ones.
    EXPECT_EQ(lines, 200u);
    EXPECT_EQ(seen.size(), 200u);
}

TEST(LoggerSample, CommandLineFailureAndUsage) {
    zurtest::TempDir dir;
    SampleRun usage = runSample(dir, {"?"}, "");
    EXPECT_EQ(usage.r.out, "Usage: kivsample DATABASE=name QUALIFIER=name [parameters]\n");
    // A process passes on only the low 8 bits of its exit code: 416 arrives as 160, and 2002 below
    // as 210. The full result 2002 can be seen only in the text on standard error.
    EXPECT_EQ(usage.r.exitCode, 416 & 255);
    SampleRun bad = runSample(dir, {"SAMPLE", "QUALIFIER=q1", "RETRIES=x"}, "");
    EXPECT_EQ(bad.r.err, "kivsample: command line result 2002\n");
    EXPECT_EQ(bad.r.exitCode, 2002 & 255);
}

}  // namespace
