// Planted road: a call, from another source, of the function that hands its
// caller's name on to a service's entry point in the entry point's own
// source (service_own_define.cpp).
int plantedDeleteDirect(const char* name);

int planted(const char* name) { return plantedDeleteDirect(name); }
