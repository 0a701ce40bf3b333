// Planted use: a call, from another source, of a product function that
// removes the file its caller names (wrapper_define.cpp), on a name of its
// own in a folder that others may write.
int plantedRemoveNamed(const char* path);

int plantedCaller() { return plantedRemoveNamed("/tmp/shared/planted"); }
