// Attach.cpp - the instance attach and detach of an application context.
//
// An attachment belongs to the calling thread's current context (the
// attached one, or the thread's implicit context).  The stand-in serves
// every node from its one instance: attaching by the instance's own name or
// by a node named in the database directory attaches to it; any other name
// is not in the node directory.  The user and password are checked exactly
// as a CONNECT checks them; the attachment keeps the node and the
// authorization id, never the password.
#include <unistd.h>

#include <cctype>

#include "Engine.h"
#include "zurenv.h"

namespace zur {

namespace {

// The name as given, without trailing blanks (callers pass blank-padded
// fields).
std::string trimmed(const char* name) {
    std::string s = name ? name : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// True when node names the instance itself (by its whole name, or by the
// first 8 characters that sqlegins_api reports) or a node of the directory;
// letter case does not matter, as the directory stores names upper-cased.
bool knownNode(const std::string& node, const std::vector<DirEntry>& dir) {
    const std::string n = upper(node), own = upper(instanceName());
    if (n == own || n == own.substr(0, 8)) return true;
    for (const auto& e : dir)
        if (!e.node.empty() && upper(e.node) == n) return true;
    return false;
}

}  // namespace

}  // namespace zur

using namespace zur;

extern "C" {

int sqleatin_api(const char* nodeName, const char* user, const char* password, sqlca* ca) {
    caReset(ca);
    // Names compare upper-cased, as the directory keeps them; a rule's text
    // matches the upper-cased name.
    const std::string node = upper(trimmed(nodeName));
    int result = 0;
    EntryFault fault("sqleatin_api", ca, std::nullopt, &node);
    if (fault.replaces(result)) return result;
    std::vector<DirEntry> dir;
    std::string why;
    if (!readDirectory(dir, &why)) {
        caSetDirectoryFailure(ca, why);
        return ca->sqlcode;
    }
    // Without a name: the instance of ZUR_INSTANCE.
    const std::string target = node.empty() ? upper(instanceName()) : node;
    if (!knownNode(target, dir)) {
        caSet(ca, -1097, target);
        return ca->sqlcode;
    }
    if (instanceStopped()) {
        caSet(ca, -1032, instanceName());
        return ca->sqlcode;
    }
    std::string authid;
    const std::string u = user ? user : "", p = password ? password : "";
    if (!authenticate(user && *user ? &u : nullptr, &p, authid, ca)) return ca->sqlcode;
    Context* c = currentContext();
    c->attachedNode = target;
    c->attachedAuthid = authid;
    fault.overlay();
    return ca->sqlcode;
}

int sqledtin_api(sqlca* ca) {
    caReset(ca);
    Context* c = currentContext();
    // A rule's text matches the node attached to (empty when none).
    const std::string node = c->attachedNode;
    int result = 0;
    EntryFault fault("sqledtin_api", ca, std::nullopt, &node);
    if (fault.replaces(result)) return result;
    if (c->attachedNode.empty()) {
        caSet(ca, -1427);
        return ca->sqlcode;
    }
    c->attachedNode.clear();
    c->attachedAuthid.clear();
    fault.overlay();
    return ca->sqlcode;
}

}  // extern "C"
