// ZurClusterStandIn.cpp - a cluster manager's vendor library for tests: 43 entry points over state files.
//
// The library keeps one cluster in a folder named by ZUR_CLUSTER_DIR: the
// state file "cluster.state" (domain handles, domains, nodes, resource
// groups, resources, dependencies), rewritten atomically after each change,
// and "cluster.lock", locked for the length of every call so that two
// processes see one cluster.  Failures come from the state (an object that
// exists already or is missing, an empty name, an unknown or closed handle)
// with the vendor codes of the cluster interface, a detail code and two
// texts.  An optional rules file "rules" in the folder injects what real
// state cannot produce (README.md).  ZUR_CLUSTER_CALL_LOG names a file that
// gets one line per call; ZUR_CLUSTER_RECORD_DIR a folder that receives the
// record each entry point was given.
//
// The file is organised as: record layout and helpers; the state and its
// file; the rules; the call prologue shared by every entry point; the entry
// points.  Built twice more with STANDIN_WITHOUT_REFRESH or
// STANDIN_WITHOUT_CLOSE, each leaving one entry point out.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// setPtr copies sizeof(void*) bytes into the record, and neighbouring pointer fields lie four
// bytes apart, such as 4628 and 4632 in zurhaGetMemberResourceGroup. An 8-byte pointer would
// overwrite the field after it, so the build stops here on any other pointer size.
static_assert(sizeof(void*) == 4, "the records hold 4-byte pointers: a 32-bit library");

// C linkage keeps each entry point's symbol unmangled, and default visibility keeps it exported
// even when the library is built with hidden visibility, so a host can look it up by its plain
// name.
#define ZURHA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ---------------------------------------------------------------------------
// Record layout (offsets from the record's start) and helpers

constexpr uint32_t kField = 512;
// In-record arrays have 128 slots of 512 bytes, 65536 bytes in all, and many offsets follow from
// that. In zurhaCreateDomain the node array starts at 4624 and its count sits at 4624 + 65536 =
// 70160, which with the 4-byte count gives the record size 70164.
constexpr uint32_t kSlots = 128;

// Vendor result codes.
enum : uint32_t {
    RC_OK = 0,
    RC_NOTINITED = 3,
    RC_INVALID_PARAM = 4,
    RC_RESOURCE_NOT_FOUND = 17,
    RC_GROUP_NOT_FOUND = 18,
    RC_NODE_NOT_FOUND = 19,
    RC_CLUSTER_NOT_FOUND = 20,
    RC_MOVE_FAILED = 37,
    RC_UPDATE_ATTR_FAILED = 39,
    RC_OBJECT_EXISTS = 35,
    RC_OBJECT_DOES_NOT_EXIST = 36,
};

// Object states and kinds, the stand-in's own meanings.
enum : uint32_t { STATE_UNKNOWN = 0, STATE_ONLINE = 1, STATE_OFFLINE = 2 };
// These numbers are what zurhaGetObjectState takes. zurhaGetObjectAttribute, zurhaGetObjectNames
// and zurhaQueryObjectUsingAttribute each number their kinds differently, so the constants must
// not be carried over to them.
enum : uint32_t { KIND_DOMAIN = 1, KIND_NODE = 2, KIND_GROUP = 3, KIND_RESOURCE = 4 };

// A view over the caller's memory that owns nothing and checks no bounds: an offset must lie
// within the record size of the entry point in use. Numbers and pointers go through memcpy, so the
// base needs no alignment and no aliasing rule is broken.
struct Record {
    unsigned char* base;
    // The length is capped at 512, so a field that the caller filled without a NUL yields 512
    // characters and the read does not run into the next field.
    std::string str(uint32_t at) const {
        return std::string(reinterpret_cast<const char*>(base + at), strnlen(reinterpret_cast<const char*>(base + at), kField));
    }
    uint32_t u(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, base + at, 4);
        return v;
    }
    // The handle is the first 8 bytes of every record, before the detail code at offset 8.
    uint64_t handle() const {
        uint64_t v;
        std::memcpy(&v, base, 8);
        return v;
    }
    void setHandle(uint64_t v) { std::memcpy(base, &v, 8); }
    void setU(uint32_t at, uint32_t v) { std::memcpy(base + at, &v, 4); }
    // Keeps at most 511 characters so that the NUL still fits in the 512-byte field. Bytes after
    // the NUL keep their old content.
    void setStr(uint32_t at, const std::string& s) {
        size_t n = s.size() < kField - 1 ? s.size() : kField - 1;
        std::memcpy(base + at, s.data(), n);
        base[at + n] = '\0';
    }
    void setPtr(uint32_t at, const void* p) { std::memcpy(base + at, &p, sizeof p); }
    // The count comes from the caller, so the loop also stops at 128 slots: a count of 200 yields
    // 128 strings. Two lists read with the same count, as the keys and values of
    // zurhaUpdateResourceGroup are, therefore have equal length and can be walked by one index.
    std::vector<std::string> list(uint32_t countAt, uint32_t arrayAt) const {
        std::vector<std::string> out;
        uint32_t n = u(countAt);
        for (uint32_t i = 0; i < n && i < kSlots; ++i)
            out.push_back(str(arrayAt + i * kField));
        return out;
    }
};

// ---------------------------------------------------------------------------
// The state and its file

struct Handle { uint64_t id; bool open; std::string domain; };
// Names tie the objects together: handles and nodes refer to a domain by its name, not by index or
// pointer. Deleting a domain therefore has to clear or drop those references itself, as
// zurhaDeleteDomain does.
struct Domain { std::string name; uint32_t state; };
// findNode looks at the name alone, and adding a node refuses a name found in any domain, so a
// node name is unique across the whole cluster.
struct Node { std::string domain, name; uint32_t state; };
struct Group {
    std::string name, parent, node;
    uint32_t state;
    bool enabled;
    // Plain names with no type attached. objectState resolves a member as a resource first, then
    // as a group, then as a node.
    std::vector<std::string> members;
};
struct Resource {
    std::string name, group, node;
    uint32_t type, state;
    // The meaning of a position depends on the type. For type 8 the first three are the ones that
    // zurhaQueryObjectUsingAttribute matches in kind 10 and returns in kind 11, so the order in
    // typeFields must stay as it is.
    std::vector<std::string> fields;   // the type's own fields, in request order
    std::vector<std::string> nodes;    // the common tail's node list
};
// The ordered pair is the identity: A to B and B to A are two different dependencies.
struct Dependency { std::string from, to; };

// Everything that lives from one call to the next, read afresh by each Call. Pointers from
// findByName and findNode point into these vectors, so they hold only until the same vector grows
// or loses an element.
struct State {
    // Handle numbers start at 1 and the next one is saved with the state, so a number is not given
    // out again after its handle is closed.
    uint64_t nextHandle = 1;
    std::vector<Handle> handles;
    std::vector<Domain> domains;
    std::vector<Node> nodes;
    std::vector<Group> groups;
    std::vector<Resource> resources;
    std::vector<Dependency> deps;
};

// Tabs separate columns and newlines separate lines in the state file, so both are written as a
// backslash and a letter. The backslash itself must be doubled, or a name holding a backslash
// followed by t would come back as a tab.
std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Undoes escape while splitting, in one pass, so that an escaped tab is never taken for a
// separator. There is at least one field even for an empty line, which lets load read the first
// field without a check. A lone backslash at the end of the line is kept as it is.
std::vector<std::string> splitLine(const std::string& line) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char n = line[++i];
            fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// An unset variable and an empty one both give an empty path, which the callers treat as having no
// cluster. The environment is read again each time.
std::string dirPath() {
    const char* d = getenv("ZUR_CLUSTER_DIR");
    return d ? d : "";
}

// Text without leading digits gives 0, so a malformed number in the state file or a rule does not
// stop the call.
uint32_t num(const std::string& s) { return static_cast<uint32_t>(strtoul(s.c_str(), nullptr, 10)); }

// Fills a freshly built State. A missing file leaves the defaults: no objects and next handle 1.
// Lines of an unknown kind or with too few columns are skipped. The column order must match what
// save writes.
void load(State& st) {
    if (dirPath().empty())
        return;
    std::ifstream in(dirPath() + "/cluster.state");
    std::string line;
    while (std::getline(in, line)) {
        auto f = splitLine(line);
        const std::string& k = f[0];
        if (k == "next" && f.size() >= 2) st.nextHandle = strtoull(f[1].c_str(), nullptr, 10);
        else if (k == "handle" && f.size() >= 4) st.handles.push_back({strtoull(f[1].c_str(), nullptr, 10), f[2] == "open", f[3]});
        else if (k == "domain" && f.size() >= 3) st.domains.push_back({f[1], num(f[2])});
        else if (k == "node" && f.size() >= 4) st.nodes.push_back({f[1], f[2], num(f[3])});
        else if (k == "group" && f.size() >= 6) {
            // The five fixed columns are name, parent, node, state and the enabled word. Whatever
            // follows, from column 6 on, is the member list, which may be empty.
            Group g{f[1], f[2], f[3], num(f[4]), f[5] == "enabled", {}};
            g.members.assign(f.begin() + 6, f.end());
            st.groups.push_back(g);
        } else if (k == "resource" && f.size() >= 7) {
            Resource r{f[1], f[4], f[5], num(f[2]), num(f[3]), {}, {}};
            size_t nf = num(f[6]);
            // Column 6 says how many of the remaining columns are type fields, and the rest are
            // nodes. With a count of 2 and ten columns, columns 7 and 8 go to fields and column 9
            // to nodes.
            for (size_t i = 7; i < f.size(); ++i)
                (i - 7 < nf ? r.fields : r.nodes).push_back(f[i]);
            st.resources.push_back(r);
        } else if (k == "dependency" && f.size() >= 3) st.deps.push_back({f[1], f[2]});
    }
}

// Writes the whole state to a new file and renames it over the old one.
bool save(const State& st) {
    std::ostringstream o;
    o << "next\t" << st.nextHandle << "\n";
    for (auto& h : st.handles) o << "handle\t" << h.id << "\t" << (h.open ? "open" : "closed") << "\t" << escape(h.domain) << "\n";
    for (auto& d : st.domains) o << "domain\t" << escape(d.name) << "\t" << d.state << "\n";
    for (auto& n : st.nodes) o << "node\t" << escape(n.domain) << "\t" << escape(n.name) << "\t" << n.state << "\n";
    for (auto& g : st.groups) {
        o << "group\t" << escape(g.name) << "\t" << escape(g.parent) << "\t" << escape(g.node) << "\t" << g.state
          << "\t" << (g.enabled ? "enabled" : "disabled");
        for (auto& m : g.members) o << "\t" << escape(m);
        o << "\n";
    }
    for (auto& r : st.resources) {
        // The number of fields is written before the two lists, since load has nothing else to
        // tell where the fields end and the nodes begin.
        o << "resource\t" << escape(r.name) << "\t" << r.type << "\t" << r.state << "\t" << escape(r.group) << "\t"
          << escape(r.node) << "\t" << r.fields.size();
        for (auto& f : r.fields) o << "\t" << escape(f);
        for (auto& n : r.nodes) o << "\t" << escape(n);
        o << "\n";
    }
    for (auto& d : st.deps) o << "dependency\t" << escape(d.from) << "\t" << escape(d.to) << "\n";
    if (dirPath().empty())
        return false;
    // The new file is in the same folder as the old one, so the rename stays within one file
    // system and replaces the old state in a single step. The process id keeps the names of two
    // processes apart.
    const std::string text = o.str();
    const std::string tmp = dirPath() + "/cluster.state.new." + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A short write counts as a failure. The data is flushed before the rename, so that the name
    // cluster.state does not come to stand for a file whose content has not reached the disk.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    ok = ok && rename(tmp.c_str(), (dirPath() + "/cluster.state").c_str()) == 0;
    // On failure the old cluster.state is still in place. Only the partial new file is removed.
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// Returns a pointer into the vector, so a change made through it changes the state that finish
// saves. With equal names the first one wins.
template <typename T>
T* findByName(std::vector<T>& v, const std::string& name) {
    for (auto& x : v)
        if (x.name == name) return &x;
    return nullptr;
}

template <typename T>
void eraseByName(std::vector<T>& v, const std::string& name) {
    // Removes the first match and returns at once, because the erase makes the iterator invalid.
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->name == name) { v.erase(it); return; }
}

Node* findNode(State& st, const std::string& name) {
    for (auto& n : st.nodes)
        if (n.name == name) return &n;
    return nullptr;
}

const char* stateText(uint32_t s) { return s == STATE_ONLINE ? "online" : s == STATE_OFFLINE ? "offline" : "unknown"; }

// ---------------------------------------------------------------------------
// Rules: one line each, "<entry point or *> <word>...":
//   rc=N detail=N text1=T text2=T   answer code N with these details
//   crash                          write through a null pointer
//   count=N                        report N as the count of the list result
//   list=null                      hand back a null list array
//   entry=null                     hand back a null first entry
//   unterminated                   the first result string has no NUL in 512 bytes
// A text T is taken literally, or "*N" for N letters a to z repeated.

struct Rule {
    bool matched = false;
    bool crash = false, hasRc = false, hasCount = false, nullList = false, nullEntry = false, unterminated = false;
    uint32_t rc = 0, detail = 0, count = 0;
    std::string text1, text2;
};

// A star followed by a number makes long texts without writing them out: "*28" gives the alphabet
// followed by "ab". A star on its own is taken literally.
std::string ruleText(const std::string& spec) {
    if (spec.size() > 1 && spec[0] == '*') {
        std::string t(num(spec.substr(1)), 'a');
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>('a' + i % 26);
        return t;
    }
    return spec;
}

// The first line that names the entry point or "*" decides and later lines are not read, so a "*"
// line placed above a specific one hides it. Words are split at white space, so a literal text
// cannot contain a blank.
Rule ruleFor(const char* entry) {
    Rule r;
    if (dirPath().empty())
        return r;
    std::ifstream in(dirPath() + "/rules");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, w;
        if (!(words >> name) || (name != entry && name != "*")) continue;
        r.matched = true;
        while (words >> w) {
            auto eq = w.find('=');
            // A word without an equals sign, such as crash, is the key as a whole and has an empty
            // value.
            std::string key = w.substr(0, eq), value = eq == std::string::npos ? "" : w.substr(eq + 1);
            if (key == "crash") r.crash = true;
            else if (key == "rc") { r.hasRc = true; r.rc = num(value); }
            else if (key == "detail") r.detail = num(value);
            else if (key == "text1") r.text1 = ruleText(value);
            else if (key == "text2") r.text2 = ruleText(value);
            else if (key == "count") { r.hasCount = true; r.count = num(value); }
            else if (key == "list") r.nullList = value == "null";
            else if (key == "entry") r.nullEntry = value == "null";
            else if (key == "unterminated") r.unterminated = true;
        }
        break;
    }
    return r;
}

// ---------------------------------------------------------------------------
// The call prologue: log, record copy, lock, rules, state

// Record sizes by entry point, for the record copies.
struct EntryInfo { const char* name; uint32_t size; };
const EntryInfo kEntries[] = {
    {"zurhaOpenDomainHandle", 4112}, {"zurhaCloseDomainHandle", 4112}, {"zurhaCreateDomain", 70164},
    {"zurhaDeleteDomain", 4624}, {"zurhaOnlineDomain", 4624}, {"zurhaOfflineDomain", 4624},
    {"zurhaOnlineDomainNode", 5136}, {"zurhaOfflineDomainNode", 5136}, {"zurhaAddDomainNode", 5136},
    {"zurhaDeleteDomainNode", 5136}, {"zurhaGetDomainName", 4624}, {"zurhaGetClusterVersion", 5136},
    {"zurhaGetClusterManagerName", 4624}, {"zurhaGetDomainMaxParameters", 4120},
    {"zurhaGetDomainSupportedTypes", 4112}, {"zurhaAddResourceGroup", 70164},
    {"zurhaDeleteResourceGroup", 4624}, {"zurhaGetMemberResourceGroup", 4640},
    {"zurhaGetParentResourceGroup", 5136}, {"zurhaUpdateResourceGroup", 135704},
    {"zurhaOnlineResourceGroup", 5136}, {"zurhaOfflineResourceGroup", 5136}, {"zurhaMoveResourceGroup", 5136},
    {"zurhaResetResourceGroup", 4624}, {"zurhaEnableResourceGroup", 4624}, {"zurhaDisableResourceGroup", 4624},
    {"zurhaAddResource", 274976}, {"zurhaDeleteResource", 274976}, {"zurhaOnlineResource", 5136},
    {"zurhaOfflineResource", 5136}, {"zurhaResetResource", 5136}, {"zurhaUpdateResource", 4112},
    {"zurhaCreateResourceDependency", 5136}, {"zurhaDeleteResourceDependency", 5136},
    {"zurhaGetObjectState", 5144}, {"zurhaGetObjectAttribute", 404548}, {"zurhaSetObjectAttribute", 4112},
    {"zurhaGetObjectNames", 5152}, {"zurhaQueryObjectUsingAttribute", 13344}, {"zurhaFreeObjectName", 4112},
    {"zurhaFreeObjectAttribute", 4112}, {"zurhaFreeGroupMembers", 4112}, {"zurhaRefreshZURResourceState", 4112},
};

uint32_t recordSize(const char* entry) {
    for (auto& e : kEntries)
        if (std::strcmp(e.name, entry) == 0) return e.size;
    // 4112 is the header that all records share: the handle in bytes 0 to 7, the detail code at 8,
    // the first text from 12 and the second from 3597 to 4111.
    return 4112;
}

// Data goes out in one write call, and in append mode the system places it at the current end of
// the file, so log lines from two processes do not overwrite each other. Failures are ignored:
// logging does not change the result of a call.
void appendFile(const std::string& path, const void* data, size_t n, bool truncate) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0644);
    if (fd < 0) return;
    ssize_t w = write(fd, data, n);
    (void)w;
    close(fd);
}

// Lists handed back to the caller: owned here until the next call.
struct Owned {
    // The record receives pointers to the characters of these strings. A short string may keep its
    // characters inside the object, so the vector must not reallocate once pointers are taken;
    // handBack reserves the space first.
    std::vector<std::string> strings;
    // Growing the outer vector moves the inner ones but leaves their heap buffers where they are,
    // so a pointer from data() stays good when further blocks are added.
    std::vector<std::vector<char>> blocks;
    std::vector<uint32_t> values;
    std::vector<const void*> first, second;
    void clear() { strings.clear(); blocks.clear(); values.clear(); first.clear(); second.clear(); }
} owned;

// One call in progress: holds the lock and the state; commit() saves it.
class Call {
public:
    // The order matters. The log line and the record copy come first, so they show the record as
    // the caller passed it and exist even when a rule crashes the call. The lock is taken before
    // the rules and the state are read, and the destructor releases it after finish has saved. A
    // second Call built while one is alive would wait forever, since each opens the lock file anew
    // and flock treats the two as rivals.
    Call(const char* entry, uint32_t callWord, void* record) : entry_(entry), rec_{static_cast<unsigned char*>(record)} {
        // Lists from the previous call end here, whatever entry point is called next. The caller
        // must have copied what it needs by then.
        owned.clear();
        if (const char* log = getenv("ZUR_CLUSTER_CALL_LOG")) {
            char line[160];
            int n = snprintf(line, sizeof line, "%s\t%u\t%llu\n", entry, callWord,
                             static_cast<unsigned long long>(rec_.handle()));
            appendFile(log, line, static_cast<size_t>(n), false);
        }
        // The file is truncated each time, so it holds the record of the latest call to that entry
        // point.
        if (const char* dir = getenv("ZUR_CLUSTER_RECORD_DIR"))
            appendFile(std::string(dir) + "/" + entry + ".rec", record, recordSize(entry), true);
        if (!dirPath().empty())
            lockFd_ = open((dirPath() + "/cluster.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd_ >= 0) flock(lockFd_, LOCK_EX);
        rule_ = ruleFor(entry);
        // The volatile access keeps the compiler from dropping the write. If the process dies of
        // it, the system closes its descriptors and with them the lock.
        if (rule_.crash) *static_cast<volatile int*>(nullptr) = 1;
        load(st);
    }
    ~Call() {
        // Closing the descriptor releases the flock, so there is no separate unlock.
        if (lockFd_ >= 0) close(lockFd_);
    }
    Record& rec() { return rec_; }
    const Rule& rule() const { return rule_; }

    // A failure with its detail code and texts.
    uint32_t fail(uint32_t rc, uint32_t detail, const std::string& text1, const std::string& text2) {
        // Fills the header behind the handle. The first text is cut at 3584 characters, which puts
        // its NUL at 12 + 3584 = 3596, the byte before the second text. The second is cut at 514,
        // which puts its NUL at 3597 + 514 = 4111, the last byte of the header.
        std::memcpy(rec_.base + 8, &detail, 4);
        size_t n1 = std::min<size_t>(text1.size(), 3584), n2 = std::min<size_t>(text2.size(), 514);
        std::memcpy(rec_.base + 12, text1.data(), n1);
        rec_.base[12 + n1] = '\0';
        std::memcpy(rec_.base + 3597, text2.data(), n2);
        rec_.base[3597 + n2] = '\0';
        return rc;
    }
    uint32_t notFound(uint32_t rc, const char* what, const std::string& name) {
        return fail(rc, 2, std::string(what) + " " + name + " not found", entry_);
    }
    uint32_t exists(const char* what, const std::string& name) {
        return fail(RC_OBJECT_EXISTS, 1, std::string(what) + " " + name + " exists already", entry_);
    }
    uint32_t emptyName(const char* what) {
        return fail(RC_INVALID_PARAM, 3, std::string(what) + " name is empty", entry_);
    }
    // Without ZUR_CLUSTER_DIR there is no cluster: every call fails.
    bool noCluster(uint32_t* rc) {
        if (!dirPath().empty())
            return false;
        *rc = fail(RC_NOTINITED, 8, "ZUR_CLUSTER_DIR is not set", entry_);
        return true;
    }
    // The open handle of the record, or null after setting a failure.
    Handle* openHandle(uint32_t* rc) {
        if (noCluster(rc))
            return nullptr;
        // A closed handle stays in the list with open set to false, so using it gives the same
        // failure as a number that was never issued. The pointer stays valid for the call, because
        // no entry point that uses it adds or removes handles.
        for (auto& h : st.handles)
            if (h.id == rec_.handle() && h.open) return &h;
        *rc = fail(RC_NOTINITED, 4, "domain handle " + std::to_string(rec_.handle()) + " is not open", entry_);
        return nullptr;
    }
    // Applies an injected result, else the real one; saves a changed state.
    uint32_t finish(uint32_t rc, bool changed) {
        // Every entry point leaves through here, so a rule can replace a success as well as a real
        // failure. The header after the handle is cleared first to remove texts from the real
        // failure. The changed state is not saved: rc=0 reports success and still drops the
        // change. Results already written from 4112 on stay in the record.
        if (rule_.hasRc) {
            std::memset(rec_.base + 8, 0, 4112 - 8);
            return fail(rule_.rc, rule_.detail, rule_.text1, rule_.text2);
        }
        // A failing entry point passes changed as false, so partial changes in memory vanish with
        // the Call. On success the detail code and the texts are left as the caller passed them.
        if (rc == RC_OK && changed && !save(st))
            return fail(2, 5, "cannot write the cluster state", dirPath());
        return rc;
    }
    // Hands back a list: count at countAt, pointer arrays at firstAt (and
    // secondAt), with the rules' count, null list, null entry and
    // unterminated string applied.
    void handBack(uint32_t countAt, uint32_t firstAt, const std::vector<std::string>& a,
                  uint32_t secondAt = 0, const std::vector<std::string>* b = nullptr) {
        // Reserves for both lists at once, because strings of the two are stored alternately in
        // one vector and a reallocation would leave the pointers taken so far dangling.
        owned.strings.reserve(a.size() + (b ? b->size() : 0) + 1);
        for (size_t i = 0; i < a.size(); ++i) {
            owned.strings.push_back(a[i]);
            owned.first.push_back(owned.strings.back().c_str());
            if (b) {
                owned.strings.push_back((*b)[i]);
                owned.second.push_back(owned.strings.back().c_str());
            }
        }
        applyListRules(owned.first);
        // The count rule changes only the number reported here; applyListRules has already made
        // the first array long enough for a count above the real one. With a lower count the array
        // still holds every entry.
        rec_.setU(countAt, rule_.hasCount ? rule_.count : static_cast<uint32_t>(a.size()));
        rec_.setPtr(firstAt, rule_.nullList ? nullptr : owned.first.data());
        if (secondAt) rec_.setPtr(secondAt, rule_.nullList ? nullptr : owned.second.data());
    }
    void applyListRules(std::vector<const void*>& entries) {
        // Room for a count above the real one: the entries after the real
        // ones repeat the last (or an empty text).
        static const char empty[1] = {0};
        // With two real entries and count=5, three copies of the second pointer are added, so a
        // caller that trusts the count reads valid strings. A count below the real number leaves
        // the entries alone.
        size_t want = rule_.hasCount ? rule_.count : entries.size();
        while (entries.size() < want) entries.push_back(entries.empty() ? empty : entries.back());
        if (rule_.nullEntry && !entries.empty()) entries[0] = nullptr;
        if (rule_.unterminated && !entries.empty()) {
            // 600 letters and then a NUL: a reader that honours the 512-byte limit finds no end,
            // while one that ignores it still stops inside the block.
            owned.blocks.emplace_back(600, 'x');
            owned.blocks.back().push_back('\0');
            entries[0] = owned.blocks.back().data();
        }
    }
    // An in-record string result, unless a rule leaves it unterminated.
    void result(uint32_t at, const std::string& s) {
        // Fills all 512 bytes of the field, leaving no NUL within it.
        if (rule_.unterminated) std::memset(rec_.base + at, 'x', kField);
        else rec_.setStr(at, s);
    }

    State st;

private:
    const char* entry_;
    Record rec_;
    int lockFd_ = -1;
    Rule rule_;
};

// The domain a handle works on.
Domain* handleDomain(Call& c, Handle* h, uint32_t* rc) {
    // A fresh handle has no domain. It gets one when zurhaCreateDomain, zurhaOnlineDomain or
    // zurhaOfflineDomain succeeds on it, and loses it when the domain is deleted; in between,
    // calls that need the handle's domain fail with RC_CLUSTER_NOT_FOUND.
    Domain* d = findByName(c.st.domains, h->domain);
    if (d == nullptr) *rc = c.notFound(RC_CLUSTER_NOT_FOUND, "domain", h->domain);
    return d;
}

// One name may stand for several kinds of object, and the first kind that has it decides. A name
// found nowhere counts as unknown rather than as a failure, which lets a group list members that
// do not exist.
uint32_t objectState(State& st, const std::string& name) {
    if (auto* r = findByName(st.resources, name)) return r->state;
    if (auto* g = findByName(st.groups, name)) return g->state;
    if (auto* n = findNode(st, name)) return n->state;
    return STATE_UNKNOWN;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points.  Each checks the handle (except OpenDomainHandle), works on
// the state and returns a vendor code.

#define ENTRY(name) ZURHA_EXPORT uint32_t name(uint32_t callWord, void* record)
// Declares c, r and rc in the body of the entry point. The name is turned into text for the log,
// the record copy and the rule lookup. Because c lives until the function returns, the lock is
// still held when finish writes the state.
#define BEGIN(name)                   \
    Call c(#name, callWord, record); \
    Record& r = c.rec();              \
    uint32_t rc = RC_OK;              \
    (void)r;
// Returns from the enclosing function when there is no open handle, and does so through finish, so
// that a rule can replace that failure too.
#define NEED_HANDLE()                 \
    Handle* h = c.openHandle(&rc);    \
    if (h == nullptr) return c.finish(rc, false);

ENTRY(zurhaOpenDomainHandle) {
    BEGIN(zurhaOpenDomainHandle);
    if (c.noCluster(&rc))
        return c.finish(rc, false);
    // The id goes into the record before finish saves, so it is there even when a rule turns the
    // call into a failure. In that case neither the handle nor the advanced counter is kept.
    Handle h{c.st.nextHandle++, true, ""};
    c.st.handles.push_back(h);
    r.setHandle(h.id);
    return c.finish(rc, true);
}

#ifndef STANDIN_WITHOUT_CLOSE
ENTRY(zurhaCloseDomainHandle) {
    BEGIN(zurhaCloseDomainHandle);
    NEED_HANDLE();
    // The entry is marked and not erased, so a second close of the same handle fails as not open.
    h->open = false;
    return c.finish(rc, true);
}
#endif

ENTRY(zurhaCreateDomain) {
    BEGIN(zurhaCreateDomain);
    NEED_HANDLE();
    std::string name = r.str(4112);
    auto nodes = r.list(70160, 4624);
    if (name.empty()) return c.finish(c.emptyName("domain"), false);
    if (findByName(c.st.domains, name)) return c.finish(c.exists("domain", name), false);
    // All names are checked before anything is added, so the failure can name the first bad one.
    for (auto& n : nodes) {
        if (n.empty()) return c.finish(c.emptyName("node"), false);
        if (findNode(c.st, n)) return c.finish(c.exists("node", n), false);
    }
    c.st.domains.push_back({name, STATE_OFFLINE});
    for (auto& n : nodes) c.st.nodes.push_back({name, n, STATE_OFFLINE});
    // The handle now works on the new domain, so nodes can be added through it without a further
    // call.
    h->domain = name;
    return c.finish(rc, true);
}

ENTRY(zurhaDeleteDomain) {
    BEGIN(zurhaDeleteDomain);
    NEED_HANDLE();
    std::string name = r.str(4112);
    if (!findByName(c.st.domains, name)) return c.finish(c.notFound(RC_CLUSTER_NOT_FOUND, "domain", name), false);
    eraseByName(c.st.domains, name);
    std::vector<Node> keep;
    // Deleting a domain takes its nodes along and detaches every handle that worked on it,
    // including handles opened by other processes.
    for (auto& n : c.st.nodes) if (n.domain != name) keep.push_back(n);
    c.st.nodes = keep;
    for (auto& hh : c.st.handles) if (hh.domain == name) hh.domain.clear();
    return c.finish(rc, true);
}

static uint32_t setDomainState(Call& c, uint32_t state) {
    uint32_t rc = RC_OK;
    Handle* h = c.openHandle(&rc);
    if (h == nullptr) return c.finish(rc, false);
    std::string name = c.rec().str(4112);
    Domain* d = findByName(c.st.domains, name);
    if (d == nullptr) return c.finish(c.notFound(RC_CLUSTER_NOT_FOUND, "domain", name), false);
    d->state = state;
    // Changing a domain's state also binds the handle to it, which is how a handle reaches a
    // domain created through another one. The states of the nodes are not touched.
    h->domain = name;
    return c.finish(rc, true);
}

ENTRY(zurhaOnlineDomain) { Call c("zurhaOnlineDomain", callWord, record); return setDomainState(c, STATE_ONLINE); }
ENTRY(zurhaOfflineDomain) { Call c("zurhaOfflineDomain", callWord, record); return setDomainState(c, STATE_OFFLINE); }

// Node operations work on the handle's domain.
static uint32_t nodeOperation(Call& c, int what) {
    uint32_t rc = RC_OK;
    Handle* h = c.openHandle(&rc);
    if (h == nullptr) return c.finish(rc, false);
    Domain* d = handleDomain(c, h, &rc);
    if (d == nullptr) return c.finish(rc, false);
    std::string name = c.rec().str(4112);
    if (name.empty()) return c.finish(c.emptyName("node"), false);
    Node* n = findNode(c.st, name);
    if (what == 0) {   // add
        if (n) return c.finish(c.exists("node", name), false);
        c.st.nodes.push_back({d->name, name, STATE_OFFLINE});
        return c.finish(rc, true);
    }
    // A node of another domain is reported as not found, although adding the same name would be
    // refused as existing already, because the add looks at all domains.
    if (n == nullptr || n->domain != d->name) return c.finish(c.notFound(RC_NODE_NOT_FOUND, "node", name), false);
    if (what == 1) {   // delete
        for (auto it = c.st.nodes.begin(); it != c.st.nodes.end(); ++it)
            if (it->name == name) { c.st.nodes.erase(it); break; }
    } else {
        n->state = what == 2 ? STATE_ONLINE : STATE_OFFLINE;
    }
    return c.finish(rc, true);
}

ENTRY(zurhaAddDomainNode) { Call c("zurhaAddDomainNode", callWord, record); return nodeOperation(c, 0); }
ENTRY(zurhaDeleteDomainNode) { Call c("zurhaDeleteDomainNode", callWord, record); return nodeOperation(c, 1); }
ENTRY(zurhaOnlineDomainNode) { Call c("zurhaOnlineDomainNode", callWord, record); return nodeOperation(c, 2); }
ENTRY(zurhaOfflineDomainNode) { Call c("zurhaOfflineDomainNode", callWord, record); return nodeOperation(c, 3); }

ENTRY(zurhaGetDomainName) {
    BEGIN(zurhaGetDomainName);
    NEED_HANDLE();
    Domain* d = handleDomain(c, h, &rc);
    if (d == nullptr) return c.finish(rc, false);
    c.result(4112, d->name);
    return c.finish(rc, false);
}

ENTRY(zurhaGetClusterVersion) {
    BEGIN(zurhaGetClusterVersion);
    NEED_HANDLE();
    c.result(4624, "1.0.0");
    return c.finish(rc, false);
}

ENTRY(zurhaGetClusterManagerName) {
    BEGIN(zurhaGetClusterManagerName);
    NEED_HANDLE();
    c.result(4112, "zurcluster");
    return c.finish(rc, false);
}

ENTRY(zurhaGetDomainMaxParameters) {
    BEGIN(zurhaGetDomainMaxParameters);
    NEED_HANDLE();
    r.setU(4116, kSlots);
    return c.finish(rc, false);
}

ENTRY(zurhaGetDomainSupportedTypes) {
    BEGIN(zurhaGetDomainSupportedTypes);
    NEED_HANDLE();
    return c.finish(rc, false);
}

ENTRY(zurhaAddResourceGroup) {
    BEGIN(zurhaAddResourceGroup);
    NEED_HANDLE();
    std::string name = r.str(4112);
    if (name.empty()) return c.finish(c.emptyName("resource group"), false);
    if (findByName(c.st.groups, name)) return c.finish(c.exists("resource group", name), false);
    // A new group starts offline and enabled, with no parent and no node. The member names are
    // taken as given, without a check that such objects exist.
    c.st.groups.push_back({name, "", "", STATE_OFFLINE, true, r.list(70160, 4624)});
    return c.finish(rc, true);
}

ENTRY(zurhaDeleteResourceGroup) {
    BEGIN(zurhaDeleteResourceGroup);
    NEED_HANDLE();
    std::string name = r.str(4112);
    if (!findByName(c.st.groups, name)) return c.finish(c.notFound(RC_GROUP_NOT_FOUND, "resource group", name), false);
    eraseByName(c.st.groups, name);
    // Groups under the deleted one lose their parent and its resources lose their group; neither
    // are deleted themselves.
    for (auto& g : c.st.groups) if (g.parent == name) g.parent.clear();
    for (auto& res : c.st.resources) if (res.group == name) res.group.clear();
    return c.finish(rc, true);
}

ENTRY(zurhaGetMemberResourceGroup) {
    BEGIN(zurhaGetMemberResourceGroup);
    NEED_HANDLE();
    std::string name = r.str(4112);
    Group* g = findByName(c.st.groups, name);
    if (g == nullptr) return c.finish(c.notFound(RC_GROUP_NOT_FOUND, "resource group", name), false);
    // u(4624): 0 lists every member, another value only members in that state.
    uint32_t filter = r.u(4624);
    std::vector<std::string> names;
    for (auto& m : g->members)
        if (filter == 0 || objectState(c.st, m) == filter) names.push_back(m);
    c.handBack(4636, 4628, names);
    // The state array must match the name array as handBack left it, with any entries added by the
    // count rule; those get state 0. The values are reserved up front because the second array
    // holds their addresses.
    owned.values.reserve(owned.first.size());
    owned.second.clear();
    for (size_t i = 0; i < owned.first.size(); ++i) {
        owned.values.push_back(i < names.size() ? objectState(c.st, names[i]) : 0);
        owned.second.push_back(&owned.values.back());
    }
    r.setPtr(4632, c.rule().nullList ? nullptr : owned.second.data());
    return c.finish(rc, false);
}

ENTRY(zurhaGetParentResourceGroup) {
    BEGIN(zurhaGetParentResourceGroup);
    NEED_HANDLE();
    std::string name = r.str(4112);
    Group* g = findByName(c.st.groups, name);
    if (g == nullptr) return c.finish(c.notFound(RC_GROUP_NOT_FOUND, "resource group", name), false);
    c.result(4624, g->parent);
    return c.finish(rc, false);
}

// u(4112) 1 applies the attribute pairs: "parent", "member+", "member-", "node".
ENTRY(zurhaUpdateResourceGroup) {
    BEGIN(zurhaUpdateResourceGroup);
    NEED_HANDLE();
    std::string name = r.str(4116);
    Group* g = findByName(c.st.groups, name);
    if (g == nullptr) return c.finish(c.notFound(RC_GROUP_NOT_FOUND, "resource group", name), false);
    auto keys = r.list(135700, 4628), values = r.list(135700, 70164);
    // The pairs are applied in order to the state in memory. If a later pair fails, finish is told
    // that nothing changed, so the earlier ones are not saved either: the request takes effect as
    // a whole or not at all.
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& k = keys[i];
        const std::string& v = values[i];
        if (k == "parent") {
            // An empty value removes the parent and is therefore not looked up.
            if (!v.empty() && !findByName(c.st.groups, v)) return c.finish(c.notFound(RC_GROUP_NOT_FOUND, "resource group", v), false);
            g = findByName(c.st.groups, name);
            g->parent = v;
        } else if (k == "member+") {
            g->members.push_back(v);
        } else if (k == "member-") {
            bool found = false;
            // Removes one occurrence. A name added twice with "member+" stays in the list once.
            for (auto it = g->members.begin(); it != g->members.end(); ++it)
                if (*it == v) { g->members.erase(it); found = true; break; }
            if (!found) return c.finish(c.notFound(RC_OBJECT_DOES_NOT_EXIST, "member", v), false);
        } else if (k == "node") {
            g->node = v;
        } else {
            return c.finish(c.fail(RC_UPDATE_ATTR_FAILED, 6, "unknown attribute " + k, "zurhaUpdateResourceGroup"), false);
        }
    }
    return c.finish(rc, true);
}

// Group operations: 0 online, 1 offline, 2 move, 3 reset, 4 enable, 5 disable.
static uint32_t groupOperation(Call& c, int what) {
    uint32_t rc = RC_OK;
    Handle* h = c.openHandle(&rc);
    if (h == nullptr) return c.finish(rc, false);
    std::string name = c.rec().str(4112);
    Group* g = findByName(c.st.groups, name);
    if (g == nullptr) return c.finish(c.notFound(RC_GROUP_NOT_FOUND, "resource group", name), false);
    // Reset, enable and disable have records of 4624 bytes, so the node field at 4624 lies past
    // their end and must not be read for them. The first three operations have 5136 bytes, which
    // leaves room for it.
    std::string node = what <= 2 ? c.rec().str(4624) : "";
    if (!node.empty() && !findNode(c.st, node)) return c.finish(c.notFound(RC_NODE_NOT_FOUND, "node", node), false);
    switch (what) {
    // Without a node name the group goes online and keeps the node it had.
    case 0: g->state = STATE_ONLINE; if (!node.empty()) g->node = node; break;
    case 1: g->state = STATE_OFFLINE; break;
    case 2:
        if (g->state != STATE_ONLINE) return c.finish(c.fail(RC_MOVE_FAILED, 7, "resource group " + name + " is not online", "zurhaMoveResourceGroup"), false);
        g->node = node;
        break;
    case 3: g->state = STATE_OFFLINE; g->node.clear(); break;
    case 4: g->enabled = true; break;
    case 5: g->enabled = false; break;
    }
    return c.finish(rc, true);
}

ENTRY(zurhaOnlineResourceGroup) { Call c("zurhaOnlineResourceGroup", callWord, record); return groupOperation(c, 0); }
ENTRY(zurhaOfflineResourceGroup) { Call c("zurhaOfflineResourceGroup", callWord, record); return groupOperation(c, 1); }
ENTRY(zurhaMoveResourceGroup) { Call c("zurhaMoveResourceGroup", callWord, record); return groupOperation(c, 2); }
ENTRY(zurhaResetResourceGroup) { Call c("zurhaResetResourceGroup", callWord, record); return groupOperation(c, 3); }
ENTRY(zurhaEnableResourceGroup) { Call c("zurhaEnableResourceGroup", callWord, record); return groupOperation(c, 4); }
ENTRY(zurhaDisableResourceGroup) { Call c("zurhaDisableResourceGroup", callWord, record); return groupOperation(c, 5); }

// The type's own fields, by the offsets the host fills.
static std::vector<std::string> typeFields(const Record& r, uint32_t type) {
    std::vector<std::string> f;
    auto s = [&](uint32_t at) { f.push_back(r.str(at)); };
    switch (type) {
    case 5: s(6680); break;
    case 7: s(7192); break;
    case 8: s(8728); s(9240); s(9752); s(10264); s(10776); break;
    case 9: s(7704); s(8216); break;
    case 10: {
        // Two parallel arrays share the count at 274460 and are stored interleaved: a0, b0, a1,
        // b1. Their offsets fit the slot size, 11288 + 65536 = 76824.
        auto a = r.list(274460, 11288), b = r.list(274460, 76824);
        for (size_t i = 0; i < a.size(); ++i) { f.push_back(a[i]); f.push_back(b[i]); }
        break;
    }
    case 13: s(4628); f.push_back(std::to_string(r.u(5140))); break;
    case 14: s(5144); s(5656); s(6168); break;
    case 15: f.push_back(std::to_string(r.u(142360))); s(142364); s(142876); break;
    default: break;
    }
    return f;
}

ENTRY(zurhaAddResource) {
    BEGIN(zurhaAddResource);
    NEED_HANDLE();
    std::string name = r.str(4112);
    uint32_t type = r.u(4624);
    if (name.empty()) return c.finish(c.emptyName("resource"), false);
    if (findByName(c.st.resources, name)) return c.finish(c.exists("resource", name), false);
    Resource res{name, "", "", type, STATE_OFFLINE, typeFields(r, type), {}};
    // Type 10 has already used the count at 274460 for its pairs, so reading a node list with it
    // would take the wrong number of entries. Types 10 and 15 therefore get neither group nor
    // nodes.
    if (type != 10 && type != 15) {
        res.group = r.str(274464);
        res.nodes = r.list(274460, 208924);
        if (!res.group.empty()) {
            Group* g = findByName(c.st.groups, res.group);
            if (g == nullptr) return c.finish(c.notFound(RC_GROUP_NOT_FOUND, "resource group", res.group), false);
            // Membership is kept on both sides, as the resource's group and as an entry in the
            // group's member list. Both changes go out in the same save.
            g->members.push_back(name);
        }
    }
    c.st.resources.push_back(res);
    return c.finish(rc, true);
}

ENTRY(zurhaDeleteResource) {
    BEGIN(zurhaDeleteResource);
    NEED_HANDLE();
    std::string name = r.str(4112);
    if (!findByName(c.st.resources, name)) return c.finish(c.notFound(RC_RESOURCE_NOT_FOUND, "resource", name), false);
    eraseByName(c.st.resources, name);
    // Every group is searched, not just the one the resource names, because "member+" can put the
    // name into any group. Dependencies are dropped whichever end the resource is on.
    for (auto& g : c.st.groups) {
        std::vector<std::string> keep;
        for (auto& m : g.members) if (m != name) keep.push_back(m);
        g.members = keep;
    }
    std::vector<Dependency> keep;
    for (auto& d : c.st.deps) if (d.from != name && d.to != name) keep.push_back(d);
    c.st.deps = keep;
    return c.finish(rc, true);
}

// Resource operations: 0 online, 1 offline, 2 reset; s(4624) names the node.
static uint32_t resourceOperation(Call& c, int what) {
    uint32_t rc = RC_OK;
    Handle* h = c.openHandle(&rc);
    if (h == nullptr) return c.finish(rc, false);
    std::string name = c.rec().str(4112), node = c.rec().str(4624);
    Resource* res = findByName(c.st.resources, name);
    if (res == nullptr) return c.finish(c.notFound(RC_RESOURCE_NOT_FOUND, "resource", name), false);
    if (!node.empty() && !findNode(c.st, node)) return c.finish(c.notFound(RC_NODE_NOT_FOUND, "node", node), false);
    // Offline and reset have the same effect here: the resource goes offline and forgets its node.
    // Going online without a node name leaves the node empty.
    res->state = what == 0 ? STATE_ONLINE : STATE_OFFLINE;
    res->node = what == 0 ? node : "";
    return c.finish(rc, true);
}

ENTRY(zurhaOnlineResource) { Call c("zurhaOnlineResource", callWord, record); return resourceOperation(c, 0); }
ENTRY(zurhaOfflineResource) { Call c("zurhaOfflineResource", callWord, record); return resourceOperation(c, 1); }
ENTRY(zurhaResetResource) { Call c("zurhaResetResource", callWord, record); return resourceOperation(c, 2); }

ENTRY(zurhaUpdateResource) {
    BEGIN(zurhaUpdateResource);
    NEED_HANDLE();
    return c.finish(rc, false);
}

ENTRY(zurhaCreateResourceDependency) {
    BEGIN(zurhaCreateResourceDependency);
    NEED_HANDLE();
    std::string from = r.str(4112), to = r.str(4624);
    // Both ends must exist as resources, and the failure names the first one that is missing,
    // starting with the dependent side at 4112.
    for (auto* n : {&from, &to})
        if (!findByName(c.st.resources, *n)) return c.finish(c.notFound(RC_RESOURCE_NOT_FOUND, "resource", *n), false);
    for (auto& d : c.st.deps)
        if (d.from == from && d.to == to) return c.finish(c.exists("dependency", from + " -> " + to), false);
    c.st.deps.push_back({from, to});
    return c.finish(rc, true);
}

ENTRY(zurhaDeleteResourceDependency) {
    BEGIN(zurhaDeleteResourceDependency);
    NEED_HANDLE();
    std::string from = r.str(4112), to = r.str(4624);
    for (auto it = c.st.deps.begin(); it != c.st.deps.end(); ++it) {
        if (it->from == from && it->to == to) {
            c.st.deps.erase(it);
            return c.finish(rc, true);
        }
    }
    return c.finish(c.notFound(RC_OBJECT_DOES_NOT_EXIST, "dependency", from + " -> " + to), false);
}

// u(4112) kind, s(4116) name; the state goes to u(5140).
ENTRY(zurhaGetObjectState) {
    BEGIN(zurhaGetObjectState);
    NEED_HANDLE();
    uint32_t kind = r.u(4112);
    std::string name = r.str(4116);
    uint32_t state = 0;
    bool found = false;
    if (kind == KIND_DOMAIN) { if (auto* d = findByName(c.st.domains, name)) { state = d->state; found = true; } else rc = RC_CLUSTER_NOT_FOUND; }
    else if (kind == KIND_NODE) { if (auto* n = findNode(c.st, name)) { state = n->state; found = true; } else rc = RC_NODE_NOT_FOUND; }
    else if (kind == KIND_GROUP) { if (auto* g = findByName(c.st.groups, name)) { state = g->state; found = true; } else rc = RC_GROUP_NOT_FOUND; }
    else if (kind == KIND_RESOURCE) { if (auto* x = findByName(c.st.resources, name)) { state = x->state; found = true; } else rc = RC_RESOURCE_NOT_FOUND; }
    else rc = RC_OBJECT_DOES_NOT_EXIST;
    // When nothing is found, rc holds the not-found code chosen by the branch for that kind, or
    // RC_OBJECT_DOES_NOT_EXIST for a kind outside 1 to 4.
    if (!found) return c.finish(c.notFound(rc, "object", name), false);
    r.setU(5140, state);
    return c.finish(RC_OK, false);
}

// Kinds 3 group, 4 domain, 8 resource, 9 node, 10 dependencies (README.md).
ENTRY(zurhaGetObjectAttribute) {
    BEGIN(zurhaGetObjectAttribute);
    NEED_HANDLE();
    uint32_t kind = r.u(4112), attribute = r.u(4628);
    std::string name = r.str(4116);
    if (kind == 3) {
        Group* g = findByName(c.st.groups, name);
        if (g == nullptr) return c.finish(c.notFound(RC_GROUP_NOT_FOUND, "resource group", name), false);
        r.setU(5656, g->state);
        r.setStr(71208, g->parent);
        uint32_t online = 0;
        for (size_t i = 0; i < g->members.size(); ++i) {
            // With 130 members, slots 0 to 127 are filled and the count below still says 130. Slot
            // 127 starts at 5660 + 127 * 512 = 70684 and ends at 71196, where the count is stored,
            // so one more slot would overwrite it.
            if (i < kSlots) r.setStr(5660 + static_cast<uint32_t>(i) * kField, g->members[i]);
            if (objectState(c.st, g->members[i]) == STATE_ONLINE) ++online;
        }
        // The real count, even above the 128 slots.
        r.setU(71196, c.rule().hasCount ? c.rule().count : static_cast<uint32_t>(g->members.size()));
        r.setU(71200, static_cast<uint32_t>(g->members.size()));
        r.setU(71204, online);
        // Comes after the parent was written, since it has to overwrite it. This branch uses
        // setStr directly, so the rule is applied by hand.
        if (c.rule().unterminated) std::memset(r.base + 71208, 'x', kField);
    } else if (kind == 4) {
        Domain* d = findByName(c.st.domains, name);
        if (d == nullptr) return c.finish(c.notFound(RC_CLUSTER_NOT_FOUND, "domain", name), false);
        std::vector<const Node*> nodes;
        for (auto& n : c.st.nodes) if (n.domain == name) nodes.push_back(&n);
        for (auto* n : nodes) {
            // One block per node with three 512-byte fields: name, state text and domain. snprintf
            // cuts each at 511 characters and adds the NUL.
            owned.blocks.emplace_back(3 * kField, '\0');
            char* item = owned.blocks.back().data();
            snprintf(item, kField, "%s", n->name.c_str());
            snprintf(item + kField, kField, "%s", stateText(n->state));
            snprintf(item + 2 * kField, kField, "%s", n->domain.c_str());
        }
        // At this point the blocks are exactly the node items. applyListRules may add one more
        // block for an unterminated entry, so it has to come after this loop.
        for (auto& b : owned.blocks) owned.first.push_back(b.data());
        c.applyListRules(owned.first);
        r.setU(139312, c.rule().hasCount ? c.rule().count : static_cast<uint32_t>(nodes.size()));
        r.setPtr(139308, c.rule().nullList ? nullptr : owned.first.data());
    } else if (kind == 8) {
        Resource* x = findByName(c.st.resources, name);
        if (x == nullptr) return c.finish(c.notFound(RC_RESOURCE_NOT_FOUND, "resource", name), false);
        // One item of four 512-byte fields: name, type as text, the first type field or an empty
        // text, and the group.
        owned.blocks.emplace_back(4 * kField, '\0');
        char* item = owned.blocks.back().data();
        snprintf(item, kField, "%s", x->name.c_str());
        snprintf(item + kField, kField, "type %u", x->type);
        snprintf(item + 2 * kField, kField, "%s", x->fields.empty() ? "" : x->fields[0].c_str());
        snprintf(item + 3 * kField, kField, "%s", x->group.c_str());
        owned.first.push_back(item);
        c.applyListRules(owned.first);
        r.setPtr(139316, c.rule().nullList ? nullptr : owned.first.data());
    } else if (kind == 9) {
        Node* n = findNode(c.st, name);
        if (n == nullptr) return c.finish(c.notFound(RC_NODE_NOT_FOUND, "node", name), false);
        c.result(72232, stateText(n->state));
        r.setStr(72744, n->domain);
    } else if (kind == 10) {
        // The dependencies of the named resource, or all of them.
        uint32_t count = 0;
        for (auto& d : c.st.deps) {
            if (!name.empty() && d.from != name) continue;
            // The first 128 dependencies are copied into the two arrays, but all matching ones are
            // counted, so the caller can see that some did not fit.
            if (count < kSlots) {
                r.setStr(272960 + count * kField, d.from);
                r.setStr(338496 + count * kField, d.to);
            }
            ++count;
        }
        r.setU(404544, c.rule().hasCount ? c.rule().count : count);
    } else {
        (void)attribute;
    }
    return c.finish(rc, false);
}

ENTRY(zurhaSetObjectAttribute) {
    BEGIN(zurhaSetObjectAttribute);
    NEED_HANDLE();
    return c.finish(rc, false);
}

// Kinds 1 domains, 2 nodes, 3 groups, 4 resources, 6 resources of group
// s(4116) that may run on node s(4628) (any node when empty), 8 dependencies.
ENTRY(zurhaGetObjectNames) {
    BEGIN(zurhaGetObjectNames);
    NEED_HANDLE();
    uint32_t kind = r.u(4112);
    std::vector<std::string> a, b;
    switch (kind) {
    case 1: for (auto& d : c.st.domains) a.push_back(d.name); break;
    case 2: for (auto& n : c.st.nodes) a.push_back(n.name); break;
    case 3: for (auto& g : c.st.groups) a.push_back(g.name); break;
    case 4: for (auto& x : c.st.resources) a.push_back(x.name); break;
    case 6: {
        std::string group = r.str(4116), node = r.str(4628);
        for (auto& x : c.st.resources) {
            if (x.group != group) continue;
            // An empty node name accepts every resource of the group. Otherwise the node must be
            // in the resource's own node list, so a resource with an empty list does not match.
            bool onNode = node.empty();
            for (auto& n : x.nodes) onNode = onNode || n == node;
            if (onNode) a.push_back(x.name);
        }
        break;
    }
    case 8: for (auto& d : c.st.deps) { a.push_back(d.from); b.push_back(d.to); } break;
    default: break;
    }
    // Kind 8 hands back two parallel arrays, from and to; the other kinds pass no second offset,
    // and the pointer field at 5144 is left as the caller set it. An unknown kind gives an empty
    // list with count 0 and not a failure.
    c.handBack(5148, 5140, a, kind == 8 ? 5144 : 0, kind == 8 ? &b : nullptr);
    return c.finish(rc, false);
}

// Query kinds (README.md): 0 group of a member, 1 parent and state of a
// group, 2 domain of a node, 4 first node of a domain, 5 group and state of
// a resource, 6 group of a resource, 7 first member of a group, 10 the
// type-8 resource with three given fields, 11 the three fields of a resource.
ENTRY(zurhaQueryObjectUsingAttribute) {
    BEGIN(zurhaQueryObjectUsingAttribute);
    NEED_HANDLE();
    uint32_t kind = r.u(4112);
    // Goes through finish like any other exit, so cases can return its value directly. Whatever
    // kind of object is missing, the code is RC_OBJECT_DOES_NOT_EXIST.
    auto missing = [&](const std::string& what, const std::string& name) {
        return c.finish(c.notFound(RC_OBJECT_DOES_NOT_EXIST, what.c_str(), name), false);
    };
    switch (kind) {
    case 0: {
        std::string member = r.str(4628);
        // Groups are searched in the order they were added, so a member of two groups is reported
        // with the older one.
        for (auto& g : c.st.groups)
            for (auto& m : g.members)
                if (m == member) { c.result(4116, g.name); return c.finish(rc, false); }
        return missing("member", member);
    }
    case 1: {
        Group* g = findByName(c.st.groups, r.str(4116));
        if (!g) return missing("resource group", r.str(4116));
        c.result(4628, g->parent);
        r.setU(5652, g->state);
        break;
    }
    // Kinds 2 and 6 read the name at 6168 and answer at 5656. Kinds 4 and 7 use the same two
    // fields the other way round.
    case 2: case 6: {
        std::string name = r.str(6168);
        if (kind == 2) {
            Node* n = findNode(c.st, name);
            if (!n) return missing("node", name);
            c.result(5656, n->domain);
        } else {
            Resource* x = findByName(c.st.resources, name);
            if (!x) return missing("resource", name);
            c.result(5656, x->group);
        }
        break;
    }
    case 4: case 7: {
        std::string name = r.str(5656);
        if (kind == 4) {
            for (auto& n : c.st.nodes)
                if (n.domain == name) { c.result(6168, n.name); return c.finish(rc, false); }
            return missing("node of domain", name);
        }
        Group* g = findByName(c.st.groups, name);
        // A group that exists but has no members fails in the same way as a missing group, which
        // also keeps the access to the first member in range.
        if (!g || g->members.empty()) return missing("member of", name);
        c.result(6168, g->members[0]);
        break;
    }
    case 5: {
        Resource* x = findByName(c.st.resources, r.str(8216));
        if (!x) return missing("resource", r.str(8216));
        c.result(8728, x->group);
        r.setStr(9240, stateText(x->state));
        break;
    }
    case 10: {
        for (auto& x : c.st.resources) {
            // The size check comes before the fields are indexed, and all three must match
            // exactly. Kind 11 is the reverse: it reads the name at 10264 and fills these same
            // three fields.
            if (x.type == 8 && x.fields.size() >= 3 && x.fields[0] == r.str(10776) && x.fields[1] == r.str(11288) &&
                x.fields[2] == r.str(11800)) {
                c.result(10264, x.name);
                return c.finish(rc, false);
            }
        }
        return missing("resource with fields", r.str(10776));
    }
    case 11: {
        Resource* x = findByName(c.st.resources, r.str(10264));
        if (!x) return missing("resource", r.str(10264));
        const uint32_t at[] = {10776, 11288, 11800};
        // A resource with fewer than three fields gives empty texts for the rest, so no old
        // content of the record is left there as a result.
        for (size_t i = 0; i < 3; ++i) r.setStr(at[i], i < x->fields.size() ? x->fields[i] : "");
        break;
    }
    default:
        break;
    }
    return c.finish(rc, false);
}

// The release itself happens in the Call constructor, which clears the lists of the previous call.
// These entry points ask neither for an open handle nor for a cluster folder, so they return RC_OK
// unless a rule injects another code.
ENTRY(zurhaFreeObjectName) { BEGIN(zurhaFreeObjectName); return c.finish(rc, false); }
ENTRY(zurhaFreeObjectAttribute) { BEGIN(zurhaFreeObjectAttribute); return c.finish(rc, false); }
ENTRY(zurhaFreeGroupMembers) { BEGIN(zurhaFreeGroupMembers); return c.finish(rc, false); }

#ifndef STANDIN_WITHOUT_REFRESH
// Only runs the prologue: the call is logged and rules apply, but the state stays as it is and no
// handle is needed.
ENTRY(zurhaRefreshZURResourceState) { BEGIN(zurhaRefreshZURResourceState); return c.finish(rc, false); }
#endif
