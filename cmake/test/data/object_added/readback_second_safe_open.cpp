// kivload's read-back source with one more ossSafeOpen of a name of its
// own: the object check must count it as a second use in
// kiv/load/kivload_readback.cpp beside its reviewed open of the data file,
// since the safe open by name guards the name and not its folder.
#include "../../../../kiv/load/kivload_readback.cpp"

int zurPlantedSecondSafeOpen(const char* p) { return ossSafeOpen(p, O_WRONLY | O_CREAT, 0600, 0); }
