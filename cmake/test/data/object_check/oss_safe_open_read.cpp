// Planted spelling: the services' safe read-open of a name its caller
// gives.  Declared as the services' header declares it (the object is not
// linked).
int ossSafeOpenRead(const char* path);

int planted(const char* path) { return ossSafeOpenRead(path); }
