// ClusterSession.h - zurvend bound to the stand-in cluster manager, for tests.
//
// A session makes a private folder with the cluster's state folder, a call
// log and a folder for the records the vendor receives, starts the real
// zurvend with the initialisation request for the library, and then sends
// cluster requests through the pipes (function index 7).
#ifndef ZUR_ENGN_SQO_TEST_CLUSTERSESSION_H
#define ZUR_ENGN_SQO_TEST_CLUSTERSESSION_H

#include "VendorEngine.h"
#include "ZurTest.h"

#include <memory>
#include <string>
#include <vector>

namespace vendortest {

// The built stand-in library: "zurcluster", "zurcluster_norefresh" or
// "zurcluster_noclose".
std::string clusterLibrary(const std::string& name = "zurcluster");

class ClusterSession {
public:
    // Starts zurvend and sends the initialisation request with libraryPath
    // (as text with its NUL) as its first request; initAnswer() holds the
    // answer.
    explicit ClusterSession(const std::string& libraryPath = clusterLibrary(),
                            const VendorEngineOptions& options = {});
    // Ends a process that still runs with the termination slot.
    ~ClusterSession();

    VendorEngine& engine() { return *engine_; }
    const std::string& initAnswer() const { return initAnswer_; }
    const zurtest::TempDir& dir() const { return dir_; }
    std::string stateDir() const { return dir_.file("cluster"); }

    // One cluster request and its answer.
    std::string call(const Wire& request);
    std::string call(const std::string& requestArea);
    // The initialisation slot again, with another path.
    std::string init(const std::string& path);

    // The stand-in's rules file (empty text: no rules).
    void rules(const std::string& text);
    // The stand-in's state file as it is now.
    std::string state() const;
    // The call log's lines, and the record the named entry point got last.
    std::vector<std::string> calls() const;
    std::string record(const std::string& entry) const;
    // Forgets what the call log and the record folder hold.
    void clearTraces();

private:
    zurtest::TempDir dir_;
    std::unique_ptr<VendorEngine> engine_;
    std::string initAnswer_;
};

}  // namespace vendortest

#endif
