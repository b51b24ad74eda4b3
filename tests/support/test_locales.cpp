/*
 * Builds environments as NAME=value strings, the silent one by adding the locale's settings after
 * those of without_sound_server. An empty list stands for a locale that could not be compiled, so
 * it is checked before anything is added to it.
 */
#include "test_locales.h"

#include "compiled_locale.h"
#include "no_sound_server.h"

namespace qx_test {

const char latin1[] = "Latin-1";

std::vector<std::string> locale_environment(const std::string& locale, const std::string& dir)
{
    if (locale != latin1)
        return {"LC_ALL=" + locale};
    // One name serves both as the directory under LOCPATH and as the value of LC_ALL, since the C
    // library looks for the locale's files by that name.
    const std::string name = "en_US.ISO-8859-1";
    if (!compile_locale("en_US", "ISO-8859-1", dir + "/" + name))
        return {};
    return {"LOCPATH=" + dir, "LC_ALL=" + name};
}

std::vector<std::string> silent_environment(const std::string& locale, const std::string& dir)
{
    const std::vector<std::string> locale_settings = locale_environment(locale, dir);
    if (locale_settings.empty())
        return {};
    std::vector<std::string> environment = without_sound_server(dir);
    environment.insert(environment.end(), locale_settings.begin(), locale_settings.end());
    return environment;
}

}  // namespace qx_test
