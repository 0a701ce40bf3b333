// Planted spelling: the services' delete of the name its caller gives.
int ossFileDelete(const char* path);

int planted(const char* path) { return ossFileDelete(path); }
