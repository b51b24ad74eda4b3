/*
 * Copies this process's environment without the variables that are overridden, then appends the
 * overrides.
 */
#include "environment.h"

extern char** environ;

namespace qx_test {

std::vector<std::string> environment_with(const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable(*entry);
        // The name keeps its '=' so that only whole names match: overriding LANGUAGE leaves LANG
        // alone, as "LANGU" is not "LANG=".
        std::string name = variable.substr(0, variable.find('=') + 1);
        bool overridden = false;
        for (const std::string& o : overrides)
            overridden = overridden || o.compare(0, name.size(), name) == 0;
        if (!overridden)
            result.push_back(variable);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

}  // namespace qx_test
