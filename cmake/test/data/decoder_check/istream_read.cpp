// A new read of bytes through the C++ library's streams.
#include <istream>

bool plantedStreamRead(std::istream& in, char* buffer, long size) { return static_cast<bool>(in.read(buffer, size)); }
