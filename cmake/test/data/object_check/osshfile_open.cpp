// Planted spelling: the services' file open of a name (an existing file is
// opened by name as open(2) opens it).
struct OSSFileOpenParam;
class OSSHFile {
public:
    int open(const OSSFileOpenParam* param);
};

int planted(OSSHFile& file, const OSSFileOpenParam* param) { return file.open(param); }
