// Planted spelling: the services' removal of a name its caller gives inside
// a folder descriptor.  Declared as the services' header declares it (the
// object is not linked).
int ossSafeRemoveAt(int folder, const char* name);

int planted(int folder, const char* name) { return ossSafeRemoveAt(folder, name); }
