// ClusterSession.cpp - zurvend bound to the stand-in cluster manager, for tests.
#include "ClusterSession.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace vendortest {

// Sets up a private cluster environment on disk, runs a VendorEngine inside it and lets a test
// compare answers with the files left behind. The constructor must create the folders, start the
// process and take the first answer before anything else is sent. After that, each request is
// paired with one read, which keeps the answers in step with the requests. The remaining methods
// bypass the pipes and work directly on files below dir_.
std::string clusterLibrary(const std::string& name) {
    return zurtest::buildPath("engn/sqo/test/lib" + name + ".so");
}

// Function index 3 travels as a program argument, so the first request is a bare area with no
// index text before it. Its answer is read here; left in the pipe, it would be taken for the
// answer to the first call().
ClusterSession::ClusterSession(const std::string& libraryPath, const VendorEngineOptions& options) {
    mkdir(stateDir().c_str(), 0755);
    mkdir(dir_.file("records").c_str(), 0755);
    VendorEngineOptions o = options;
    // Appended after the caller's settings, so these win when a name occurs twice: VendorEngine
    // applies the list in order.
    o.env.push_back("ZUR_CLUSTER_DIR=" + stateDir());
    o.env.push_back("ZUR_CLUSTER_CALL_LOG=" + dir_.file("calls.log"));
    o.env.push_back("ZUR_CLUSTER_RECORD_DIR=" + dir_.file("records"));
    engine_ = std::make_unique<VendorEngine>(std::vector<std::string>{"3", dir_.file("vend.")}, o);
    engine_->send(area(VENDOR_AREA_SIZE, libraryPath + std::string(1, '\0')));
    initAnswer_ = engine_->answer();
}

ClusterSession::~ClusterSession() {
    // A test may already have ended the process, and then there is nobody to answer index 10. The
    // termination answer is 2 bytes, not a whole area.
    if (engine_->process().running()) {
        engine_->request("10");
        engine_->answer(2);
        engine_->end();
    }
}

std::string ClusterSession::call(const Wire& request) { return call(request.area()); }

std::string ClusterSession::call(const std::string& requestArea) {
    // When the request can't be written, no answer is waited for; the empty text marks the
    // failure.
    if (!engine_->request("7", requestArea))
        return "";
    return engine_->answer();
}

std::string ClusterSession::init(const std::string& path) {
    if (!engine_->request("3", area(VENDOR_AREA_SIZE, path + std::string(1, '\0'))))
        return "";
    return engine_->answer();
}

void ClusterSession::rules(const std::string& text) {
    zurtest::writeFile(stateDir() + "/rules", text);
}

std::string ClusterSession::state() const {
    // A state file that doesn't exist yet reads the same as an empty one.
    return zurtest::fileExists(stateDir() + "/cluster.state") ? zurtest::readFile(stateDir() + "/cluster.state")
                                                               : "";
}

std::vector<std::string> ClusterSession::calls() const {
    std::vector<std::string> lines;
    if (!zurtest::fileExists(dir_.file("calls.log")))
        return lines;
    std::istringstream in(zurtest::readFile(dir_.file("calls.log")));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string ClusterSession::record(const std::string& entry) const {
    const std::string path = dir_.file("records/" + entry + ".rec");
    return zurtest::fileExists(path) ? zurtest::readFile(path) : "";
}

void ClusterSession::clearTraces() {
    unlink(dir_.file("calls.log").c_str());
    const std::string records = dir_.file("records");
    if (DIR* d = opendir(records.c_str())) {
        while (dirent* e = readdir(d)) {
            // Skips "." and ".."; the folder itself stays, as only the constructor creates it.
            if (e->d_name[0] != '.')
                unlink((records + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
}

}  // namespace vendortest
