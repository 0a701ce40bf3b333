// A new reader of lines through the C++ library's streams.
#include <istream>
#include <string>

bool plantedGetline(std::istream& in, std::string& line) { return static_cast<bool>(std::getline(in, line)); }
