// Planted use: the message catalogue facet, whose open() reads the catalogue
// file of the domain it is given, through a virtual call no relocation shows.
#include <locale>
#include <string>

int planted(const std::string& domain)
{
    const std::locale here;
    return std::use_facet<std::messages<char>>(here).open(domain, here);
}
