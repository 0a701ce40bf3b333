// Planted spelling: the services' owner change of the name its caller gives.
struct OSSFileSetOwnershipParam;
int ossFileSetOwnership(const OSSFileSetOwnershipParam* param);

int planted(const OSSFileSetOwnershipParam* param) { return ossFileSetOwnership(param); }
