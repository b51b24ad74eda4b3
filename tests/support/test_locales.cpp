#include "test_locales.h"

#include "compiled_locale.h"

namespace qx_test {

const char latin1[] = "Latin-1";

std::vector<std::string> locale_environment(const std::string& locale, const std::string& dir)
{
    if (locale != latin1)
        return {"LC_ALL=" + locale};
    const std::string name = "en_US.ISO-8859-1";
    if (!compile_locale("en_US", "ISO-8859-1", dir + "/" + name))
        return {};
    return {"LOCPATH=" + dir, "LC_ALL=" + name};
}

}  // namespace qx_test
