// Planted spelling: the services' rename of two names its caller gives.
// Declared as the services' header declares it (the object is not linked).
int ossFileRename(const char* oldPath, const char* newPath);

int planted(const char* from, const char* to) { return ossFileRename(from, to); }
