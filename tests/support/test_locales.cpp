#include "test_locales.h"

#include <cstdlib>

namespace qx_test {

const char latin1[] = "Latin-1";

std::vector<std::string> locale_environment(const std::string& locale, const std::string& dir)
{
    if (locale != latin1)
        return {"LC_ALL=" + locale};
    const std::string name = "en_US.ISO-8859-1";
    std::string command = "localedef -i en_US -f ISO-8859-1 '" + dir + "/" + name + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    return {"LOCPATH=" + dir, "LC_ALL=" + name};
}

}  // namespace qx_test
