/*
 * Builds an environment list from this process's variables and the caller's overrides: inherited
 * entries that no override names come first, then the overrides, in the order given.
 */
#include "environment.h"

extern char** environ;

namespace qx_test {

std::vector<std::string> environment_with(const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable(*entry);
        // The name keeps its '=', so an override HOME=/x drops the inherited HOME=/root but leaves
        // HOMEPAGE=y alone.
        std::string name = variable.substr(0, variable.find('=') + 1);
        bool overridden = false;
        for (const std::string& o : overrides)
            overridden = overridden || o.compare(0, name.size(), name) == 0;
        if (!overridden)
            result.push_back(variable);
    }
    // Of overrides of the same name, the last: a program would see the first.
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        const std::string name = overrides[i].substr(0, overrides[i].find('=') + 1);
        bool replaced = false;
        // Only later entries are searched: A=1, B=2, A=3 leaves B=2, A=3.
        for (std::size_t later = i + 1; later < overrides.size(); ++later)
            replaced = replaced || overrides[later].compare(0, name.size(), name) == 0;
        if (!replaced)
            result.push_back(overrides[i]);
    }
    return result;
}

}  // namespace qx_test
